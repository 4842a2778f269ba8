#include "util/text.h"

#include <windows.h>

#include <cstring>

namespace quill {

std::wstring Utf8ToWide(const std::string& text) {
  const char* source = text.c_str();  // taken up to its NUL
  int n = ::MultiByteToWideChar(CP_UTF8, 0, source, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, source, -1, &out[0], n);
  out.resize(std::wcslen(out.c_str()));
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
  return out;
}

std::string WideToAnsi(const std::wstring& input) {
  std::wstring text(input.c_str());  // up to the first NUL
  if (text.empty()) return {};
  BOOL usedDefault = FALSE;
  int n = ::WideCharToMultiByte(kNarrowCodePage, WC_NO_BEST_FIT_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
  if (n > 0 && !usedDefault) {
    std::string out(n, '\0');
    ::WideCharToMultiByte(kNarrowCodePage, WC_NO_BEST_FIT_CHARS, text.data(),
                          static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
  }
  // Slow path: convert character by character up to the first one that the
  // code page lacks.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int units = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() ? 2 : 1;
    char bytes[8];
    usedDefault = FALSE;
    int m = ::WideCharToMultiByte(kNarrowCodePage, WC_NO_BEST_FIT_CHARS, text.data() + i, units,
                                  bytes, sizeof bytes, nullptr, &usedDefault);
    if (m <= 0 || usedDefault) break;
    out.append(bytes, m);
    i += units;
  }
  return out;
}

std::wstring AnsiToWide(const std::string& input) {
  std::string text(input.c_str());  // up to the first NUL
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(kNarrowCodePage, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
  if (n > 0) {
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(kNarrowCodePage, MB_ERR_INVALID_CHARS, text.data(),
                          static_cast<int>(text.size()), &out[0], n);
    return out;
  }
  // Slow path: keep the valid prefix.
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    int bytes = ::IsDBCSLeadByteEx(kNarrowCodePage, static_cast<BYTE>(text[i])) ? 2 : 1;
    if (i + bytes > text.size()) break;
    wchar_t unit[2];
    int m = ::MultiByteToWideChar(kNarrowCodePage, MB_ERR_INVALID_CHARS, text.data() + i, bytes,
                                  unit, 2);
    if (m <= 0) break;
    out.append(unit, m);
    i += bytes;
  }
  return out;
}

}  // namespace quill
