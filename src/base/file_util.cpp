#include "base/file_util.h"

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <algorithm>
#include <vector>

#include "base/known_folder.h"
#include "base/module_path.h"
#include "base/os_version.h"
#include "base/scoped_handle.h"
#include "base/system_folder.h"

namespace nbase {
namespace {

std::wstring WithTrailingSeparator(std::wstring path) {
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace

std::wstring GetTempDir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return {};
  return WithTrailingSeparator(std::wstring(buffer, n));
}

std::wstring GetLocalAppDataDir() {
  std::wstring result;
  DWORD major = 0, minor = 0;
  GetWindowsVersion(&major, &minor);
  if (major >= 6 && HasKnownFolderPaths()) {
    result = KnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE);
  } else {
    wchar_t buffer[MAX_PATH];
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                     SHGFP_TYPE_CURRENT, buffer)))
      result = buffer;
  }
  return WithTrailingSeparator(std::move(result));
}

int64_t QueryFileSize(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(::FindFirstFileW(path.c_str(), &data));
  if (!find) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes, uint64_t maxBytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  LARGE_INTEGER size = {};
  bool ok = ::GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) <= maxBytes &&
            static_cast<uint64_t>(size.QuadPart) <= bytes->max_size();
  if (ok) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    for (size_t done = 0; ok && done < bytes->size();) {
      DWORD got = 0, chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 30));
      ok = ::ReadFile(file, &(*bytes)[done], chunk, &got, nullptr) && got > 0;
      done += got;
    }
  }
  ::CloseHandle(file);
  return ok;
}

std::wstring GetCurrentModulePath() {
  std::vector<wchar_t> path = ModulePath(CurrentModule());
  return path.empty() ? std::wstring() : std::wstring(path.data(), path.size() - 1);
}

std::wstring GetCurrentModuleDir() {
  std::wstring path = GetCurrentModulePath();
  size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring GetCurrentModuleFileName() {
  std::wstring path = GetCurrentModulePath();
  size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring SystemFolderFile(const wchar_t* name) {
  wchar_t path[2 * MAX_PATH];
  return SystemFolderPath(name, path, sizeof path / sizeof path[0]) ? std::wstring(path) : std::wstring();
}

std::wstring WindowsFolderFile(const wchar_t* name) {
  wchar_t path[2 * MAX_PATH];
  return WindowsFolderPath(name, path, sizeof path / sizeof path[0]) ? std::wstring(path) : std::wstring();
}

}  // namespace nbase
