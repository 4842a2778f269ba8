#include "base/thread_stack.h"

#include <windows.h>

#include <cstdint>

namespace nbase {

namespace {

// Kept resident below the caller's frame: the calls this function makes
// (VirtualAlloc and what it calls) run there, and the thread's first frames
// reuse it at once.
constexpr uintptr_t kKeptBelowFrame = 64 * 1024;
constexpr uintptr_t kPage = 4096;

// The thread's own record of its stack: the system's region queries do not
// say where the committed stack begins (Wine answers page by page).
const NT_TIB* ThreadInformation() {
#pragma GCC diagnostic push
  // GCC takes the segment-relative read inside NtCurrentTeb for an access
  // through a null pointer.
#pragma GCC diagnostic ignored "-Warray-bounds"
  return reinterpret_cast<const NT_TIB*>(::NtCurrentTeb());
#pragma GCC diagnostic pop
}

}  // namespace

void ReleaseUnusedStack() {
  volatile char frame = 0;
  const uintptr_t here = reinterpret_cast<uintptr_t>(&frame);
  const uintptr_t low = reinterpret_cast<uintptr_t>(ThreadInformation()->StackLimit);
  if (here < low + kKeptBelowFrame) return;
  const uintptr_t high = (here - kKeptBelowFrame) & ~(kPage - 1);
  if (high <= low) return;
  // Refused where those pages are only reserved (Windows below its guard
  // page): then there is nothing resident to give back.
  ::VirtualAlloc(reinterpret_cast<void*>(low), high - low, MEM_RESET, PAGE_READWRITE);
}

}  // namespace nbase
