// quillsetup.exe: the wide GUI entry point. Keeps one installer per
// executable name and runs the user-interface thread, returning 0 on every
// path; with /S it installs without a window and returns the result.
#include <windows.h>

#include "base/scoped_handle.h"
#include "base/system_function.h"
#include "base/thread_stack.h"
#include "profile/profile.h"
#include "shell/main_thread.h"
#include "shell/single_instance.h"
#include "shell/unattended.h"
#include "ui/exe_page_wnd.h"
#include "util/command_line.h"

namespace {

// System DLLs come from System32 only, never from the folder the installer
// was started in (often a download folder). Looked up at run time: older
// systems lack the call.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto set = nbase::GetSystemFunction<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (set) set(0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
}

// Where the system offers it, junctions made by users without administrator
// rights are not followed by this elevated process at all (the system's
// redirection guard). An addition to the installer's own checks of every
// path it writes in folders others can write, not a replacement.
void RefuseUntrustedJunctions() {
  struct RedirectionTrustPolicy {
    DWORD flags;  // bit 0: enforce
  } policy = {1};
  constexpr int kProcessRedirectionTrustPolicy = 16;
  using SetPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);
  auto set = nbase::GetSystemFunction<SetPolicyFn>(L"kernel32.dll", "SetProcessMitigationPolicy");
  if (set) set(kProcessRedirectionTrustPolicy, &policy, sizeof policy);  // refused by systems without it
}

// Other running processes of `sameName` that really are this installer.
bool AnotherInstallerRuns(const std::vector<DWORD>& sameName) {
  for (DWORD id : sameName) {
    if (id != ::GetCurrentProcessId() && id != 0 && quill::IsSameInstaller(id)) return true;
  }
  return false;
}

bool UnattendedInstallRuns() {
  nbase::ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, quill::kUnattendedMutexName));
  return static_cast<bool>(mutex);
}

void ReleaseAndClose(HANDLE mutex) {
  if (!mutex) return;
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  nbase::ReleaseUnusedStack();
  RestrictDllSearch();
  RefuseUntrustedJunctions();
  quill::commandLineText = commandLine ? commandLine : L"";
  const quill::InstallerCommandLine parsed = quill::ParseInstallerCommandLine(quill::commandLineText);
  const quill::InstallerSwitches& switches = parsed.switches;

  if (switches.unattended) {
    // Touches nothing unless it can install: no hand-over, no end of others.
    if (switches.help || !switches.bad.empty()) return quill::kExitBadSwitch;
    if (AnotherInstallerRuns(quill::ListSameNameProcesses(quill::GetOwnExeFileName()))) {
      return quill::kExitAnotherRunning;
    }
    return quill::RunUnattended(parsed.codeText, switches);
  }
  if (switches.help) {
    ::MessageBoxW(nullptr, quill::UsageText().c_str(), quill::kProductTitle, MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  HANDLE mutex = nullptr;
  {
    quill::MainThread mainThread;
    // The process list and the mutex need no window: they are made while
    // the system makes the desktop.
    mainThread.StartWorkerAhead();
    std::vector<DWORD> sameName = quill::ListSameNameProcesses(quill::GetOwnExeFileName());
    // An unattended installation of the same name is never ended mid-way:
    // this one leaves, as after a hand-over.
    if (sameName.size() > 1 && UnattendedInstallRuns()) return 0;

    mutex = ::CreateMutexW(nullptr, TRUE, quill::kMutexName);
    bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    mainThread.WaitForDesktop();

    if (sameName.size() > 1) {
      if (existed && sameName.size() == 2 && quill::HandOverToRunningWindow()) {
        ReleaseAndClose(mutex);
        return 0;
      }
      quill::TerminateOtherInstallers(sameName);
    }
    mainThread.RunOnCurrentThreadWithLoop(nbase::MessageLoopKind::kUi);
  }
  ReleaseAndClose(mutex);
  return 0;
}
