// The reference of the first-frame benchmark: the least a Win32 program does
// to show a window of the sample's size with a painted title band and a line
// of text. Reports its first frame, then ends.
#include <windows.h>

#include "first_frame.h"

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      HBRUSH body = ::CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
      HBRUSH title = ::CreateSolidBrush(RGB(0x20, 0x50, 0xA0));
      ::FillRect(dc, &client, body);
      RECT band = {0, 0, client.right, 40};
      ::FillRect(dc, &band, title);
      ::DeleteObject(body);
      ::DeleteObject(title);
      RECT text = {0, 40, client.right, 90};
      ::SetBkMode(dc, TRANSPARENT);
      ::DrawTextW(dc, L"Sample window", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::EndPaint(hwnd, &ps);
      static bool reported = false;
      if (!reported) {
        reported = true;
        kit_test::ReportFirstFrame();
        ::ExitProcess(0);  // measured; the rest of a run is not part of it
      }
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"kit_bare_window";
  if (!::RegisterClassExW(&wc)) return 1;
  HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Bare Window", WS_POPUP, 0, 0, 400, 260, nullptr, nullptr,
                                instance, nullptr);
  if (!hwnd) return 1;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  ::SetWindowPos(hwnd, nullptr, (info.rcWork.left + info.rcWork.right - 400) / 2,
                 (info.rcWork.top + info.rcWork.bottom - 260) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
