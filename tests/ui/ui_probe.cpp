// A small Windows program the installer tests drive from Linux: it answers
// what only Win32 can tell about the installer's windows, and plays the
// programs the start-up rules meet.
//   ui_probe windows             one line per top-level window of the classes
//                                "kx_install" and "message":
//                                class|title|visible|enabled|iconic|l,t,r,b|foreground
//   ui_probe launch <exe> [args] makes its own window the foreground window,
//                                starts <exe>, waits for it (60 s at most) and
//                                prints "exit=<code> foreground=<0|1>": whether
//                                its own window is still the foreground one
//   ui_probe suspended <exe> [mutex]
//                                starts <exe> suspended (a process of that
//                                program that has not got as far as its
//                                window), holding the named mutex when one is
//                                given; prints "started", then, when the
//                                process has been ended, "exit=<code>"
//   ui_probe show                shows a window titled "quill probe" for two
//                                seconds
//   ui_probe screen              "<screen width> <height> <work area width> <height>
//                                <largest window width> <height>"
//   ui_probe idle                does nothing for 120 s; copied under the
//                                installer's file name, it is an unrelated
//                                program that happens to share that name
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL CALLBACK PrintWindow(HWND hwnd, LPARAM) {
  wchar_t cls[64] = {}, title[256] = {};
  GetClassNameW(hwnd, cls, 64);
  // Class names ignore case; the dialog's reads back as the system's "Message".
  if (_wcsicmp(cls, L"kx_install") != 0 && _wcsicmp(cls, L"message") != 0) return TRUE;
  if (_wcsicmp(cls, L"message") == 0) wcscpy(cls, L"message");
  GetWindowTextW(hwnd, title, 256);
  RECT r = {};
  GetWindowRect(hwnd, &r);
  wprintf(L"%ls|%ls|%d|%d|%d|%ld,%ld,%ld,%ld|%d\n", cls, title, IsWindowVisible(hwnd) ? 1 : 0,
          IsWindowEnabled(hwnd) ? 1 : 0, IsIconic(hwnd) ? 1 : 0, r.left, r.top, r.right, r.bottom,
          GetForegroundWindow() == hwnd ? 1 : 0);
  return TRUE;
}

HWND ShowOwnWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"quill_probe";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, L"quill_probe", L"quill probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
  ShowWindow(own, SW_SHOWNORMAL);
  SetForegroundWindow(own);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return own;
}

void PumpFor(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  MSG msg;
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

int Launch(int argc, wchar_t** argv) {
  HWND own = ShowOwnWindow();
  MSG msg;

  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) command += std::wstring(L" ") + argv[i];
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(argv[2], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    wprintf(L"exit=start-failed foreground=0\n");
    return 1;
  }
  DWORD end = GetTickCount() + 60000;
  while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(pi.hProcess, &code);
  wprintf(L"exit=%lu foreground=%d\n", code, GetForegroundWindow() == own ? 1 : 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DestroyWindow(own);
  return 0;
}

int Suspended(int argc, wchar_t** argv) {
  HANDLE mutex = argc > 3 ? CreateMutexW(nullptr, TRUE, argv[3]) : nullptr;
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(argv[2], &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    wprintf(L"exit=start-failed\n");
    return 1;
  }
  wprintf(L"started\n");
  fflush(stdout);
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(pi.hProcess, &code);
  wprintf(L"exit=%lu\n", code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (mutex) CloseHandle(mutex);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"windows") {
    EnumWindows(PrintWindow, 0);
    return 0;
  }
  if (command == L"launch" && argc > 2) return Launch(argc, argv);
  if (command == L"suspended" && argc > 2) return Suspended(argc, argv);
  if (command == L"show") {
    HWND own = ShowOwnWindow();
    PumpFor(2000);
    DestroyWindow(own);
    return 0;
  }
  if (command == L"screen") {
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    wprintf(L"%d %d %ld %ld %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
            work.right - work.left, work.bottom - work.top, GetSystemMetrics(SM_CXMAXTRACK),
            GetSystemMetrics(SM_CYMAXTRACK));
    return 0;
  }
  if (command == L"idle") {
    Sleep(120000);
    return 0;
  }
  fwprintf(stderr, L"usage: ui_probe windows | launch <exe> [args] | suspended <exe> [mutex] | show | screen | idle\n");
  return 2;
}
