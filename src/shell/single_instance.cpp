#include "shell/single_instance.h"

#include <tlhelp32.h>

#include <vector>

#include "base/module_path.h"
#include "base/scoped_handle.h"
#include "base/system_function.h"
#include "profile/profile.h"
#include "util/program.h"

namespace quill {
namespace {

// The version resource strings that identify an executable, empty when it
// has none.
std::wstring VersionNames(const std::wstring& path) {
  std::vector<unsigned char> data = ReadVersionResource(path);
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  unsigned length = 0;
  if (!QueryVersionValue(data, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation))
    return {};
  wchar_t block[64];
  wsprintfW(block, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
  std::wstring names;
  for (const wchar_t* key : {L"InternalName", L"OriginalFilename", L"ProductName", L"CompanyName"}) {
    wchar_t* value = nullptr;
    unsigned chars = 0;
    std::wstring query = std::wstring(block) + key;
    if (!QueryVersionValue(data, query.c_str(), reinterpret_cast<void**>(&value), &chars)) return {};
    names += value;
    names += L'\n';
  }
  return names;
}

std::wstring OwnExePath() {
  std::vector<wchar_t> path = nbase::ModulePath(nullptr);
  return path.empty() ? std::wstring() : std::wstring(path.data(), path.size() - 1);
}

}  // namespace

std::wstring GetOwnExeFileName() {
  std::wstring path = OwnExePath();
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::vector<DWORD> ListSameNameProcesses(const std::wstring& fileName) {
  std::vector<DWORD> ids;
  nbase::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) {
    snapshot.release();
    return ids;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::lstrcmpiW(entry.szExeFile, fileName.c_str()) == 0) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

std::wstring ProcessImagePath(DWORD processId) {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD length = MAX_PATH * 2;
  using QueryFullFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  if (auto queryFull = nbase::GetSystemFunction<QueryFullFn>(L"kernel32.dll", "QueryFullProcessImageNameW")) {
    nbase::ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process || !queryFull(process.get(), 0, path, &length)) return {};
    return std::wstring(path, length);
  }
  // Before Vista: the path of the process's main module, which needs the
  // right to read its memory.
  using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
  auto moduleFileName = nbase::GetSystemFunction<ModuleFileNameFn>(L"psapi.dll", "GetModuleFileNameExW");
  nbase::ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!moduleFileName || !process) return {};
  length = moduleFileName(process.get(), nullptr, path, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? std::wstring(path, length) : std::wstring();
}

bool IsSameInstaller(DWORD processId) {
  static const std::wstring ownNames = VersionNames(OwnExePath());
  if (ownNames.empty()) return false;
  std::wstring path = ProcessImagePath(processId);
  return !path.empty() && VersionNames(path) == ownNames;
}

bool HandOverToRunningWindow() {
  std::wstring title = std::wstring(kProductTitle) + kWindowTitleSuffix;
  HWND window = ::FindWindowW(kWindowClassName, title.c_str());
  if (!window) return false;
  ::ShowWindow(window, ::IsIconic(window) ? SW_RESTORE : SW_SHOWNA);
  return true;
}

void TerminateOtherInstallers(const std::vector<DWORD>& processIds) {
  DWORD self = ::GetCurrentProcessId();
  for (DWORD id : processIds) {
    if (id == self || id == 0 || !IsSameInstaller(id)) continue;
    nbase::ScopedHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (process) ::TerminateProcess(process.get(), 0);
  }
}

}  // namespace quill
