// uninst.exe of the demo package: removes what the installer made (the
// install folder, the desktop and start-menu links, the uninstall entry).
// A running program cannot delete itself, so it first copies itself to the
// temporary folder and finishes from there.
//   uninst.exe [/S]              asks (unless /S), then hands over
//   uninst.exe /run <folder> [/S] the second stage, from the temporary copy
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

namespace {

constexpr wchar_t kProduct[] = L"Quillmere";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere";

std::wstring ModulePath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::wstring ShellFolder(const wchar_t* name, const KNOWNFOLDERID& fallback) {
  wchar_t value[MAX_PATH];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                   RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS && value[0])
    return value;
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(fallback, 0, nullptr, &path))) result = path;
  CoTaskMemFree(path);
  return result;
}

void DeleteTree(const std::wstring& folder) {
  std::wstring from = folder;
  while (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

void RemoveInstallation(const std::wstring& installDir) {
  const std::wstring desktop = ShellFolder(L"Desktop", FOLDERID_Desktop);
  const std::wstring programs = ShellFolder(L"Programs", FOLDERID_StartMenu);
  DeleteFileW((desktop + L"\\" + kProduct + L".lnk").c_str());
  const std::wstring menu = programs + L"\\" + kProduct + L"\\";
  DeleteFileW((menu + kProduct + L".lnk").c_str());
  DeleteFileW((menu + L"Uninst.lnk").c_str());
  RemoveDirectoryW(menu.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);

  // The installer always installs into a folder of the product's name; any
  // other folder may hold the user's own files, so only ours are removed.
  std::wstring trimmed = installDir;
  while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  const std::wstring leaf = trimmed.substr(trimmed.find_last_of(L'\\') + 1);
  if (CompareStringOrdinal(leaf.c_str(), -1, kProduct, -1, TRUE) == CSTR_EQUAL) {
    DeleteTree(trimmed);
  } else {
    for (const wchar_t* name : {L"Quillmere.exe", L"uninst.exe", L"main.ini"})
      DeleteFileW((trimmed + L"\\" + name).c_str());
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool silent = false;
  std::wstring runFolder;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"/S" || arg == L"/s") silent = true;
    else if (arg == L"/run" && i + 1 < argc) runFolder = argv[++i];
  }
  LocalFree(argv);

  if (!runFolder.empty()) {
    // Wait for the first stage to exit so its file can be deleted.
    const std::wstring original = runFolder + L"\\uninst.exe";
    for (int i = 0; i < 50 && GetFileAttributesW(original.c_str()) != INVALID_FILE_ATTRIBUTES &&
                    !DeleteFileW(original.c_str());
         ++i)
      Sleep(100);
    RemoveInstallation(runFolder);
    MoveFileExW(ModulePath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (!silent) MessageBoxW(nullptr, L"Quillmere has been removed.", kProduct, MB_OK);
    return 0;
  }

  if (!silent &&
      MessageBoxW(nullptr, L"Remove Quillmere and its shortcuts?", kProduct, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 1;
  const std::wstring self = ModulePath();
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\'));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + L"QuillmereUninst" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  if (!CopyFileW(self.c_str(), copy.c_str(), FALSE)) {
    RemoveInstallation(folder);  // best effort from here; uninst.exe itself stays
    return 0;
  }
  std::wstring line = L"\"" + copy + L"\" /run \"" + folder + L"\"" + (silent ? L" /S" : L"");
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (CreateProcessW(copy.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, temp, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return 0;
}
