#include "base/string_util.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace nbase {
namespace {

std::string VFormat(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(n);
  return out;
}

std::wstring VFormat(const wchar_t* format, va_list args) {
  // The C run-time's own wide formatter: "%s" is wide there, unlike C99.
  size_t capacity = 256;
  for (;;) {
    std::wstring out(capacity, L'\0');
    va_list copy;
    va_copy(copy, args);
#ifdef _WIN32
    int n = _vsnwprintf(&out[0], capacity, format, copy);
#else
    int n = std::vswprintf(&out[0], capacity, format, copy);
#endif
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < capacity) {
      out.resize(n);
      return out;
    }
    if (capacity >= (1u << 24)) return {};  // a malformed format, not a long text
    capacity *= 4;
  }
}

}  // namespace

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = VFormat(format, args);
  va_end(args);
  return out;
}

void AsciiLower(std::wstring& text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
}

void AsciiLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace nbase
