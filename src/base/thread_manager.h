// The thread registry: threads that run a task loop register themselves under
// a number, and any thread posts work to them by that number. See
// base/message_loop.h for the ordering guarantees.
#pragma once

#include <chrono>

#include "base/callback.h"

namespace nbase {

class ThreadManager {
 public:
  // Registers the calling thread, whose task loop must exist (call it from a
  // FrameworkThread's Init hook). False when the number is taken by another
  // live thread or the calling thread has no loop.
  static bool RegisterThread(int threadId);
  // Removes the calling thread's registration; tasks posted afterwards to its
  // number are dropped.
  static bool UnregisterThread();

  // The calling thread's registered number, or -1.
  static int CurrentThread();
  static bool IsOnThread(int threadId) { return CurrentThread() == threadId; }

  // Thread-safe. False when no thread is registered under the number (the
  // task is then dropped, never run).
  static bool PostTask(int threadId, Closure task);
  static bool PostDelayedTask(int threadId, Closure task, std::chrono::milliseconds delay);
  static bool PostDelayedTask(int threadId, Closure task, int delayMs) {
    return PostDelayedTask(threadId, std::move(task), std::chrono::milliseconds(delayMs));
  }
  // Asks the thread's loop to quit after the tasks posted before.
  static bool PostQuit(int threadId);
};

}  // namespace nbase
