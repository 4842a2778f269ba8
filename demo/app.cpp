// Quillmere.exe of the demo package: says the application is installed and
// shows the codes its installer recorded in main.ini beside it.
#include <windows.h>

#include <string>

namespace {

std::wstring OwnDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, n);
  return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring Record(const wchar_t* section, const wchar_t* key, const std::wstring& ini) {
  wchar_t value[260];
  GetPrivateProfileStringW(section, key, L"(none)", value, 260, ini.c_str());
  return value;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const std::wstring ini = OwnDir() + L"main.ini";
  const std::wstring text =
      L"Quillmere is installed.\r\n\r\nInstalled: " + Record(L"info", L"InstDt", ini) +
      L"\r\nPosition code: " + Record(L"uinfo", L"pos", ini) + L"\r\nSecond code: " +
      Record(L"info", L"bdvid", ini) + L"\r\nInstaller version: " + Record(L"uinfo", L"ver", ini);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"QuillmereApp";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(L"QuillmereApp", L"Quillmere", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 420, 240, nullptr, nullptr, instance, nullptr);
  HWND label = CreateWindowW(L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE, 20, 20, 370, 160, hwnd,
                             nullptr, instance, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  ShowWindow(hwnd, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
