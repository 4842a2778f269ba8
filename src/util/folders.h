// Known folders of the current user.
#pragma once

#include <string>

namespace quill {

// The desktop and the start menu's programs folder as the "Shell Folders"
// key names them, else the known folders (for programs: the start menu).
std::wstring GetDesktopDir();
std::wstring GetProgramsDir();

}  // namespace quill
