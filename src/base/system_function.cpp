#include "base/system_function.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>

namespace nbase {
namespace {

std::atomic<const char*> hiddenName{nullptr};

HMODULE SystemLibrary(const wchar_t* library) {
  if (HMODULE loaded = ::GetModuleHandleW(library)) return loaded;
  // Never released: the functions handed out stay valid for the process.
  return LoadSystemLibrary(library);
}

}  // namespace

// Without std::wstring: the telemetry library binds through this file, and
// avoids the C++ library's wide-string code (see module_path.h).
HMODULE LoadSystemLibrary(const wchar_t* library) {
  wchar_t path[2 * MAX_PATH];
  UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  size_t name = std::wcslen(library);
  if (length + 1 + name >= sizeof path / sizeof path[0]) return nullptr;
  path[length] = L'\\';
  std::wmemcpy(path + length + 1, library, name + 1);
  return ::LoadLibraryW(path);
}

void* GetSystemFunction(const wchar_t* library, const char* name) {
  const char* hidden = hiddenName.load();
  if (hidden && std::strcmp(hidden, name) == 0) return nullptr;
  HMODULE module = SystemLibrary(library);
  return module ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
}

void HideSystemFunctionForTest(const char* name) { hiddenName.store(name); }

}  // namespace nbase
