// The installer's two named threads: thread 0 ("MainThread", the process's
// initial thread, user-interface loop) and thread 1 ("Global Misc Thread",
// the worker that runs the install task).
#pragma once

#include <memory>

#include "base/framework_thread.h"
#include "base/scoped_handle.h"
#include "setup/thread_ids.h"

namespace quill {

class MiscThread : public nbase::FrameworkThread {
 public:
  static constexpr int kThreadId = kMiscThreadId;
  MiscThread() : nbase::FrameworkThread("Global Misc Thread") {}
  ~MiscThread() override { Stop(); }

 protected:
  void Init() override;
  void Cleanup() override;
};

class MainThread : public nbase::FrameworkThread {
 public:
  static constexpr int kThreadId = kUiThreadId;
  MainThread() : nbase::FrameworkThread("MainThread") {}

  // Starts thread 1 before the loop, and has it ask for the desktop: a
  // session's first window waits for the system to make the desktop (under
  // Wine, to start its desktop process: over a hundred milliseconds), and
  // the caller's work without windows goes on meanwhile. Until
  // WaitForDesktop returns, the caller touches no window, so that only one
  // thread waits for the desktop to be made.
  void StartWorkerAhead();
  void WaitForDesktop();

 protected:
  // Registers thread 0, starts thread 1 (unless it runs already), starts the
  // toolkit and opens the installer window (a window that cannot be created
  // ends the loop).
  void Init() override;
  // Shuts the toolkit down, stops the worker, flushes queued telemetry and
  // unregisters thread 0.
  void Cleanup() override;

 private:
  void StartMiscThread();  // once
  nbase::ScopedHandle desktopReady_;  // set by thread 1; outlives it
  std::unique_ptr<MiscThread> misc_;
};

}  // namespace quill
