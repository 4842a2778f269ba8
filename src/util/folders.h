// Known folders of the current user.
#pragma once

#include <windows.h>

#include <string>

namespace quill {

// The path of a known folder without trailing backslash; empty on failure.
std::wstring KnownFolderPath(const GUID& folderId);

// The desktop and the start menu's programs folder as the "Shell Folders"
// key names them, else the known folders (for programs: the start menu).
std::wstring GetDesktopDir();
std::wstring GetProgramsDir();

}  // namespace quill
