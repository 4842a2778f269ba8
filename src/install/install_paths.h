// Paths of installed files: joining entry names safely to the install folder
// and reaching paths longer than MAX_PATH.
#pragma once

#include <string>

namespace quill {

// The form of an absolute path that the wide file functions accept at any
// length: unchanged below MAX_PATH, else the "\\?\" form with every slash
// turned into a backslash. Callers pass only paths whose steps were checked
// (no "." or ".." steps), which that form requires.
std::wstring ToFileApiPath(const std::wstring& path);

// Whether `target`, resolved the way Windows resolves it, lies strictly
// inside `folder` (an absolute folder path ending with a backslash). Device
// names such as "nul" resolve outside and so are refused.
bool ResolvesInside(const std::wstring& folder, const std::wstring& target);

}  // namespace quill
