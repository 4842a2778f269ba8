// The Windows version, for the few places that choose a call by it.
#pragma once

#include <windows.h>

namespace nbase {

// The major and minor version as the system reports it to this process (the
// manifest's compatibility view, enough to tell Vista and 8 apart); false
// when the query fails.
bool GetWindowsVersion(DWORD* major, DWORD* minor);

}  // namespace nbase
