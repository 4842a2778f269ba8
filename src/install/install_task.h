// The install task: download the package, judge it, extract it into the
// install folder (parking files in use), register, record, link and start
// the program. It runs on the worker thread and needs no window: the window
// fills an InstallContext, keeps a shared reference to it (its flags are the
// window's `closeRequested` and `installDone`) and posts RunInstall.
//
//   auto context = std::make_shared<quill::InstallContext>();
//   context->installDir = installDir;           // ends with a backslash
//   context->codes = {pos, bdvid, mid, ver};
//   context->sdk = sdkInstance;                  // the loaded fetchcore.dll
//   context->postProgress = ...;                 // PostProgress -> ApplyProgress
//   context->postDownloadProgress = ...;         // -> ShowDownloadProgress
//   context->showFailure = ...;                  // the failure page's reason, on the UI thread
//   context->showEndPage = ...;                  // ShowPage(2) on the UI thread
//   context->sendEvent = ...;                    // SendStatEvent(kProductCode, node, fathernode, pos, ver)
//   context->showSavePath = ...;                 // ShowSavePath on the UI thread
//   post to thread 1: [context] { quill::RunInstall(context); }
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "install/install_outcome.h"
#include "install/install_steps.h"

namespace quill {

class SDKInstance;

struct InstallContext {
  // Absolute, ends with a backslash, already created; fixed before the task
  // starts.
  std::wstring installDir;
  InstallCodes codes;

  // Set once on the UI thread by the close message; the task stops at its
  // next check (download wait, before each entry of the first pass).
  std::atomic<bool> closeRequested{false};
  // Set once by the task when it ends with success or failure.
  std::atomic<bool> installDone{false};
  // Set by the download's completion callback.
  std::atomic<bool> downloadDone{false};
  // The content length the component last reported (0 while unknown).
  std::atomic<double> downloadTotal{0};

  // Where the package is downloaded: "Quillmere.zip" in a folder of the
  // run's own, with a fresh name, in the temporary folder. Set by the task
  // before the download starts.
  std::wstring archivePath;

  // Why the install failed; written by the task before it sets
  // `installDone`, so a reader that sees the flag also sees this.
  InstallFailure failure;

  // The loaded HTTP component; null (or without the download export) means
  // no download starts and the task waits until the window closes.
  SDKInstance* sdk = nullptr;

  // Judges the extracted program and uninstaller; true lets the install
  // finish. Unset, the built-in check runs (InstalledProgramsArePublishers):
  // only tests of the extraction itself put another one here.
  std::function<bool(const std::wstring& installDir)> checkPublisher;

  // Whether the installed program is started at the end. An unattended
  // installation starts nothing on the user's desktop.
  bool startProgram = true;

  // Callbacks; each may be called from the worker thread (and the download
  // progress one from the component's thread) and must only post to the UI
  // thread. Unset ones are skipped.
  std::function<void(int percent)> postProgress;
  std::function<void(double percent)> postDownloadProgress;
  std::function<void(const InstallFailure& failure)> showFailure;
  std::function<void()> showEndPage;
  std::function<void(const char* node, const char* fathernode)> sendEvent;
  std::function<void()> showSavePath;
};

// The whole install, in order. Returns when the install has ended (Succeeded
// or Failed, with `installDone` set) or was abandoned after a close request
// (nothing reported, `installDone` clear). It fails, and then registers,
// records, links and starts nothing, when the package did not arrive, cannot
// be read, any of its entries is not in the install folder complete and
// correct after the locked-file procedure and the retry pass, or the program
// or the uninstaller is not signed by the publisher; entries with
// names that would leave the folder are skipped and do not count. What it
// did goes to TheInstallLog(). The context is kept alive for the
// rest of the process once a download has been started, because the HTTP
// component may call back at any time, even while the process ends.
void RunInstall(const std::shared_ptr<InstallContext>& context);

// The download callbacks handed to http_download_file. Progress gets the
// InstallContext as its context pointer; it posts received / total x 50 (at
// least 2) and ignores a total of 0 and every call after the close request.
// The completion reads none of its arguments: it sets `downloadDone` of the
// install whose download was started last.
void OnDownloadProgress(void* context, double total, double received);
void OnDownloadDone(void* ignoredContext, int ignoredResult);


}  // namespace quill
