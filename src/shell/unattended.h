// The unattended installation (/S): no window, dialog or message box; the
// same install task with the same steps, files, registry values, links,
// main.ini and events ("inst", "install", then "succeed" or "error"); the
// installed program is not started; the result is the process's exit code.
#pragma once

#include <string>

#include "install/install_outcome.h"
#include "util/command_line.h"

namespace quill {

// Exit codes of an unattended run; the window mode returns 0 on every path.
enum UnattendedExit : int {
  kExitInstalled = 0,
  kExitBadSwitch = 2,       // an unknown switch, a value missing or not absolute, or /?
  kExitAnotherRunning = 3,  // an installer of the same name is already running
  kExitDownloadFailed = 10,
  kExitPackageDamaged = 11,
  kExitDiskFull = 12,
  kExitFolderNotWritable = 13,
  kExitNotSigned = 14,      // the program or the uninstaller is not signed by the publisher
};

int ExitCodeFor(FailureKind kind);

// Held by an unattended installation while it runs. A window-mode installer
// of the same name that finds it leaves the running one alone and ends, as a
// hand-over would.
inline constexpr wchar_t kUnattendedMutexName[] = L"TRQLMR_Unattended";

// Installs with the codes of `codeText` and the folder and log of `switches`,
// on the worker thread, and returns the exit code. The caller has checked
// the switches and that no other installer of the name runs.
int RunUnattended(const std::wstring& codeText, const InstallerSwitches& switches);

// The switches and exit codes, as /? shows them.
std::wstring UsageText();

}  // namespace quill
