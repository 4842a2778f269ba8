// The import slot of GetTickCount64, defined here so that every call of it
// in a shipped file (the static run-time's, should it make one, and our own)
// goes through TickCount64 instead of a static import of kernel32's: the
// linker takes a slot that is already defined and leaves the import
// library's alone. This file must be linked as an object (the tick-count
// object library), since nothing else would pull it out of an archive before
// the run-time asks for the slot. Everything here is safe before the run-time has started
// and under the loader lock: no locks, no allocation, no statics that need
// construction.
#include "base/tick_count.h"

#include <windows.h>

#include <atomic>

namespace nbase {
namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

std::atomic<uint64_t> lastWidened{0};

ULONGLONG WINAPI TickCount64Slot() { return TickCount64(); }

}  // namespace

uint64_t WidenTickCount(uint64_t last, uint32_t now) {
  uint64_t widened = (last & ~uint64_t{0xFFFFFFFF}) | now;
  if (widened < last) widened += uint64_t{1} << 32;
  return widened;
}

uint64_t TickCount64() {
  // Looked up each time (a cheap search of a loaded module): no state that
  // could be half-written when two threads start at once.
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto system = kernel ? reinterpret_cast<TickCount64Fn>(::GetProcAddress(kernel, "GetTickCount64")) : nullptr;
  if (system) return system();
  // Each try reads the clock after the last answer it widens against, so a
  // count read before another thread's newer answer is never taken for a wrap.
  uint64_t last = lastWidened.load();
  for (;;) {
    uint64_t next = WidenTickCount(last, ::GetTickCount());
    if (next == last || lastWidened.compare_exchange_weak(last, next)) return next;
  }
}

}  // namespace nbase

// The slot itself, under the name the compiler gives the import of
// GetTickCount64 (__imp_ and the stdcall decoration on i686).
#if defined(__i386__)
#define TICK_COUNT_SLOT_NAME "__imp__GetTickCount64@0"
#else
#define TICK_COUNT_SLOT_NAME "__imp_GetTickCount64"
#endif
extern "C" {
extern ULONGLONG(WINAPI* tickCount64Slot)() __asm__(TICK_COUNT_SLOT_NAME);
ULONGLONG(WINAPI* tickCount64Slot)() = &nbase::TickCount64Slot;
}
