// Archive entry names: the cleaning that makes a stored name relative, and
// the rule that keeps every cleaned name inside the install folder. Pure
// logic: no Windows headers, so it also builds natively for fuzzing.
#pragma once

#include <string>

namespace quill {

// Makes a stored name relative by repeatedly stripping from its front a drive
// prefix (any character followed by a colon), a leading backslash or slash,
// and everything up to and including the first parent-folder step (".."
// between two separators of either kind), until none applies. Separators are
// kept as stored. "..\..\x.txt" and "C:\x.txt" both become "x.txt".
std::wstring CleanEntryName(const std::wstring& storedName);

// Whether a cleaned name may be joined to the install folder: not empty, no
// colon (drive or stream), and no step that is ".", "..", or made of dots and
// spaces only (Windows would fold such a step into a parent reference or
// into its neighbour).
bool IsSafeEntryName(const std::wstring& cleanedName);

}  // namespace quill
