#include "shell/unattended.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "base/scoped_handle.h"
#include "base/thread_manager.h"
#include "base/tick_count.h"
#include "install/install_log.h"
#include "install/install_task.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "shell/main_thread.h"
#include "setup/install_setup.h"

namespace quill {
namespace {

// A download that neither ends nor moves for this long is given up: an
// unattended run must end even with an HTTP component that never calls back.
constexpr uint64_t kDownloadStallLimitMs = 5 * 60 * 1000;
// The same bounded wait for queued events as the window mode's exit.
constexpr unsigned kEventFlushMs = 2000;

}  // namespace

int ExitCodeFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone: return kExitInstalled;
    case FailureKind::kDownload: return kExitDownloadFailed;
    case FailureKind::kDamaged: return kExitPackageDamaged;
    case FailureKind::kDiskFull: return kExitDiskFull;
    case FailureKind::kNotWritable:
    case FailureKind::kLinkInTheWay: return kExitFolderNotWritable;
    case FailureKind::kNotSigned: return kExitNotSigned;
  }
  return kExitDownloadFailed;
}

int RunUnattended(const std::wstring& codeText, const InstallerSwitches& switches) {
  nbase::ScopedHandle running(::CreateMutexW(nullptr, TRUE, kUnattendedMutexName));
  // Two started at the same moment both pass the caller's process check.
  if (running && ::GetLastError() == ERROR_ALREADY_EXISTS) return kExitAnotherRunning;
  InstallSetup setup = PrepareInstall(codeText, switches.logPath.empty() ? DefaultInstallLogPath() : switches.logPath);
  InstallLog& log = TheInstallLog();
  log.Write("unattended installation");

  auto context = std::make_shared<InstallContext>();
  context->codes = setup.codes;
  context->sdk = setup.sdk;
  context->startProgram = false;
  BeginInstall(context.get(), InstallFolderFor(switches.folder.empty() ? setup.defaultRoot : switches.folder));
  const auto report = context->sendEvent;
  // Any sign of the download moving keeps the stall limit away.
  auto lastActivity = std::make_shared<std::atomic<uint64_t>>(nbase::TickCount64());
  context->postDownloadProgress = [lastActivity](double) { *lastActivity = nbase::TickCount64(); };

  report("inst", "");
  report("install", "inst");
  if (!setup.sdk->Get<HttpDownloadFileFn>(HTTP_DOWNLOAD_FILE_NAME)) {
    // With a window the task would wait for the user to close it; here no
    // one would.
    log.Write("outcome: failed, download failed (no HTTP component)");
    log.Flush();
    report("error", "install");
    return kExitDownloadFailed;
  }

  MiscThread worker;
  nbase::ScopedHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE doneEvent = done.get();
  if (!worker.Start() ||
      !nbase::ThreadManager::PostTask(MiscThread::kThreadId, [context, doneEvent] {
        RunInstall(context);
        ::SetEvent(doneEvent);
      })) {
    log.Write("outcome: failed, the worker thread could not start");
    report("error", "install");
    return kExitDownloadFailed;
  }
  while (::WaitForSingleObject(doneEvent, 1000) == WAIT_TIMEOUT) {
    if (!context->downloadDone && nbase::TickCount64() - *lastActivity > kDownloadStallLimitMs)
      context->closeRequested = true;  // ends the task's wait without a report
  }
  worker.Stop();

  int exitCode;
  if (context->installDone) {
    exitCode = ExitCodeFor(context->failure.kind);
  } else {
    // Only the stall limit stops an unattended task before its end.
    log.Write("outcome: failed, download failed (no answer from the HTTP component in %u s)",
              static_cast<unsigned>(kDownloadStallLimitMs / 1000));
    report("error", "install");
    exitCode = kExitDownloadFailed;
  }
  log.Write("exit code %d", exitCode);
  log.Flush();
  if (auto flush = GetSdkInstance().Get<HttpFlushFn>(HTTP_FLUSH_NAME)) flush(kEventFlushMs);
  return exitCode;
}

std::wstring UsageText() {
  return L"quillsetup.exe [codes] [/S] [/D=<folder>] [/LOG=<path>]\n\n"
         L"/S\tInstall without a window; the program is not started.\n"
         L"/D=<folder>\tInstall into <folder>\\Quillmere (an absolute path).\n"
         L"/LOG=<path>\tWrite the install log there (an absolute path).\n"
         L"/?\tShow this list.\n\n"
         L"Exit codes with /S:\n"
         L"0\tinstalled\n"
         L"2\tbad switch (or /? with /S)\n"
         L"3\tanother installer is running\n"
         L"10\tthe download failed\n"
         L"11\tthe package is damaged\n"
         L"12\tnot enough disk space\n"
         L"13\tthe install folder cannot be written\n"
         L"14\tthe package is not signed by the publisher";
}

}  // namespace quill
