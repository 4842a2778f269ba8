// Starting programs and reading file versions.
#pragma once

#include <string>

namespace quill {

// Starts the program at `fullPath` (command line: the path in quotes) in a
// new console, shown normally, without waiting. True when it was created.
bool StartProgram(const std::wstring& fullPath);

// The file version of the calling module as "a.b.c.d"; empty when it has
// none.
std::string GetFileVersionText();

// The same for the file at `path`.
std::string FileVersionTextOf(const std::wstring& path);

}  // namespace quill
