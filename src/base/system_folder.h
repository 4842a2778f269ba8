// The system's own files by their path in its folders (System32 and the
// Windows folder, as the system reports them), never found through a search
// path. Without std::wstring: the telemetry library and the HTTP component
// link this file (see module_path.h); file_util.h gives the same paths as
// std::wstring for code that has it anyway.
#pragma once

#include <windows.h>

#include <cstddef>

namespace nbase {

// The path of `name` in the system folder or in the Windows folder,
// NUL-terminated, in `out` of `capacity` characters; false when the folder
// cannot be read or the path does not fit.
bool SystemFolderPath(const wchar_t* name, wchar_t* out, size_t capacity);
bool WindowsFolderPath(const wchar_t* name, wchar_t* out, size_t capacity);

// The system library `library` (e.g. L"winhttp.dll") loaded by its full path
// in the system folder, never through the search path, or null. Every call
// takes a reference of its own, even when a copy is loaded already: the
// caller keeps it for the life of the process or frees it.
HMODULE LoadSystemLibrary(const wchar_t* library);

}  // namespace nbase
