// Conversions between UTF-16 and the installer's narrow texts. The narrow
// form is code page 936 (the "chs" locale), used explicitly: the process
// locale is never touched, so other threads converting text are unaffected.
#pragma once

#include <string>

namespace quill {

inline constexpr unsigned kNarrowCodePage = 936;

// UTF-8 (up to its first NUL) to UTF-16; empty when nothing converts.
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to code page 936. A character the code page cannot represent ends
// the text there.
std::string WideToAnsi(const std::wstring& text);

// Code page 936 to UTF-16. An invalid byte sequence ends the text there.
std::wstring AnsiToWide(const std::string& text);

// UTF-16 to UTF-8 (used for texts that leave the process, never for paths).
std::string WideToUtf8(const std::wstring& text);

}  // namespace quill
