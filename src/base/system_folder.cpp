#include "base/system_folder.h"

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

}  // namespace

bool SystemFolderPath(const wchar_t* name, wchar_t* out, size_t capacity) {
  return FolderPath(&::GetSystemDirectoryW, name, out, capacity);
}

bool WindowsFolderPath(const wchar_t* name, wchar_t* out, size_t capacity) {
  return FolderPath(&::GetWindowsDirectoryW, name, out, capacity);
}

HMODULE LoadSystemLibrary(const wchar_t* library) {
  wchar_t path[2 * MAX_PATH];
  return SystemFolderPath(library, path, sizeof path / sizeof path[0]) ? ::LoadLibraryW(path) : nullptr;
}

}  // namespace nbase
