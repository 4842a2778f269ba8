// A DLL planted in the folder a program is started from, under the names of
// the installer's run-time components. Loading it leaves a line in
// "planted.log" beside it, so a test sees whether anything took it.
#include <windows.h>

extern "C" __declspec(dllexport) int http_init(void) { return 0; }
extern "C" __declspec(dllexport) void tongji(const char*, const char*, const char*, const char*, const char*) {}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 2);
  while (n > 0 && path[n - 1] != L'\\') --n;
  lstrcpyW(path + n, L"planted.log");
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, "loaded\r\n", 8, &written, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}
