// The library's own folder and fetchcore.dll in it: see library_folder.h.
#include "telemetry/library_folder.h"

#include <vector>

#include "base/loader_path.h"
#include "base/module_path.h"
#include "base/path_compare.h"
#include "base/system_function.h"

namespace quill {
namespace telemetry {
namespace {

// Wide texts here are plain character vectors: std::wstring would link the
// C++ library's whole wide-string instantiation (about 35 KB) into a
// library that only names its own folder with it.
using WideText = std::vector<wchar_t>;

// The length of the folder part of `path`, its last backslash included; 0
// when it has none.
size_t FolderLength(const WideText& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == L'\\') return i;
  return 0;
}

}  // namespace

std::string OwnFolder() {
  HMODULE self = nbase::CurrentModule();
  if (!self) return {};
  WideText folder = nbase::ModulePath(self);
  size_t length = FolderLength(folder);
  if (length == 0) return {};
  folder[length] = L'\0';
  return nbase::LoaderPath(folder.data());
}

HMODULE LoadedComponent() {
  HMODULE self = nbase::CurrentModule();
  if (!self) return nullptr;
  WideText wanted = nbase::ModulePath(self);
  size_t folderLength = FolderLength(wanted);
  if (folderLength == 0) return nullptr;
  wanted.resize(folderLength);
  for (const char* c = kComponentName; *c; ++c) wanted.push_back(static_cast<wchar_t>(*c));

  // Bound at run time (newer than the oldest system the library runs on);
  // without it the one module of that name the loader knows first is the
  // only candidate.
  using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
  auto enumModules = nbase::GetSystemFunction<EnumModulesFn>(L"kernel32.dll", "K32EnumProcessModules");
  std::vector<HMODULE> modules;
  if (enumModules) {
    DWORD needed = 0;
    for (modules.resize(128);;) {
      DWORD bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
      if (!enumModules(::GetCurrentProcess(), modules.data(), bytes, &needed)) return nullptr;
      if (needed <= bytes) break;
      modules.resize(needed / sizeof(HMODULE) + 16);
    }
    modules.resize(needed / sizeof(HMODULE));
  } else if (HMODULE named = ::GetModuleHandleW(L"fetchcore.dll")) {
    modules.push_back(named);
  }

  for (HMODULE module : modules) {
    if (module == self) continue;
    WideText path = nbase::ModulePath(module);
    // A module unloaded meanwhile has no path and is passed by. Names are
    // compared as the file system compares them.
    if (path.size() != wanted.size() + 1) continue;
    if (nbase::SameIgnoringCase(wanted.data(), path.data(), wanted.size())) return module;
  }
  return nullptr;
}

}  // namespace telemetry
}  // namespace quill
