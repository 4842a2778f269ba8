// Module paths as plain character vectors: the telemetry library names its
// own folder with them, and std::wstring would link the C++ library's whole
// wide-string instantiation (about 35 KB) into it. file_util.h gives the
// same paths as std::wstring for code that has it anyway.
#pragma once

#include <windows.h>

#include <vector>

namespace nbase {

// The module holding this code: the binary the base library is linked into,
// not the host program when that is a DLL. Null on failure.
HMODULE CurrentModule();

// The full path of `module`, NUL-terminated; empty when it cannot be had.
std::vector<wchar_t> ModulePath(HMODULE module);

}  // namespace nbase
