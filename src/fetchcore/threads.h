// Threads of the component. They are started on first use, never from
// DllMain, and never joined: a process may end while one still waits.
#pragma once

#include <windows.h>

namespace fetchcore {

// Starts `body(parameter)` on a new thread and lets it run on its own.
// The first call pins this module, so that no FreeLibrary can unmap code a
// thread of ours is still running. Returns 0 or the Win32 error.
DWORD StartComponentThread(LPTHREAD_START_ROUTINE body, void* parameter);

}  // namespace fetchcore
