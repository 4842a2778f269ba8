#include "kit/window.h"

#include <commctrl.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/os_version.h"
#include "base/string_util.h"
#include "base/system_function.h"
#include "kit/accessible.h"
#include "kit/box.h"
#include "kit/dpi.h"
#include "kit/global_manager.h"
#include "kit/image_description.h"
#include "kit/keyboard_focus.h"
#include "kit/pixels.h"
#include "kit/render.h"
#include "kit/resources.h"
#include "kit/skin_builder.h"

namespace ui {
namespace {

constexpr UINT kPaintMessage = WM_APP + 0x101;
constexpr UINT_PTR kCloseTimer = 0x4B01;
constexpr UINT_PTR kAnimationTimer = 0x4B02;
constexpr UINT kCloseDelayMs = 300;
constexpr UINT kAnimationStepMs = 16;

bool IsVistaOrLater() {
  DWORD major, minor;
  return nbase::GetWindowsVersion(&major, &minor) && major >= 6;
}

POINT PointFromLParam(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// The picture files the next paint of `root` draws.
std::vector<std::wstring> PaintedImageFiles(const Control& root) {
  std::vector<std::wstring> descriptions, files;
  root.ListPaintedImages(&descriptions);
  for (const std::wstring& description : descriptions) files.push_back(ParseImageDescription(description).file);
  return files;
}

}  // namespace

Window::Window() : keyboard_(std::make_unique<FocusManager>(this)) {}

Window::~Window() {
  // Controls tell the window they are going; the tree goes first while the
  // window's members still exist.
  root_.reset();
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (surfaceDc_ && surfaceOldBitmap_) ::SelectObject(surfaceDc_.get(), surfaceOldBitmap_);
}

bool Window::RegisterWindowClass() {
  std::wstring className = GetWindowClassName();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Class names ignore case and system classes are found from any module, so
  // a skin window named like one ("message") must still get a class of its
  // own: a module's class wins over a system class of the same name.
  if (::GetClassInfoExW(instance, className.c_str(), &wc) && wc.lpfnWndProc == &Window::WindowProc) return true;
  wc.cbSize = sizeof wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &Window::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className.c_str();
  return ::RegisterClassExW(&wc) != 0;
}

HWND Window::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, bool layered, const RECT& rect) {
  if (hwnd_) return hwnd_;
  if (!RegisterWindowClass()) return nullptr;
  OnBeforeCreate();
  layered_ = layered;
  if (layered) exStyle |= WS_EX_LAYERED;
  createRectGiven_ = rect.right > rect.left && rect.bottom > rect.top;
  RECT r = rect;
  if (!createRectGiven_ && initSize_.cx > 0 && initSize_.cy > 0) r = RECT{0, 0, initSize_.cx, initSize_.cy};
  creating_ = true;
  HWND hwnd = ::CreateWindowExW(exStyle, GetWindowClassName().c_str(), title ? title : L"", style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, ::GetModuleHandleW(nullptr), this);
  creating_ = false;
  if (!hwnd) {
    hwnd_ = nullptr;
    return nullptr;
  }
  return hwnd_;
}

LRESULT CALLBACK Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* self;
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    LRESULT result = self->HandleMessage(message, wParam, lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    // A window that failed during creation stays its creator's object.
    if (!self->creating_) self->OnFinalMessage(hwnd);
    return result;
  }
  return self->HandleMessage(message, wParam, lParam);
}

