#include "util/program.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "base/file_util.h"
#include "base/scoped_handle.h"

namespace quill {

bool StartProgram(const std::wstring& fullPath) {
  std::wstring commandLine = L"\"" + fullPath + L"\"";
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(fullPath.c_str(), mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info))
    return false;
  nbase::ScopedHandle process(info.hProcess);
  nbase::ScopedHandle thread(info.hThread);
  return true;
}

std::string FileVersionTextOf(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof *info)
    return {};
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(info->dwFileVersionMS),
                LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                LOWORD(info->dwFileVersionLS));
  return text;
}

std::string GetFileVersionText() {
  return FileVersionTextOf(nbase::GetCurrentModuleDir() + nbase::GetCurrentModuleFileName());
}

}  // namespace quill
