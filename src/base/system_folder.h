// Paths of the system's own files: in the system folder (System32) and in
// the Windows folder, built from the folders the system reports, never
// found through a search path.
#pragma once

#include <cstddef>
#include <string>

namespace nbase {

// The path of `name` in the system folder, NUL-terminated, in `out` of
// `capacity` characters; false when the folder cannot be read or the path
// does not fit. Without std::wstring, for the telemetry library (see
// module_path.h).
bool SystemFolderPath(const wchar_t* name, wchar_t* out, size_t capacity);

// The path of `name` in the system folder and in the Windows folder; empty
// when the folder cannot be read.
std::wstring SystemFolderFile(const wchar_t* name);
std::wstring WindowsFolderFile(const wchar_t* name);

}  // namespace nbase