void Window::OnFinalMessage(HWND) { delete this; }

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Keys may close the window: a consumed message returns at once.
  LRESULT answer = 0;
  if (keyboard_->HandleMessage(message, wParam, lParam, &answer)) return answer;
  if (HandleAccessibleMessage(*this, message, wParam, lParam, &answer)) return answer;
  switch (message) {
    case WM_CREATE:
      if (layered_) {
        // The skin draws the caption and frame.
        LONG_PTR style = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION));
      }
      if (!OnCreate()) return -1;
      {
        // The size the skin and the set-up asked for and the new frame in one
        // move: each move of a top-level window is a trip to the X server
        // under Wine.
        const bool sized = (!createRectGiven_ || sizeAsked_) && initSize_.cx > 0 && initSize_.cy > 0;
        ::SetWindowPos(hwnd_, nullptr, 0, 0, sized ? initSize_.cx : 0, sized ? initSize_.cy : 0,
                       SWP_NOMOVE | (sized ? 0 : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      }
      return 0;
    case WM_NCCALCSIZE:
      if (layered_) return 0;  // the client area is the whole window
      break;
    case WM_NCACTIVATE:
      if (layered_) return TRUE;
      break;
    case WM_NCHITTEST:
      return OnNcHitTest(lParam);
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        // Showing the window also reports its size; the frame painted for
        // that size stays valid.
        SIZE size = GetClientSize();
        if (size.cx != surfaceSize_.cx || size.cy != surfaceSize_.cy) {
          arrangeNeeded_ = true;
          Invalidate(RECT{0, 0, size.cx, size.cy});
        }
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      if (minInfo_.cx > 0) info->ptMinTrackSize.x = minInfo_.cx;
      if (minInfo_.cy > 0) info->ptMinTrackSize.y = minInfo_.cy;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd_, &ps);
      if (!layered_ && surfaceDc_) {
        ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                 ps.rcPaint.bottom - ps.rcPaint.top, surfaceDc_.get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      }
      ::EndPaint(hwnd_, &ps);
      return 0;
    }
    case kPaintMessage:
      Render();
      return 0;
    case WM_SHOWWINDOW:
      if (wParam) restingSinceShown_ = ::GetCursorPos(&pointerWhenShown_) != FALSE;
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(PointFromLParam(lParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(PointFromLParam(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(PointFromLParam(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      if (pushed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
        EventArgs args;
        args.Type = kEventMouseButtonUp;
        args.pSender = pushed_;
        args.ptMouse = POINT{-1, -1};
        Control* pushed = pushed_;
        pushed_ = nullptr;
        pushed->HandleEvent(args);
      }
      break;
    case WM_TIMER:
      if (wParam == kCloseTimer) {
        ::KillTimer(hwnd_, kCloseTimer);
        ::PostMessageW(hwnd_, WM_CLOSE, closeResult_, 0);
        return 0;
      }
      if (wParam == kAnimationTimer) {
        DWORD now = ::GetTickCount();
        std::vector<Control*> running = animating_;
        animating_.clear();
        bool fadedOut = false;
        for (Control* control : running) {
          if (control->StepFade(now)) {
            animating_.push_back(control);
          } else if (!control->IsPainted()) {
            fadedOut = true;
          }
        }
        if (animating_.empty()) ::KillTimer(hwnd_, kAnimationTimer);
        // A page that has faded out gives back its background while it is
        // not shown: a megabyte for the rest of an installation.
        if (fadedOut) ReleaseUnpaintedImages();
        return 0;
      }
      break;
    case WM_CLOSE:
      RestoreOwner();
      break;  // DefWindowProc destroys the window
    case WM_DESTROY:
      RestoreOwner();
      ::KillTimer(hwnd_, kCloseTimer);
      ::KillTimer(hwnd_, kAnimationTimer);
      animating_.clear();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT Window::OnNcHitTest(LPARAM lParam) {
  POINT pt = PointFromLParam(lParam);
  ::ScreenToClient(hwnd_, &pt);
  SIZE size = GetClientSize();
  RECT band = {caption_.left, caption_.top, size.cx - caption_.right, caption_.top + caption_.bottom};
  if (caption_.bottom > 0 && ::PtInRect(&band, pt)) {
    Control* hit = root_ && !contentHidden_ ? root_->FindControlAt(pt) : nullptr;
    if (!hit || !hit->IsClickable()) return HTCAPTION;
  }
  return HTCLIENT;
}

void Window::CheckOwnerThread() const {
  assert(!hwnd_ || ::GetWindowThreadProcessId(hwnd_, nullptr) == ::GetCurrentThreadId());
}

SIZE Window::GetClientSize() const {
  RECT r = {0, 0, 0, 0};
  if (hwnd_) ::GetClientRect(hwnd_, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Window::CenterWindow() {
  if (!hwnd_) return;
  RECT window;
  ::GetWindowRect(hwnd_, &window);
  int w = window.right - window.left, h = window.bottom - window.top;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  if (!::GetMonitorInfoW(monitor, &info)) return;
  const RECT& work = info.rcWork;
  int x = work.left + (work.right - work.left - w) / 2;
  int y = work.top + (work.bottom - work.top - h) / 2;
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::ShowWindow(int command) {
  if (!hwnd_) return;
  if (command != SW_HIDE) PaintNow();  // the first frame is ready when it appears
  ::ShowWindow(hwnd_, command);
}

void Window::ShowModalFake(HWND owner) {
  CheckOwnerThread();
  if (!hwnd_) return;
  if (owner && ::IsWindow(owner)) {
    ::EnableWindow(owner, FALSE);
    fakeModalOwner_ = owner;
  }
  ShowWindow(SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(hwnd_);
}

void Window::RestoreOwner() {
  HWND owner = fakeModalOwner_;
  if (!owner) return;
  fakeModalOwner_ = nullptr;
  if (!::IsWindow(owner)) return;
  ::EnableWindow(owner, TRUE);
  ::SetForegroundWindow(owner);
  ::SetFocus(owner);
}

void Window::Close(UINT result) {
  CheckOwnerThread();
  if (!hwnd_ || closePending_) return;
  closePending_ = true;
  closeResult_ = result;
  if (!IsVistaOrLater()) {
    ::PostMessageW(hwnd_, WM_CLOSE, result, 0);
    return;
  }
  // The owner takes over before this window disappears, so the activation
  // does not fall to another program.
  RestoreOwner();
  HideContent();
  ::SetTimer(hwnd_, kCloseTimer, kCloseDelayMs, nullptr);
}

void Window::HideContent() {
  contentHidden_ = true;
  if (hot_) ForgetControl(hot_);
  if (pushed_) ForgetControl(pushed_);
  animating_.clear();
  ::KillTimer(hwnd_, kAnimationTimer);
  if (layered_) {
    // An empty frame: fully transparent pixels are neither drawn nor hit.
    // Hiding the window instead would last as long as the window system
    // takes to unmap it.
    SIZE size = GetClientSize();
    Invalidate(RECT{0, 0, size.cx, size.cy});
    Render();
  } else {
    // An empty region hides a window that has no per-pixel alpha.
    ::SetWindowRgn(hwnd_, ::CreateRectRgn(0, 0, 0, 0), TRUE);
  }
}

void Window::SetInitSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  initSize_ = SIZE{cx, cy};
  if (creating_) sizeAsked_ = true;  // applied once, at the end of creation
  else if (hwnd_) Resize(cx, cy);
}

void Window::Resize(int cx, int cy) {
  CheckOwnerThread();
  if (!hwnd_ || cx <= 0 || cy <= 0) return;
  ::SetWindowPos(hwnd_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

nbase::ScopedIcon LoadOwnIcon(UINT resourceId, int cxMetric, int cyMetric) {
  return nbase::ScopedIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                                           IMAGE_ICON, ::GetSystemMetrics(cxMetric),
                                                           ::GetSystemMetrics(cyMetric), 0)));
}

}  // namespace

struct Window::IconsAhead {
  UINT resourceId = 0;
  nbase::ScopedIcon big, small;  // written by the picture thread until WaitForWorkAhead
};

void Window::LoadIconAhead(UINT resourceId) {
  auto icons = std::make_shared<IconsAhead>();
  icons->resourceId = resourceId;
  if (RunAhead([icons] {
        icons->big = LoadOwnIcon(icons->resourceId, SM_CXICON, SM_CYICON);
        icons->small = LoadOwnIcon(icons->resourceId, SM_CXSMICON, SM_CYSMICON);
      })) {
    iconsAhead_ = std::move(icons);
  }
}

void Window::SetIcon(UINT resourceId) {
  CheckOwnerThread();
  if (!hwnd_) return;
  nbase::ScopedIcon big, small;
  if (std::shared_ptr<IconsAhead> icons = std::move(iconsAhead_)) {
    WaitForWorkAhead();
    if (icons->resourceId == resourceId) {
      big = std::move(icons->big);
      small = std::move(icons->small);
    }
  }
  if (!big) big = LoadOwnIcon(resourceId, SM_CXICON, SM_CYICON);
  if (!small) small = LoadOwnIcon(resourceId, SM_CXSMICON, SM_CYSMICON);
  // An icon is replaced only by one that loaded; the window keeps using the
  // previous one otherwise, so it must stay alive.
  if (big) {
    ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    bigIcon_ = std::move(big);
  }
  if (small) {
    ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    smallIcon_ = std::move(small);
  }
}

void Window::AttachRoot(std::unique_ptr<Control> root) {
  CheckOwnerThread();
  hot_ = pushed_ = nullptr;
  animating_.clear();
  root_ = std::move(root);
  if (!root_) return;
  root_->SetWindow(this, nullptr);
  if (Box* box = dynamic_cast<Box*>(root_.get())) box->AttachChildrenTo(this);
  NeedArrange();
  SIZE size = GetClientSize();
  Invalidate(RECT{0, 0, size.cx, size.cy});
}

Control* Window::FindControl(const std::wstring& name) const {
  return root_ ? root_->FindSubControl(name) : nullptr;
}

bool Window::AttachBubbledClick(EventCallback callback) {
  if (!root_) return false;
  root_->AttachBubbledEvent(kEventClick, std::move(callback));
  return true;
}

bool Window::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Lengths follow the control attributes' rules (skin units, scaled).
  if (name == L"size") {
    Control probe;
    if (!probe.SetAttribute(L"width", value.substr(0, value.find(L','))) ||
        value.find(L',') == std::wstring::npos || !probe.SetAttribute(L"height", value.substr(value.find(L',') + 1)))
      return false;
    if (initSize_.cx <= 0) {
      initSize_ = SIZE{probe.GetFixedWidth(), probe.GetFixedHeight()};
      if (hwnd_ && !createRectGiven_ && !creating_) Resize(initSize_.cx, initSize_.cy);
    }
    return true;
  }
  if (name == L"caption") {
    Control probe;
    if (!probe.SetAttribute(L"margin", value)) return false;
    caption_ = probe.GetMargin();
    return true;
  }
  if (name == L"cancel") {
    keyboard_->SetCancelName(value);  // Esc activates the control of that name
    return true;
  }
  if (name == L"mininfo") {
    Control probe;
    size_t comma = value.find(L',');
    if (comma == std::wstring::npos || !probe.SetAttribute(L"width", value.substr(0, comma)) ||
        !probe.SetAttribute(L"height", value.substr(comma + 1)))
      return false;
    minInfo_ = SIZE{probe.GetFixedWidth(), probe.GetFixedHeight()};
    return true;
  }
  return false;
}

// ---- Painting ------------------------------------------------------------------------

void Window::Invalidate(const RECT& rect) {
  CheckOwnerThread();
  if (!hwnd_ || rect.right <= rect.left || rect.bottom <= rect.top) return;
  RECT merged;
  ::UnionRect(&merged, &dirty_, &rect);
  dirty_ = merged;
  if (!paintPosted_ && !inRender_) {
    paintPosted_ = true;
    ::PostMessageW(hwnd_, kPaintMessage, 0, 0);
  }
}

void Window::NeedArrange() {
  CheckOwnerThread();
  arrangeNeeded_ = true;
  if (hwnd_ && !paintPosted_ && !inRender_) {
    paintPosted_ = true;
    ::PostMessageW(hwnd_, kPaintMessage, 0, 0);
  }
}

void Window::PaintNow() { Render(); }

void Window::EnsureSurface(int width, int height) {
  if (surfaceDc_ && surfaceSize_.cx == width && surfaceSize_.cy == height) return;
  if (surfaceDc_ && surfaceOldBitmap_) ::SelectObject(surfaceDc_.get(), surfaceOldBitmap_);
  surfaceBitmap_.reset();
  surfaceDc_.reset();
  surfaceBits_ = nullptr;
  surfaceOldBitmap_ = nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  surfaceDc_.reset(::CreateCompatibleDC(nullptr));
  surfaceBitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &surfaceBits_, nullptr, 0));
  if (!surfaceDc_ || !surfaceBitmap_ || !surfaceBits_) {
    surfaceBitmap_.reset();
    surfaceDc_.reset();
    surfaceBits_ = nullptr;
    surfaceSize_ = SIZE{0, 0};
    return;
  }
  surfaceOldBitmap_ = ::SelectObject(surfaceDc_.get(), surfaceBitmap_.get());
  surfaceSize_ = SIZE{width, height};
  std::memset(surfaceBits_, 0, static_cast<size_t>(width) * height * 4);
  dirty_ = RECT{0, 0, width, height};
}

void Window::Render() {
  paintPosted_ = false;
  if (!hwnd_) return;
  SIZE size = GetClientSize();
  if (size.cx <= 0 || size.cy <= 0) return;
  inRender_ = true;
  EnsureSurface(size.cx, size.cy);
  if (arrangeNeeded_ && root_) {
    arrangeNeeded_ = false;
    root_->SetPos(RECT{0, 0, size.cx, size.cy});
  }
  keyboard_->BeforePaint();
  inRender_ = false;
  RECT client = {0, 0, size.cx, size.cy};
  RECT dirty;
  if (!surfaceBits_ || !::IntersectRect(&dirty, &dirty_, &client)) {
    dirty_ = RECT{0, 0, 0, 0};
    return;
  }
  dirty_ = RECT{0, 0, 0, 0};
  {
    // GDI+ draws straight into the rows of the DIB section; only the dirty
    // rectangle is cleared and painted. The rows are cleared by hand: a
    // transparent fill through GDI+ took milliseconds of the first frame.
    for (LONG y = dirty.top; y < dirty.bottom; ++y) {
      std::memset(static_cast<BYTE*>(surfaceBits_) + (static_cast<size_t>(y) * size.cx + dirty.left) * 4, 0,
                  static_cast<size_t>(dirty.right - dirty.left) * 4);
    }
    Gdiplus::Bitmap canvas(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(surfaceBits_));
    Gdiplus::Graphics graphics(&canvas);
    Gdiplus::Rect area(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    graphics.SetClip(area);
    ScopedPixelTarget direct(graphics, PixelRows{static_cast<BYTE*>(surfaceBits_), size.cx, size.cy, size.cx * 4},
                             POINT{0, 0}, dirty);
    ApplyQualitySettings(graphics);
    inRender_ = true;
    if (root_ && !contentHidden_) {
      root_->Paint(graphics, dirty);
      keyboard_->PaintRing(graphics);
    }
    inRender_ = false;
  }
  ::GdiFlush();
  if (layered_) {
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof info;
    info.psize = &size;
    info.hdcSrc = surfaceDc_.get();
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = &dirty;
    // Only the dirty rectangle travels where the system can take it (Vista
    // on); the whole frame otherwise.
    using UpdateIndirectFn = BOOL(WINAPI*)(HWND, const UPDATELAYEREDWINDOWINFO*);
    auto updateIndirect = nbase::GetSystemFunction<UpdateIndirectFn>(L"user32.dll", "UpdateLayeredWindowIndirect");
    if (!updateIndirect || !updateIndirect(hwnd_, &info)) {
      ::UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, surfaceDc_.get(), &source, 0, &blend, ULW_ALPHA);
    }
  } else {
    ::InvalidateRect(hwnd_, &dirty, FALSE);
  }
}

bool Window::CopyFrame(std::vector<DWORD>* pixels, SIZE* size) const {
  if (!surfaceBits_) return false;
  *size = surfaceSize_;
  const DWORD* bits = static_cast<const DWORD*>(surfaceBits_);
  pixels->assign(bits, bits + static_cast<size_t>(surfaceSize_.cx) * surfaceSize_.cy);
  return true;
}

// ---- Mouse ---------------------------------------------------------------------------------

void Window::SetHot(Control* control, POINT pt) {
  if (control == hot_) return;
  EventArgs args;
  args.ptMouse = pt;
  if (hot_) {
    args.Type = kEventMouseLeave;
    args.pSender = hot_;
    Control* old = hot_;
    hot_ = nullptr;
    if (!pushed_ || pushed_ == old) old->HandleEvent(args);
  }
  hot_ = control;
  if (hot_ && (!pushed_ || pushed_ == hot_)) {
    args.Type = kEventMouseEnter;
    args.pSender = hot_;
    hot_->HandleEvent(args);
  }
  UpdateToolTip(hot_);
}

void Window::OnMouseMove(POINT pt) {
  Control* hit = root_ && !contentHidden_ ? root_->FindControlAt(pt) : nullptr;
  if (restingSinceShown_) {
    POINT screen = pt;
    ::ClientToScreen(hwnd_, &screen);
    restingSinceShown_ = screen.x == pointerWhenShown_.x && screen.y == pointerWhenShown_.y;
  }
  // A window that appears under a resting pointer gets a mouse move for it;
  // the leave is asked for from the pointer's first own move on, which is
  // seen here unless the pointer jumps out of the window in one step.
  if (!restingSinceShown_) TrackMouseLeave(hit && hit->ShowsHover());
  SetHot(hit, pt);
}

void Window::TrackMouseLeave(bool wanted) {
  // Wine answers a leave request by reading the pointer every hover time
  // (400 ms) for as long as the request lasts, so a pointer resting on the
  // window would keep the thread waking. A control that shows no hover
  // loses nothing when the leave goes unnoticed: the next mouse move makes
  // another control hot, as it would have anyway.
  if (wanted == trackingMouse_) return;
  TRACKMOUSEEVENT track = {sizeof track, static_cast<DWORD>(wanted ? TME_LEAVE : TME_LEAVE | TME_CANCEL), hwnd_, 0};
  if (::TrackMouseEvent(&track)) trackingMouse_ = wanted;
}

void Window::OnMouseLeave() {
  trackingMouse_ = false;
  if (!pushed_) SetHot(nullptr, POINT{-1, -1});
}

void Window::OnButtonDown(POINT pt) {
  Control* hit = root_ && !contentHidden_ ? root_->FindControlAt(pt) : nullptr;
  SetHot(hit, pt);
  if (!hit || !hit->IsEnabled()) return;
  keyboard_->OnPointerPress(hit);
  pushed_ = hit;
  ::SetCapture(hwnd_);
  EventArgs args;
  args.Type = kEventMouseButtonDown;
  args.pSender = hit;
  args.ptMouse = pt;
  hit->HandleEvent(args);
}

void Window::OnButtonUp(POINT pt) {
  Control* pushed = pushed_;
  if (!pushed) return;
  pushed_ = nullptr;
  if (::GetCapture() == hwnd_) ::ReleaseCapture();
  EventArgs args;
  args.Type = kEventMouseButtonUp;
  args.pSender = pushed;
  args.ptMouse = pt;
  pushed->HandleEvent(args);
  Control* hit = root_ && !contentHidden_ ? root_->FindControlAt(pt) : nullptr;
  SetHot(hit, pt);
  if (hit != pushed || !pushed->IsClickable() || !pushed->IsEnabled()) return;
  ActivateControl(pushed, pt);
}

void Window::ActivateControl(Control* control, POINT pt) {
  // Handlers may close or destroy the window, or remove the control.
  std::weak_ptr<bool> windowAlive = alive_.GetWeak();
  std::weak_ptr<bool> controlAlive = control->GetWeakFlag();
  control->Activate();
  if (windowAlive.expired() || controlAlive.expired()) return;
  EventArgs click;
  click.Type = kEventClick;
  click.pSender = control;
  click.ptMouse = pt;
  OnRootClick(&click);
}

void Window::ForgetControl(Control* control) {
  keyboard_->Forget(control);
  if (hot_ == control) {
    hot_ = nullptr;
    UpdateToolTip(nullptr);
  }
  if (pushed_ == control) {
    pushed_ = nullptr;
    if (hwnd_ && ::GetCapture() == hwnd_) ::ReleaseCapture();
  }
  animating_.erase(std::remove(animating_.begin(), animating_.end(), control), animating_.end());
}

void Window::PictureReplaced(const std::wstring& file) {
  if (HoldsLargeImage(file, skinPath_)) ReleaseUnpaintedImages();
}

void Window::ReleaseUnpaintedImages() {
  if (root_) ReleaseImagesExcept(PaintedImageFiles(*root_), skinPath_);
}

void Window::StartAnimation(Control* control) {
  if (!hwnd_) return;
  if (std::find(animating_.begin(), animating_.end(), control) == animating_.end()) animating_.push_back(control);
  ::SetTimer(hwnd_, kAnimationTimer, kAnimationStepMs, nullptr);
}

void Window::UpdateToolTip(Control* control) {
  std::wstring text = control ? control->GetToolTipText() : std::wstring();
  if (text == toolTipText_) return;
  toolTipText_ = text;
  if (!toolTip_ && !text.empty()) {
    EnsureCommonControls();
    toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (!toolTip_) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, 600);
  }
  if (!toolTip_) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = const_cast<wchar_t*>(toolTipText_.c_str());
  ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(toolTip_, TTM_ACTIVATE, toolTipText_.empty() ? FALSE : TRUE, 0);
}

// ---- WindowImplBase --------------------------------------------------------------------------

namespace {

// Has the pictures the next paint of `root` draws decoded ahead of it.
void PrefetchPaintedImages(const Control& root, const std::wstring& skinPath) {
  PrefetchImages(PaintedImageFiles(root), skinPath);
}

}  // namespace

WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() { InvalidateWeakCallbacks(); }

void WindowImplBase::ReadSkin() {
  std::wstring folder = GetSkinFolder();
  std::wstring skinDir = GlobalManager::GetThemeDir() + folder;
  if (!skinDir.empty() && skinDir.back() != L'\\') skinDir += L'\\';
  skinFile_ = skinDir + GetSkinFile();
  SetSkinPath(skinDir);
  skin_ = std::make_unique<SkinDocument>();
  skinRead_ = SkinBuilder::BuildFromFile(skinFile_, skin_.get()) && skin_->root;
}

void WindowImplBase::OnBeforeCreate() {
  ReadSkin();
  if (skinRead_) PrefetchPaintedImages(*skin_->root, GetSkinPath());
}

bool WindowImplBase::OnCreate() {
  if (!skin_) ReadSkin();
  std::unique_ptr<SkinDocument> skin = std::move(skin_);
  if (!skinRead_) {
    GlobalManager::ShowMessageBox(nbase::FormatString(L"Failed to load xml file %s", skinFile_.c_str()), L"Duilib");
    return false;
  }
  SkinDocument& document = *skin;
  for (const auto& [name, value] : document.windowAttributes) {
    if (!SetAttribute(name, value)) {
      GlobalManager::Report(L"<Window> unknown attribute or bad value: " + name + L"=\"" + value + L"\"");
    }
  }
  AttachRoot(std::move(document.root));
  InitWindow();
  // The set-up may have changed pictures; those no longer shown are dropped
  // from the queue.
  PrefetchFirstFrame();
  return true;
}

void WindowImplBase::PrefetchFirstFrame() {
  if (Control* root = GetRoot()) PrefetchPaintedImages(*root, GetSkinPath());
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return Window::HandleMessage(message, wParam, lParam);
}

void WindowImplBase::OnRootClick(EventArgs* args) {
  const std::wstring& name = args->pSender->GetName();
  if (name == L"closebtn") Close(IDOK);
  else if (name == L"minbtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"maxbtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == L"restorebtn") ::SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

}  // namespace ui
