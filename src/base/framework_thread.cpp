#include "base/framework_thread.h"

#include "base/thread_stack.h"

namespace nbase {

FrameworkThread::FrameworkThread(const char* name) : name_(name ? name : "") {}

FrameworkThread::~FrameworkThread() { Stop(); }

bool FrameworkThread::Start(MessageLoopKind kind) {
  if (thread_) return false;
  startKind_ = kind;
  started_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started_) return false;
  thread_.reset(::CreateThread(nullptr, 0, &FrameworkThread::ThreadMain, this, 0, &threadId_));
  if (!thread_) return false;
  HANDLE waits[2] = {started_.get(), thread_.get()};
  // The thread may end before signalling (a failing Init must not hang us).
  ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return true;
}

DWORD WINAPI FrameworkThread::ThreadMain(void* self) {
  ReleaseUnusedStack();
  auto* thread = static_cast<FrameworkThread*>(self);
  thread->RunSequence(thread->startKind_, thread->started_.get());
  return 0;
}

void FrameworkThread::RunOnCurrentThreadWithLoop(MessageLoopKind kind) {
  threadId_ = ::GetCurrentThreadId();
  RunSequence(kind, nullptr);
}

void FrameworkThread::RunSequence(MessageLoopKind kind, HANDLE startedEvent) {
  std::unique_ptr<MessageLoop> loop = MessageLoop::Create(kind);
  {
    std::lock_guard<std::mutex> lock(loopMutex_);
    loop_ = loop.get();
    running_ = true;
  }
  Init();
  if (startedEvent) ::SetEvent(startedEvent);
  loop->Run();
  Cleanup();
  std::lock_guard<std::mutex> lock(loopMutex_);
  running_ = false;
  loop_ = nullptr;
}

void FrameworkThread::Stop() {
  if (!thread_) return;
  if (::GetCurrentThreadId() == threadId_) return;  // a thread cannot join itself
  {
    std::lock_guard<std::mutex> lock(loopMutex_);
    if (running_ && loop_) loop_->PostQuit();
  }
  if (::WaitForSingleObject(thread_.get(), INFINITE) == WAIT_FAILED) {
    ::TerminateThread(thread_.get(), 0);
  }
  thread_.reset();
  started_.reset();
}

}  // namespace nbase
