// A thread that reports a failed start instead of throwing, for code that
// has another way when no thread can be had (the installer is built without
// exceptions; std::thread would end it).
#pragma once

#include <functional>

#include "base/scoped_handle.h"

namespace nbase {

class JoinableThread {
 public:
  JoinableThread() = default;
  JoinableThread(JoinableThread&&) = default;
  JoinableThread& operator=(JoinableThread&& other) {
    Join();
    handle_ = std::move(other.handle_);
    return *this;
  }
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;
  // Waits for the thread: one left running would outlive what it uses.
  ~JoinableThread() { Join(); }

  // Runs `body` on a new thread of the C run-time. False, with `body` never
  // run, when the system gives no thread (or the memory to hand it over).
  // Call only when no thread is held (after Join).
  bool Start(std::function<void()> body);
  bool Joinable() const { return static_cast<bool>(handle_); }
  // Waits for the thread to end; nothing when none was started.
  void Join();

 private:
  ScopedHandle handle_;
};

// For tests: the next `allowed` starts succeed and later ones fail as when
// the system has no thread to give; a negative count ends it.
void FailThreadStartsForTest(int allowed);

}  // namespace nbase
