#include "setup/install_setup.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "base/file_util.h"
#include "base/loader_path.h"
#include "base/string_util.h"
#include "base/thread_manager.h"
#include "install/install_log.h"
#include "install/install_task.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "profile/profile.h"
#include "setup/device_mark.h"
#include "setup/setup_rules.h"
#include "setup/stat_event.h"
#include "util/program.h"
#include "util/text.h"

namespace quill {

InstallSetup PrepareInstall(const std::wstring& codeText, const std::wstring& logPath) {
  InstallSetup setup;
  setup.codes.mid = LoadOrCreateDeviceMark();

  SDKInstance& sdk = GetSdkInstance();
  // The HTTP component comes from the installer's own folder only, never
  // from the current folder (the installer runs elevated, often started
  // from a download folder).
  std::string sdkPath = nbase::LoaderPath((nbase::GetCurrentModuleDir() + L"fetchcore.dll").c_str());
  setup.componentLoaded = !sdkPath.empty() && sdk.LoadSdk(sdkPath.c_str());
  if (auto httpInit = sdk.Get<HttpInitFn>(HTTP_INIT_NAME)) httpInit();
  setup.sdk = &sdk;

  CommandLineCodes codes = ParseCommandLineCodes(codeText);
  setup.codes.ver = GetFileVersionText();
  setup.codes.pos = WideToAnsi(codes.pos);
  setup.codes.bdvid = WideToAnsi(codes.bdvid);
  setup.defaultRoot = DefaultInstallRoot(nbase::GetLocalAppDataDir());

  InstallLog& log = TheInstallLog();
  log.Open(logPath);
  log.Write("%s setup %s started", kProductTitleA, setup.codes.ver.c_str());
  log.Write("command line codes: pos %s, bdvid %s", WideToUtf8(codes.pos).c_str(), WideToUtf8(codes.bdvid).c_str());
  if (!setup.componentLoaded) log.Write("fetchcore.dll could not be loaded from the installer's folder");
  return setup;
}

struct InstallSetupAhead::Shared {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;  // ran, or dropped unrun
  bool ran = false;
  InstallSetup setup;
};

namespace {

// Marks the set-up finished when the posted task goes, whether it ran or
// the worker's loop dropped it, so that Take never waits for nothing.
class FinishOnRelease {
 public:
  explicit FinishOnRelease(std::shared_ptr<InstallSetupAhead::Shared> shared) : shared_(std::move(shared)) {}
  ~FinishOnRelease() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->done = true;
    shared_->finished.notify_all();
  }
  InstallSetupAhead::Shared& shared() { return *shared_; }

 private:
  std::shared_ptr<InstallSetupAhead::Shared> shared_;
};

}  // namespace

bool InstallSetupAhead::Start(int threadId, const std::wstring& codeText, const std::wstring& logPath) {
  auto shared = std::make_shared<Shared>();
  auto finish = std::make_shared<FinishOnRelease>(shared);
  bool posted = nbase::ThreadManager::PostTask(threadId, [finish, codeText, logPath] {
    InstallSetup setup = PrepareInstall(codeText, logPath);
    std::lock_guard<std::mutex> hold(finish->shared().lock);
    finish->shared().setup = std::move(setup);
    finish->shared().ran = true;
    finish->shared().done = true;
    finish->shared().finished.notify_all();
  });
  if (posted) shared_ = std::move(shared);
  return posted;
}

InstallSetup InstallSetupAhead::Take(const std::wstring& codeText, const std::wstring& logPath) {
  std::shared_ptr<Shared> shared = std::move(shared_);
  if (shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->finished.wait(hold, [&] { return shared->done; });
    if (shared->ran) return std::move(shared->setup);
  }
  return PrepareInstall(codeText, logPath);
}

void PreloadComponents() {
  std::string sdkPath = nbase::LoaderPath((nbase::GetCurrentModuleDir() + L"fetchcore.dll").c_str());
  // Never freed: the set-up keeps the library loaded for the process's life.
  if (!sdkPath.empty()) ::LoadLibraryA(sdkPath.c_str());
  LoadStatModule();
}

void BeginInstall(InstallContext* context, const std::wstring& installDir) {
  context->installDir = installDir;
  const std::string pos = context->codes.pos, ver = context->codes.ver;
  context->sendEvent = [pos, ver](const char* node, const char* fathernode) {
    SendStatEvent(kProductCode, node, fathernode, pos, ver);
  };
}

std::wstring InstallFolderFor(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return nbase::FormatString(L"%s%s\\", folder.c_str(), kProductFolderName);
}

}  // namespace quill
