// The set-up every installation shares, with a window or without one: the
// device mark, the HTTP component from the installer's own folder (with its
// http_init), the command-line codes and version, and the start of the
// install log. Runs on the thread that then starts the installation.
#pragma once

#include <memory>
#include <string>

#include "install/install_steps.h"

namespace quill {

class SDKInstance;
struct InstallContext;

struct InstallSetup {
  InstallCodes codes;
  SDKInstance* sdk = nullptr;
  // False when fetchcore.dll could not be loaded from the installer's folder.
  bool componentLoaded = false;
  // The default install folder: the roaming application-data folder, without
  // the product folder (UpdatePathLabel and InstallFolderFor append it).
  std::wstring defaultRoot;
};

// `codeText` is the command-line text the codes come from; `logPath` where
// the install log goes.
InstallSetup PrepareInstall(const std::wstring& codeText, const std::wstring& logPath);

// PrepareInstall run on a worker thread while the caller goes on (the window
// runs it while the system makes the native window). Start posts it; Take
// waits for its result, or runs PrepareInstall itself when it was never
// started or the worker dropped it. Take once, on the thread that started it.
class InstallSetupAhead {
 public:
  // False (and nothing posted) when no thread is registered as `threadId`.
  bool Start(int threadId, const std::wstring& codeText, const std::wstring& logPath);
  InstallSetup Take(const std::wstring& codeText, const std::wstring& logPath);

  struct Shared;  // between the two threads; defined with the functions

 private:
  std::shared_ptr<Shared> shared_;
};

// Loads fetchcore.dll and flowtally.dll from the installer's folder, as the
// set-up and the first event load them, ahead of both: the window runs it on
// another thread while it is being created, so that the set-up finds them in
// memory. Runs nothing in either library; failures are left to the set-up.
void PreloadComponents();

// What every front end gives an installation as it starts, once the
// context holds the set-up's codes and HTTP component: the install folder,
// and the event sender, which reports each event with the product code and
// the codes' position and version.
void BeginInstall(InstallContext* context, const std::wstring& installDir);

// `folder` followed by the product folder and a backslash, as choosing the
// folder in the window gives it.
std::wstring InstallFolderFor(std::wstring folder);

}  // namespace quill
