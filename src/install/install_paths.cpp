#include "install/install_paths.h"

#include <windows.h>

#include <vector>

#include "base/number_text.h"
#include "base/path_compare.h"
#include "base/system_function.h"

namespace quill {
namespace {

std::wstring FullPathOf(const std::wstring& path) {
  std::wstring input = ToFileApiPath(path);
  DWORD needed = ::GetFullPathNameW(input.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed + 1);
  DWORD length = ::GetFullPathNameW(input.c_str(), needed + 1, buffer.data(), nullptr);
  if (length == 0 || length > needed) return {};
  std::wstring full(buffer.data(), length);
  // Compare both sides in the ordinary form.
  if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + full.substr(8);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return full.substr(4);
  return full;
}

// Equal when compared ordinally, ignoring case, as the file system compares
// names.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && nbase::SameIgnoringCase(a.c_str(), b.c_str(), a.size());
}

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Where an open handle resolves to, as "<volume serial>:<path on that
// volume>"; empty when unknown. The path is asked for without its volume's
// name: naming the volume costs a look-up of every drive letter per call,
// and the serial tells the volume apart as well.
std::wstring FinalPathOfHandle(HANDLE handle, DWORD volumeSerial) {
  static const auto finalPath = nbase::GetSystemFunction<FinalPathFn>(L"kernel32.dll", "GetFinalPathNameByHandleW");
  if (!finalPath) return {};
  constexpr DWORD kVolumeNameNone = 0x4;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = finalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), kVolumeNameNone);
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = finalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), kVolumeNameNone);
  }
  if (length == 0 || length >= buffer.size()) return {};
  std::wstring path(buffer.data(), length);
  while (path.size() > 1 && path.back() == L'\\') path.pop_back();
  return nbase::AsciiToWide(nbase::HexText(volumeSerial, 8, true)) + L":" + path;
}

std::wstring FinalPathOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  return FinalPathOfHandle(handle, info.dwVolumeSerialNumber);
}

// Whether the open `handle`, whose attributes are `attributes`, is a link by
// its reparse tag (IsLinkByAttributes). The tag comes from the handle; before
// Vista there is no call for it, and every reparse point counts as a link.
bool IsLinkHandle(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  using InfoByHandleFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const auto infoByHandle =
      nbase::GetSystemFunction<InfoByHandleFn>(L"kernel32.dll", "GetFileInformationByHandleEx");
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  bool known = infoByHandle && infoByHandle(handle, FileAttributeTagInfo, &tag, sizeof tag);
  return IsLinkByAttributes(attributes, known, tag.ReparseTag);
}

HANDLE OpenForJudging(const std::wstring& path) {
  // Any sharing, no access to the data: nothing that a program holding the
  // file could object to. Folders need backup semantics to be opened.
  return ::CreateFileW(ToFileApiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::wstring FinalPathOf(const std::wstring& path) {
  HANDLE handle = OpenForJudging(path);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring final = FinalPathOfHandle(handle);
  ::CloseHandle(handle);
  return final;
}

std::wstring ExpectedFinalPath(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  std::wstring folder = FinalPathOf(path.substr(0, cut + 1));
  return folder.empty() ? std::wstring() : folder + L"\\" + path.substr(cut + 1);
}

bool IsOpenAt(void* handle, const std::wstring& expectedFinal) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return expectedFinal.empty();
  if (IsLinkHandle(handle, info.dwFileAttributes)) return false;
  if (expectedFinal.empty()) return true;
  std::wstring final = FinalPathOfHandle(handle, info.dwVolumeSerialNumber);
  if (final.empty()) return true;
  std::wstring expected = expectedFinal;
  for (wchar_t& c : expected)
    if (c == L'/') c = L'\\';
  while (expected.size() > 3 && expected.back() == L'\\') expected.pop_back();
  return SameIgnoringCase(final, expected);
}

PathKind JudgePath(const std::wstring& path, const std::wstring& expectedFinal) {
  HANDLE handle = OpenForJudging(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return PathKind::kPlain;  // judged by its use
    // A name that the folder lists but that cannot be opened is a link to nothing.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(ToFileApiPath(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return PathKind::kMissing;
    ::FindClose(search);
    return PathKind::kLink;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  bool reparse = known && IsLinkHandle(handle, info.dwFileAttributes);
  std::wstring final =
      reparse || !known || expectedFinal.empty() ? std::wstring() : FinalPathOfHandle(handle, info.dwVolumeSerialNumber);
  ::CloseHandle(handle);
  if (reparse) return PathKind::kLink;
  if (final.empty() || expectedFinal.empty()) return PathKind::kPlain;
  std::wstring expected = expectedFinal;
  for (wchar_t& c : expected)
    if (c == L'/') c = L'\\';
  while (expected.size() > 3 && expected.back() == L'\\') expected.pop_back();
  return SameIgnoringCase(final, expected) ? PathKind::kPlain : PathKind::kLink;
}

bool IsLinkByAttributes(unsigned long attributes, bool tagKnown, unsigned long reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  constexpr unsigned long kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
  return !tagKnown || reparseTag == 0 || (reparseTag & kNameSurrogate) != 0;
}

std::wstring ToFileApiPath(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  // The long form takes the path literally: one backslash between steps.
  std::wstring result;
  result.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    wchar_t c = path[i] == L'/' ? L'\\' : path[i];
    if (c == L'\\' && i > 1 && !result.empty() && result.back() == L'\\') continue;
    result += c;
  }
  if (result.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + result.substr(2);
  return L"\\\\?\\" + result;
}

bool ResolvesInside(const std::wstring& folder, const std::wstring& target) {
  std::wstring base = FullPathOf(folder);
  std::wstring full = FullPathOf(target);
  if (base.empty() || full.empty()) return false;
  if (base.back() != L'\\') base += L'\\';
  if (full.size() <= base.size()) return false;
  return SameIgnoringCase(full.substr(0, base.size()), base);
}

}  // namespace quill
