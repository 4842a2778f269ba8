// File-system and module helpers of the base library.
#pragma once

#include <cstdint>
#include <string>

namespace nbase {

// The user's temporary folder as the system reports it, ending with a
// backslash; empty when the query fails.
std::wstring GetTempDir();

// The local application-data folder, created when missing, ending with a
// backslash; empty when unavailable.
std::wstring GetLocalAppDataDir();

// Size of the file found at exactly `path` by a directory search, or -1.
int64_t QueryFileSize(const std::wstring& path);

// The whole content of the file at `path`; false when it cannot be read or
// is larger than `maxBytes`.
bool ReadWholeFile(const std::wstring& path, std::string* bytes, uint64_t maxBytes = UINT64_MAX);

// The full path of the module holding the calling code (this library is linked
// into each deliverable, so that is the deliverable), split after its last
// backslash or slash: the folder with its separator, and the file name.
std::wstring GetCurrentModuleDir();
std::wstring GetCurrentModuleFileName();

// The full path of the module holding the calling code; empty on failure.
std::wstring GetCurrentModulePath();

// The path of `name` in the system folder and in the Windows folder
// (system_folder.h); empty when the folder cannot be read.
std::wstring SystemFolderFile(const wchar_t* name);
std::wstring WindowsFolderFile(const wchar_t* name);

}  // namespace nbase
