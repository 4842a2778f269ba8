// Known folders of the current user, through SHGetKnownFolderPath bound at
// run time (systems before Vista lack it; callers take SHGetFolderPathW
// there).
#pragma once

#include <windows.h>

#include <string>

namespace nbase {

// False when the system has no SHGetKnownFolderPath.
bool HasKnownFolderPaths();

// The path of the known folder `folderId` without trailing backslash, asked
// for with `flags` (KF_FLAG_*); empty when the call fails or is missing.
std::wstring KnownFolderPath(const GUID& folderId, DWORD flags = 0);

}  // namespace nbase
