// Text helpers of the base library. No Windows headers: usable in native
// builds of the pure-logic code.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#ifdef __GNUC__
#define NBASE_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define NBASE_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace nbase {

// printf-style formatting into a new string. In the wide form "%s" takes wide
// text, in the narrow form narrow text (the Windows C run-time rule). The
// narrow form formats as FormatInto does.
std::string FormatString(const char* format, ...) NBASE_PRINTF_FORMAT(1, 2);
std::wstring FormatString(const wchar_t* format, ...);

// vsnprintf for narrow text, with the output of the C99 printf the static
// run-time would bring (about 40 KB of each binary that calls it): writes at
// most `size` - 1 characters and a terminating NUL (nothing when `size` is 0)
// and returns the length of the whole text. It knows the conversions
// d i u o x X c s % and f F, with the flags - + space # 0, a width, a precision
// (both also as *) and the sizes hh h l ll j z t. A format with any other
// conversion, or a precision above 400, gives -1 and an empty buffer.
int FormatInto(char* buffer, size_t size, const char* format, va_list args);
int FormatInto(char* buffer, size_t size, const char* format, ...) NBASE_PRINTF_FORMAT(3, 4);

// Changes A-Z into a-z in place; every other character stays as it is.
void AsciiLower(std::wstring& text);
void AsciiLower(std::string& text);

}  // namespace nbase
