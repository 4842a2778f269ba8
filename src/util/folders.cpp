#include "util/folders.h"

#include <shlobj.h>
#include <knownfolders.h>

#include "base/scoped_handle.h"
#include "util/registry.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::wstring ShellFolder(const char* valueName, const GUID& fallback) {
  std::string narrow;
  ReadRegString(HKEY_CURRENT_USER, kShellFoldersKey, valueName, &narrow);
  if (!narrow.empty()) return AnsiToWide(narrow);
  return KnownFolderPath(fallback);
}

}  // namespace

std::wstring KnownFolderPath(const GUID& folderId) {
  // Looked up at run time: the export is missing before Windows Vista.
  nbase::ScopedLibrary shell32(::LoadLibraryW(L"Shell32.dll"));
  if (!shell32) return {};
  using GetKnownFolderPathFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  auto getPath = reinterpret_cast<GetKnownFolderPathFn>(
      ::GetProcAddress(shell32.get(), "SHGetKnownFolderPath"));
  if (!getPath) return {};
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(getPath(folderId, 0, nullptr, &path)) && path) result = path;
  ::CoTaskMemFree(path);
  return result;
}

std::wstring GetDesktopDir() { return ShellFolder("Desktop", FOLDERID_Desktop); }

std::wstring GetProgramsDir() { return ShellFolder("Programs", FOLDERID_StartMenu); }

}  // namespace quill
