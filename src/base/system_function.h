// Calls newer than the oldest Windows the programs run on (XP SP3) are bound
// at run time: one static import of such a call makes the loader refuse the
// whole program there, before any of its older ways could run. Callers take
// the older way when the answer is null. The deliverables check reads the
// import tables of the shipped files against tests/newer_calls.txt.
#pragma once

#include <windows.h>

namespace nbase {

// The system library `library` loaded from the system folder (never through
// the search path), one more reference that the caller releases with
// FreeLibrary. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* library);

// The export `name` of the system library `library` (e.g. L"user32.dll"):
// from the copy the process already has loaded, else from one loaded from
// the system folder (never through the search path) and kept for the life of
// the process. Null when the library or the export is missing. Any thread.
void* GetSystemFunction(const wchar_t* library, const char* name);

template <typename Fn>
Fn GetSystemFunction(const wchar_t* library, const char* name) {
  return reinterpret_cast<Fn>(GetSystemFunction(library, name));
}

// For tests: GetSystemFunction answers null for the export `name` as an
// older system would, so the older way runs here too; null ends it.
void HideSystemFunctionForTest(const char* name);

}  // namespace nbase
