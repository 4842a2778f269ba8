// The narrow path for LoadLibraryA and the other narrow loader calls.
#pragma once

#include <string>

namespace nbase {

// The narrow path under which the loader's LoadLibraryA finds exactly the
// file or folder at `path` (NUL-terminated). LoadLibraryA reads the system's
// ANSI code page, so a name that code page cannot hold must not be converted
// with a best fit or cut short (either could name another file); such a path
// falls back to its short form, and without one there is none. Empty when no
// such path exists: the caller then loads nothing rather than a file found
// by some other path.
std::string LoaderPath(const wchar_t* path);

}  // namespace nbase
