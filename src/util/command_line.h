// Splitting of the installer's command-line text. Pure logic: no Windows
// headers, so it also builds natively for fuzzing.
#pragma once

#include <string>
#include <vector>

namespace quill {

// Text without the delimiter is one piece (even when empty). Otherwise each
// stretch before a delimiter is a piece, empty ones included, and the stretch
// after the last delimiter is a piece only when it is not empty.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiter);

// Field n (from 0) of the lower-cased text split at "_", or "empty" when there
// are not more than n fields.
std::wstring CommandLineField(const std::wstring& text, size_t n);

}  // namespace quill
