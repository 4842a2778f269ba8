// bare_window: the least a Win32 program does to put a window on the screen,
// the reference for the installer's time to window. A borderless window of
// the installer's size, centred like it, painted in WM_PAINT with two flat
// colours (so the first frame is told apart from an empty mapped window by
// its content). Closes on WM_CLOSE like any window.
#include <windows.h>

namespace {

constexpr wchar_t kClassName[] = L"bench_bare_window";
constexpr wchar_t kTitle[] = L"Bench Bare Window";
constexpr int kWidth = 668;   // the installer window at 100 %
constexpr int kHeight = 464;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      HBRUSH body = ::CreateSolidBrush(RGB(0x2a, 0x6f, 0xdb));
      HBRUSH band = ::CreateSolidBrush(RGB(0xf4, 0xb4, 0x00));
      ::FillRect(dc, &client, body);
      RECT top = client;
      top.bottom = top.top + (client.bottom - client.top) / 4;
      ::FillRect(dc, &top, band);
      ::DeleteObject(body);
      ::DeleteObject(band);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (!::RegisterClassExW(&windowClass)) return 1;

  int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = ::CreateWindowExW(0, kClassName, kTitle, WS_POPUP | WS_SYSMENU, x, y, kWidth, kHeight,
                                  nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ::ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  ::UpdateWindow(window);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
