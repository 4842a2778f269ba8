#include "setup/stat_event.h"

#include <windows.h>

#include <atomic>

#include "base/file_util.h"
#include "telemetry/tongji_api.h"

namespace quill {
namespace {

// Loaded once and never released; two threads loading at the same moment
// get the same module, so either store is correct.
std::atomic<HMODULE>& StatModule() {
  static std::atomic<HMODULE> module{nullptr};
  return module;
}

HMODULE LoadStatModuleOnce() {
  HMODULE module = StatModule().load();
  if (!module) {
    // By full path from the installer's folder: a library planted in the
    // current directory (for example a download folder) is never loaded.
    std::wstring path = nbase::GetCurrentModuleDir() + L"flowtally.dll";
    module = ::LoadLibraryW(path.c_str());
    if (module) StatModule().store(module);
  }
  return module;
}

}  // namespace

void TouchStatModule() { (void)StatModule(); }

void LoadStatModule() { LoadStatModuleOnce(); }

void SendStatEvent(const std::string& appid, const std::string& node, const std::string& fathernode,
                   const std::string& pos, const std::string& appver) {
  HMODULE module = LoadStatModuleOnce();
  if (!module) return;
  auto tongji = reinterpret_cast<TongjiFn>(::GetProcAddress(module, TONGJI_NAME));
  if (!tongji) return;
  tongji(appid.c_str(), node.c_str(), fathernode.c_str(), pos.c_str(), appver.c_str());
}

}  // namespace quill
