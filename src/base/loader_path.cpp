// Without std::wstring, for the same reason as module_path.h.
#include "base/loader_path.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace nbase {
namespace {

// `wide` in the ANSI code page when it converts there and back unchanged;
// else empty.
std::string Exact(const wchar_t* wide) {
  if (!wide[0]) return {};
  // UTF-8 as the ANSI code page holds every name and takes no best-fit flag.
  bool utf8 = ::GetACP() == CP_UTF8;
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  BOOL* lossyOut = utf8 ? nullptr : &lossy;
  int size = ::WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, lossyOut);
  if (size <= 1 || lossy) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, wide, -1, &narrow[0], size, nullptr, lossyOut);
  narrow.resize(static_cast<size_t>(size - 1));
  std::vector<wchar_t> back(static_cast<size_t>(size), L'\0');
  int chars = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.c_str(), -1, back.data(), size);
  if (lossy || chars <= 0 || std::wcscmp(back.data(), wide) != 0) return {};
  return narrow;
}

}  // namespace

std::string LoaderPath(const wchar_t* path) {
  std::string narrow = Exact(path);
  if (!narrow.empty()) return narrow;
  wchar_t shortPath[MAX_PATH] = {};
  DWORD length = ::GetShortPathNameW(path, shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? Exact(shortPath) : std::string();
}

}  // namespace nbase
