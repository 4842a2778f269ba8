#include "setup/install_setup.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "base/file_util.h"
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
namespace {

// The narrow path under which the loader's LoadLibraryA finds exactly the
// file at `path`. LoadLibraryA reads the system's ANSI code page, so a name
// that code page cannot hold must not be converted with a best fit or cut
// short (either could name another file); such a path falls back to its short
// form, and without one nothing is loaded. Empty when no such path exists.
std::string LoaderPath(const std::wstring& path) {
  // UTF-8 as the ANSI code page holds every name and takes no best-fit flag.
  bool utf8 = ::GetACP() == CP_UTF8;
  auto exact = [utf8](const std::wstring& wide) -> std::string {
    if (wide.empty()) return {};
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyOut = utf8 ? nullptr : &lossy;
    int size = ::WideCharToMultiByte(CP_ACP, flags, wide.c_str(), -1, nullptr, 0, nullptr, lossyOut);
    if (size <= 1 || lossy) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, wide.c_str(), -1, &narrow[0], size, nullptr, lossyOut);
    narrow.resize(static_cast<size_t>(size - 1));
    std::wstring back(static_cast<size_t>(size), L'\0');
    int chars = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.c_str(), -1, &back[0], size);
    if (lossy || chars <= 0 || std::wstring(back.c_str()) != wide) return {};
    return narrow;
  };
  std::string narrow = exact(path);
  if (!narrow.empty()) return narrow;
  wchar_t shortPath[MAX_PATH] = {};
  DWORD length = ::GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? exact(shortPath) : std::string();
}

}  // namespace

InstallSetup PrepareInstall(const std::wstring& codeText, const std::wstring& logPath) {
  InstallSetup setup;
  setup.codes.mid = LoadOrCreateDeviceMark();

  SDKInstance& sdk = GetSdkInstance();
  // The HTTP component comes from the installer's own folder only, never
  // from the current folder (the installer runs elevated, often started
  // from a download folder).
  std::string sdkPath = LoaderPath(nbase::GetCurrentModuleDir() + L"fetchcore.dll");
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
  std::string sdkPath = LoaderPath(nbase::GetCurrentModuleDir() + L"fetchcore.dll");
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
