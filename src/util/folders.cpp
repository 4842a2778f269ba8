#include "util/folders.h"

#include <shlobj.h>
#include <knownfolders.h>

#include "base/known_folder.h"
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
  return nbase::KnownFolderPath(fallback);
}

}  // namespace

std::wstring GetDesktopDir() { return ShellFolder("Desktop", FOLDERID_Desktop); }

std::wstring GetProgramsDir() { return ShellFolder("Programs", FOLDERID_StartMenu); }

}  // namespace quill
