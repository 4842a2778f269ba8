// A named thread with a task loop, run either on a new thread (Start) or on
// the calling thread (RunOnCurrentThreadWithLoop).
//
// Run sequence: build the loop of the configured kind; Init(); signal that
// the thread has started; run the loop until it quits; Cleanup(); destroy
// the loop. Registration in the thread registry is left to the hooks.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/callback.h"
#include "base/message_loop.h"
#include "base/scoped_handle.h"

namespace nbase {

class FrameworkThread : public SupportWeakCallback {
 public:
  explicit FrameworkThread(const char* name);
  // Stops the thread (quit and wait) if it still runs. By then a derived
  // class is gone and its Cleanup() no longer runs: a derived class whose
  // hooks matter (registration!) calls Stop() in its own destructor.
  ~FrameworkThread() override;

  // Starts a new thread with a loop of `kind` and waits, without a time
  // limit, until its Init hook has run. False when the thread cannot start.
  bool Start(MessageLoopKind kind = MessageLoopKind::kDefault);
  // Runs the sequence on the calling thread; returns after Cleanup().
  void RunOnCurrentThreadWithLoop(MessageLoopKind kind);

  // Asks a started thread's loop to quit after the tasks already posted,
  // waits for the thread without a time limit (terminating it only if the
  // wait itself fails) and closes its handle. Not for the thread itself.
  void Stop();
  bool IsRunning() const {
    std::lock_guard<std::mutex> lock(loopMutex_);
    return running_;
  }

  const std::string& name() const { return name_; }
  DWORD thread_id() const { return threadId_; }
  // The loop while the thread runs; null before and after.
  MessageLoop* message_loop() const { return loop_; }

 protected:
  // Runs on the thread after its loop exists, before the start signal.
  virtual void Init() {}
  // Runs on the thread after its loop has quit, before the loop is destroyed.
  virtual void Cleanup() {}

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void RunSequence(MessageLoopKind kind, HANDLE startedEvent);

  std::string name_;
  ScopedHandle thread_;
  ScopedHandle started_;
  DWORD threadId_ = 0;
  MessageLoopKind startKind_ = MessageLoopKind::kDefault;
  mutable std::mutex loopMutex_;  // guards loop_ against the thread ending
  MessageLoop* loop_ = nullptr;
  bool running_ = false;
};

}  // namespace nbase
