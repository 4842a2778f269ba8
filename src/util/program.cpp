#include "util/program.h"

#include <windows.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "base/com.h"
#include "base/file_util.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/system_function.h"

namespace quill {
namespace {

// A VARIANT that frees what it holds.
class ScopedVariant {
 public:
  ScopedVariant() { ::VariantInit(&value_); }
  explicit ScopedVariant(const std::wstring& text) : ScopedVariant() {
    value_.vt = VT_BSTR;
    value_.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  explicit ScopedVariant(int number) : ScopedVariant() {
    value_.vt = VT_I4;
    value_.lVal = number;
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { ::VariantClear(&value_); }
  VARIANT* get() { return &value_; }
  VARIANT& operator*() { return value_; }

 private:
  VARIANT value_;
};

// The desktop's shell object: the shell windows' desktop entry, its
// top-level browser, the active view, the view's background object and its
// Application. Empty when any step is missing (no desktop shell).
nbase::ComPtr<IShellDispatch2> DesktopShell() {
  nbase::ComPtr<IShellDispatch2> none;
  nbase::ComPtr<IShellWindows> windows;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.PutVoid())))
    return none;
  ScopedVariant location(CSIDL_DESKTOP);
  ScopedVariant empty;
  long window = 0;
  nbase::ComPtr<IDispatch> desktop;
  if (windows->FindWindowSW(location.get(), empty.get(), SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.Put()) !=
          S_OK ||
      !desktop)
    return none;
  nbase::ComPtr<IServiceProvider> services;
  nbase::ComPtr<IShellBrowser> browser;
  nbase::ComPtr<IShellView> view;
  nbase::ComPtr<IDispatch> background;
  nbase::ComPtr<IShellFolderViewDual> folderView;
  nbase::ComPtr<IDispatch> application;
  nbase::ComPtr<IShellDispatch2> shell;
  if (FAILED(desktop.As(&services)) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.PutVoid())) ||
      FAILED(browser->QueryActiveShellView(view.Put())) || !view ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.PutVoid())) || !background ||
      FAILED(background.As(&folderView)) || FAILED(folderView->get_Application(application.Put())) ||
      !application || FAILED(application.As(&shell)))
    return none;
  return shell;
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH * 4] = {};
  DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, folder);
  return length > 0 && length < MAX_PATH * 4 ? std::wstring(folder, length) : std::wstring();
}

bool CreateProgramProcess(const std::wstring& fullPath) {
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

}  // namespace

const char* StartRouteText(StartRoute route) {
  switch (route) {
    case StartRoute::kDesktopShell: return "by the desktop shell";
    case StartRoute::kDirect: return "directly (no desktop shell)";
    case StartRoute::kNotStarted: break;
  }
  return "not started";
}

StartRoute ShellExecuteFromDesktop(const std::wstring& file, const std::wstring& parameters,
                                   const std::wstring& folder, const wchar_t* verb, bool* reached) {
  *reached = false;
  nbase::ScopedComInit com;
  if (!com.Succeeded()) return StartRoute::kNotStarted;
  nbase::ComPtr<IShellDispatch2> shell = DesktopShell();
  if (!shell) return StartRoute::kNotStarted;
  *reached = true;
  BSTR fileText = ::SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
  ScopedVariant arguments(parameters), directory(folder), operation(std::wstring(verb ? verb : L"")),
      show(SW_SHOWNORMAL);
  // The desktop answers S_FALSE when its ShellExecute failed.
  HRESULT result = shell->ShellExecute(fileText, *arguments, *directory, *operation, *show);
  ::SysFreeString(fileText);
  return result == S_OK ? StartRoute::kDesktopShell : StartRoute::kNotStarted;
}

StartRoute StartProgram(const std::wstring& fullPath) {
  // The file is handed over as one unit (ShellExecute's file, not a command
  // line to split), so no quoting is needed on this route.
  bool reached = false;
  StartRoute route = ShellExecuteFromDesktop(fullPath, L"", CurrentFolder(), nullptr, &reached);
  if (reached) return route;
  return CreateProgramProcess(fullPath) ? StartRoute::kDirect : StartRoute::kNotStarted;
}

std::vector<unsigned char> ReadVersionResource(const std::wstring& path) {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  static const auto sizeOf = nbase::GetSystemFunction<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW");
  static const auto infoOf = nbase::GetSystemFunction<InfoFn>(L"version.dll", "GetFileVersionInfoW");
  if (!sizeOf || !infoOf) return {};
  DWORD ignored = 0;
  DWORD size = sizeOf(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!infoOf(path.c_str(), 0, size, block.data())) return {};
  return block;
}

bool QueryVersionValue(const std::vector<unsigned char>& resource, const wchar_t* subBlock, void** value,
                       unsigned* length) {
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  static const auto query = nbase::GetSystemFunction<QueryFn>(L"version.dll", "VerQueryValueW");
  UINT got = 0;
  if (!query || resource.empty() || !query(resource.data(), subBlock, value, &got) || !*value) return false;
  *length = got;
  return true;
}

std::string FileVersionTextOf(const std::wstring& path) {
  std::vector<unsigned char> block = ReadVersionResource(path);
  VS_FIXEDFILEINFO* info = nullptr;
  unsigned length = 0;
  if (!QueryVersionValue(block, L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
    return {};
  char text[64];
  nbase::FormatInto(text, sizeof text, "%d.%d.%d.%d", HIWORD(info->dwFileVersionMS),
                    LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                    LOWORD(info->dwFileVersionLS));
  return text;
}

std::string GetFileVersionText() {
  return FileVersionTextOf(nbase::GetCurrentModuleDir() + nbase::GetCurrentModuleFileName());
}

}  // namespace quill
