// The prefix's handler of web addresses during the tests (tests/prefix.d
// registers it), so that no browser of the host ever opens; a test may also
// put it in the place of the system's rundll32.exe. Each start appends one
// line with its arguments (for the handler the verb it was registered under,
// then the address) to the file named by the value "OpenedLog" of
// HKCU\Software\QuillTests, else by QUILL_OPENED_LOG, else to "opened.log"
// beside the program. The registry comes first: the installer has its
// browser started by the desktop's shell, whose environment is not the
// installer's.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH * 2];
  DWORD bytes = sizeof path - sizeof path[0];
  DWORD n = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\QuillTests", L"OpenedLog", RRF_RT_REG_SZ, nullptr, path, &bytes) ==
          ERROR_SUCCESS &&
      bytes > sizeof path[0]) {
    n = bytes / sizeof path[0] - 1;
  } else {
    n = GetEnvironmentVariableW(L"QUILL_OPENED_LOG", path, MAX_PATH * 2);
  }
  std::wstring log;
  if (n > 0 && n < MAX_PATH * 2) {
    log.assign(path, n);
  } else {
    n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    log.assign(path, n);
    log = log.substr(0, log.find_last_of(L'\\') + 1) + L"opened.log";
  }
  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  line += L"\r\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], size, nullptr, nullptr);
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
