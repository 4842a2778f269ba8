// Shell links to the installed program and its uninstaller.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include "base/com.h"
#include "install/install_log.h"
#include "install/install_paths.h"
#include "install/install_steps.h"
#include "profile/profile.h"
#include "util/folders.h"
#include "util/text.h"

namespace quill {
namespace {

// OLE for the life of the scope, balanced only when this call started it.
class ScopedOleInit {
 public:
  ScopedOleInit() : hr_(::OleInitialize(nullptr)) {}
  ScopedOleInit(const ScopedOleInit&) = delete;
  ScopedOleInit& operator=(const ScopedOleInit&) = delete;
  ~ScopedOleInit() {
    if (SUCCEEDED(hr_)) ::OleUninitialize();
  }

 private:
  HRESULT hr_;
};

// Whether the shell link may be written at `link`: nothing there, or a plain
// file of that name. Desktop and start menu are anyone's to write: a
// (file-system) link planted at that name is neither followed nor deleted
// through (deleting one may remove what it points at).
bool MayWriteAt(const std::wstring& link) {
  if (JudgePath(link, ExpectedFinalPath(link)) != PathKind::kLink) return true;
  TheInstallLog().Write("step: shortcut %s not made: a link stands there", WideToUtf8(link).c_str());
  return false;
}

}  // namespace

bool CreateShortcut(const std::wstring& target, const std::wstring& link) {
  if (!MayWriteAt(link)) return false;
  ::DeleteFileW(link.c_str());  // an old link is replaced; a missing one is fine
  nbase::ScopedComInit com;
  ScopedOleInit ole;
  nbase::ComPtr<IShellLinkW> shellLink;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.PutVoid())))
    return false;
  size_t cut = target.find_last_of(L'\\');
  std::wstring workingFolder = cut == std::wstring::npos ? target : target.substr(0, cut);
  shellLink->SetWorkingDirectory(workingFolder.c_str());
  shellLink->SetPath(target.c_str());
  nbase::ComPtr<IPersistFile> file;
  return SUCCEEDED(shellLink.As(&file)) && SUCCEEDED(file->Save(link.c_str(), TRUE));
}

bool CreateShortcuts(const std::wstring& installDir) {
  std::wstring programTarget = installDir + kAppExeName;
  std::wstring uninstallerTarget = installDir + L"uninst.exe";
  std::wstring title = kProductTitle;
  std::wstring startMenuFolder = GetProgramsDir() + L"\\" + title + L"\\";
  std::wstring desktopLink = GetDesktopDir() + L"\\" + title + L".lnk";
  std::wstring startMenuLink = GetProgramsDir() + L"\\" + title + L"\\" + title + L".lnk";
  std::wstring uninstallerLink = GetProgramsDir() + L"\\" + title + L"\\Uninst.lnk";

  bool all = CreateShortcut(programTarget, desktopLink);
  // An existing folder is fine, a link standing at its name is not
  // followed; a failure shows as missing links. The Ex form is the same
  // call, exported by name on every supported system.
  std::wstring menuFolder = startMenuFolder.substr(0, startMenuFolder.size() - 1);
  if (MayWriteAt(menuFolder)) {
    ::SHCreateDirectoryExW(nullptr, startMenuFolder.c_str(), nullptr);
    all &= CreateShortcut(programTarget, startMenuLink);
    all &= CreateShortcut(uninstallerTarget, uninstallerLink);
  } else {
    all = false;
  }
  return all;
}

}  // namespace quill
