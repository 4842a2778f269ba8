// Text helpers of the base library. No Windows headers: usable in native
// builds of the pure-logic code.
#pragma once

#include <string>

namespace nbase {

// printf-style formatting into a new string. In the wide form "%s" takes wide
// text, in the narrow form narrow text (the Windows C run-time rule).
std::string FormatString(const char* format, ...);
std::wstring FormatString(const wchar_t* format, ...);

// Changes A-Z into a-z in place; every other character stays as it is.
void AsciiLower(std::wstring& text);
void AsciiLower(std::string& text);

}  // namespace nbase
