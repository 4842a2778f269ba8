// Tells the tests who started a program, as the system's process list has
// it (a Tool Help snapshot):
//   parent_probe.exe <image name>            one line "<pid> <parent's image name>" per running
//                                            process of that name
//   parent_probe.exe /record <file> [args]   writes its own parent's image name into <file>
//                                            (stands in for a browser that a test registers)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<PROCESSENTRY32W> Processes() {
  std::vector<PROCESSENTRY32W> list;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    list.push_back(entry);
  }
  CloseHandle(snapshot);
  return list;
}

std::wstring NameOf(const std::vector<PROCESSENTRY32W>& list, DWORD pid) {
  for (const auto& p : list) {
    if (p.th32ProcessID == pid) return p.szExeFile;
  }
  return L"(gone)";
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  auto list = Processes();
  if (std::wstring(argv[1]) == L"/record") {
    if (argc < 3) return 2;
    DWORD self = GetCurrentProcessId(), parent = 0;
    for (const auto& p : list) {
      if (p.th32ProcessID == self) parent = p.th32ParentProcessID;
    }
    std::string text = Utf8(NameOf(list, parent)) + "\n";
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  for (const auto& p : list) {
    if (lstrcmpiW(p.szExeFile, argv[1]) == 0) {
      std::printf("%lu %s\n", static_cast<unsigned long>(p.th32ProcessID), Utf8(NameOf(list, p.th32ParentProcessID)).c_str());
    }
  }
  return 0;
}
