#include "base/thread_manager.h"

#include <map>
#include <mutex>

#include "base/message_loop.h"

namespace nbase {
namespace {

// The registry keeps loop pointers; a loop unregisters (through its thread's
// clean-up) before it is destroyed, and posting happens under the lock, so a
// post never reaches a destroyed loop.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<int, MessageLoop*>& Registry() {
  static std::map<int, MessageLoop*> registry;
  return registry;
}
thread_local int currentThreadId = -1;

MessageLoop* FindLocked(int threadId) {
  auto it = Registry().find(threadId);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace

bool ThreadManager::RegisterThread(int threadId) {
  MessageLoop* loop = MessageLoop::Current();
  if (!loop || threadId < 0) return false;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  MessageLoop*& slot = Registry()[threadId];
  if (slot && slot != loop) return false;
  slot = loop;
  currentThreadId = threadId;
  return true;
}

bool ThreadManager::UnregisterThread() {
  if (currentThreadId < 0) return false;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(currentThreadId);
  currentThreadId = -1;
  return true;
}

int ThreadManager::CurrentThread() { return currentThreadId; }

bool ThreadManager::PostTask(int threadId, Closure task) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  MessageLoop* loop = FindLocked(threadId);
  return loop && loop->PostTask(std::move(task));
}

bool ThreadManager::PostDelayedTask(int threadId, Closure task, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  MessageLoop* loop = FindLocked(threadId);
  return loop && loop->PostDelayedTask(std::move(task), delay);
}

bool ThreadManager::PostQuit(int threadId) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  MessageLoop* loop = FindLocked(threadId);
  return loop && loop->PostQuit();
}

}  // namespace nbase
