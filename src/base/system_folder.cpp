#include "base/system_folder.h"

#include <windows.h>

#include <cwchar>

namespace nbase {
namespace {

using FolderFn = UINT(WINAPI*)(LPWSTR, UINT);

bool FolderPath(FolderFn folderOf, const wchar_t* name, wchar_t* out, size_t capacity) {
  wchar_t folder[MAX_PATH];
  UINT length = folderOf(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  size_t nameLength = std::wcslen(name);
  if (length + 1 + nameLength >= capacity) return false;
  std::wmemcpy(out, folder, length);
  out[length] = L'\\';
  std::wmemcpy(out + length + 1, name, nameLength + 1);
  return true;
}

std::wstring FolderFile(FolderFn folderOf, const wchar_t* name) {
  wchar_t path[2 * MAX_PATH];
  return FolderPath(folderOf, name, path, sizeof path / sizeof path[0]) ? std::wstring(path) : std::wstring();
}

}  // namespace

bool SystemFolderPath(const wchar_t* name, wchar_t* out, size_t capacity) {
  return FolderPath(&::GetSystemDirectoryW, name, out, capacity);
}

std::wstring SystemFolderFile(const wchar_t* name) { return FolderFile(&::GetSystemDirectoryW, name); }

std::wstring WindowsFolderFile(const wchar_t* name) { return FolderFile(&::GetWindowsDirectoryW, name); }

}  // namespace nbase
