#include "fetchcore/threads.h"

#include <mutex>

#include "base/scoped_handle.h"

namespace fetchcore {

DWORD StartComponentThread(LPTHREAD_START_ROUTINE body, void* parameter) {
  static std::once_flag pinned;
  std::call_once(pinned, [] {
    HMODULE self = nullptr;
    // Failing to pin only loses the protection against an early unload.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&StartComponentThread), &self);
  });
  nbase::ScopedHandle thread(CreateThread(nullptr, 0, body, parameter, 0, nullptr));
  return thread ? 0 : GetLastError();
}

}  // namespace fetchcore
