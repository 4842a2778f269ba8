// A small program for the install tests, also shipped inside test packages as
// the installed program.
//   held_program                      writes "<own path>.ran" and exits
//   held_program hold <event>         runs until <event> is signalled
//   held_program lock <path> <event>  holds <path> open without sharing
// In the last two forms it signals "<event>_ready" once it is in place.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring marker = std::wstring(self, n) + L".ran";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
  }
  std::wstring mode = argv[1];
  HANDLE held = INVALID_HANDLE_VALUE;
  int eventArg = 2;
  if (mode == L"lock" && argc >= 4) {
    held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
    eventArg = 3;
  } else if (mode != L"hold" || argc < 3) {
    return 1;
  }
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, argv[eventArg]);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (std::wstring(argv[eventArg]) + L"_ready").c_str());
  SetEvent(ready);
  WaitForSingleObject(release, 60000);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
