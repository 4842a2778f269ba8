#include "base/system_function.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "base/system_folder.h"

namespace nbase {
namespace {

std::atomic<const char*> hiddenName{nullptr};

// Without std::wstring: the telemetry library binds through this file, and
// avoids the C++ library's wide-string code (see module_path.h).
//
// The copy already loaded first: callers bind on hot paths (every paint of
// a layered window) and mostly in libraries every process has mapped
// (kernel32, user32), where a load per call would cost a search of the
// loaded modules and raise the library's reference count each time.
HMODULE SystemLibrary(const wchar_t* library) {
  if (HMODULE loaded = ::GetModuleHandleW(library)) return loaded;
  // Never released: the functions handed out stay valid for the process.
  return LoadSystemLibrary(library);
}

}  // namespace

void* GetSystemFunction(const wchar_t* library, const char* name) {
  const char* hidden = hiddenName.load();
  if (hidden && std::strcmp(hidden, name) == 0) return nullptr;
  HMODULE module = SystemLibrary(library);
  return module ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
}

void HideSystemFunctionForTest(const char* name) { hiddenName.store(name); }

}  // namespace nbase
