// The skinned window itself (kit/window.h): creation, message dispatch and
// the window operations (show, close, size, icons, skin attributes).
// Painting and the frame are in window_paint.cpp, the mouse and tooltips in
// window_mouse.cpp, WindowImplBase in window_impl_base.cpp.
#include "kit/window.h"

#include <cassert>

#include "base/os_version.h"
#include "kit/accessible.h"
#include "kit/box.h"
#include "kit/keyboard_focus.h"
#include "kit/resources.h"
#include "kit/window_parts.h"

namespace ui {

using namespace window_parts;

namespace {

// An unreadable version counts as older than Vista (major version 6), which sends Close down its
// plain path without the delay.
bool IsVistaOrLater() {
  DWORD major, minor;
  return nbase::GetWindowsVersion(&major, &minor) && major >= 6;
}

// The halves are signed: with the mouse captured, or on a monitor left of the primary one,
// coordinates go below zero. A low word of 0xFFFF has to become -1, not 65535.
POINT PointFromLParam(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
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
}

// Also true when an earlier window has registered the class with this procedure; registering the
// same name twice in one module would fail.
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

// A second call returns the existing window. On failure the result is null and the object still
// belongs to the caller. WM_CREATE runs inside CreateWindowExW, so everything it relies on, such
// as layered_ and the result of OnBeforeCreate, has to be set before that call.
HWND Window::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, bool layered, const RECT& rect) {
  if (hwnd_) return hwnd_;
  if (!RegisterWindowClass()) return nullptr;
  OnBeforeCreate();
  layered_ = layered;
  if (layered) exStyle |= WS_EX_LAYERED;
  // An empty rectangle means that the caller leaves the size open. With {0,0,0,0} and an initSize_
  // of 600 by 400 the window is created as {0,0,600,400}; with {10,10,310,210} it gets 300 by 200
  // at (10,10).
  createRectGiven_ = rect.right > rect.left && rect.bottom > rect.top;
  RECT r = rect;
  if (!createRectGiven_ && initSize_.cx > 0 && initSize_.cy > 0) r = RECT{0, 0, initSize_.cx, initSize_.cy};
  // While this is set, SetInitSize just records the size, and WM_NCDESTROY does not call
  // OnFinalMessage, which by default would delete the object under its creator.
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
  // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE has stored the pointer,
  // and others after it has been cleared.
  if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  // This is the last message of a window. The handler still sees a valid hwnd_, then the link is
  // cut in both directions, and OnFinalMessage comes last because it may delete the object; after
  // it only the local result is used.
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

// Since the default deletes the object, a window that uses it must have been created with new, and
// nobody may touch the pointer once the window is destroyed.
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
        if (size.cx != surface_.size().cx || size.cy != surface_.size().cy) {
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
      if (!layered_ && surface_.dc()) {
        ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                 ps.rcPaint.bottom - ps.rcPaint.top, surface_.dc(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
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

// HTCAPTION lets the system drag the window by the skin's caption band. Clickable controls inside
// the band stay HTCLIENT so that they get their mouse messages.
LRESULT Window::OnNcHitTest(LPARAM lParam) {
  POINT pt = PointFromLParam(lParam);
  ::ScreenToClient(hwnd_, &pt);
  SIZE size = GetClientSize();
  // In caption_, left, top and right are insets but bottom is the height of the band. With
  // {10,5,40,30} and a client width of 600 the band is {10,5,560,35}; a height of 0 means no band.
  RECT band = {caption_.left, caption_.top, size.cx - caption_.right, caption_.top + caption_.bottom};
  if (caption_.bottom > 0 && ::PtInRect(&band, pt)) {
    Control* hit = root_ && !contentHidden_ ? root_->FindControlAt(pt) : nullptr;
    if (!hit || !hit->IsClickable()) return HTCAPTION;
  }
  return HTCLIENT;
}

// Before the window exists any thread passes. The check is an assert, so it vanishes in builds
// that define NDEBUG.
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
  // The upper limit is applied first and the left edge last. On a work area from 0 to 1920, a
  // width of 600 gives x = 660. A width of 2000 gives -40, then -80, then 0, so an oversized
  // window keeps its top left corner visible.
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::ShowWindow(int command) {
  if (!hwnd_) return;
  if (command != SW_HIDE) PaintNow();  // the first frame is ready when it appears
  ::ShowWindow(hwnd_, command);
}

// Runs no message loop and returns right after showing; the modal effect comes from the disabled
// owner alone, which RestoreOwner enables again.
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
  // Cleared before the calls below, which can send messages that lead back here. It also makes the
  // later calls from WM_CLOSE and WM_DESTROY do nothing after Close has restored the owner.
  fakeModalOwner_ = nullptr;
  if (!::IsWindow(owner)) return;
  ::EnableWindow(owner, TRUE);
  ::SetForegroundWindow(owner);
  ::SetFocus(owner);
}

// Closing is asynchronous: the window still exists when this returns. The first call decides the
// result, which travels as wParam of WM_CLOSE; later calls are ignored. From Vista on the window
// is emptied at once and destroyed after kCloseDelayMs.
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
  // From here on hit tests find no control and Render leaves out the tree. The hot and pushed
  // controls are dropped without a leave or button-up event.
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
    // Drawn at once rather than through the message Invalidate may have posted. When that message
    // arrives, dirty_ is normally empty and its Render stops early.
    Render();
  } else {
    // An empty region hides a window that has no per-pixel alpha.
    ::SetWindowRgn(hwnd_, ::CreateRectRgn(0, 0, 0, 0), TRUE);
  }
}

void Window::SetInitSize(int cx, int cy) {
  // Sizes that are not positive leave the previous one in place. Before creation the size is just
  // stored for Create; on a finished window it takes effect immediately.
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
  // These pointers lead into the old tree, which the assignment to root_ destroys, so they are
  // cleared before it.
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

// Needs an attached root. The callback lives with that root, so a later AttachRoot with another
// tree drops it.
bool Window::AttachBubbledClick(EventCallback callback) {
  if (!root_) return false;
  root_->AttachBubbledEvent(kEventClick, std::move(callback));
  return true;
}

bool Window::SetAttribute(const std::wstring& name, const std::wstring& value) {
  // Lengths follow the control attributes' rules (skin units, scaled).
  if (name == L"size") {
    // A throwaway control does the parsing, so "600,400" is split at the comma and each half goes
    // through the same code as a width or height attribute. Text without a comma is refused.
    Control probe;
    if (!probe.SetAttribute(L"width", value.substr(0, value.find(L','))) ||
        value.find(L',') == std::wstring::npos || !probe.SetAttribute(L"height", value.substr(value.find(L',') + 1)))
      return false;
    // A size that is already set, for instance by SetInitSize before creation, wins over the skin;
    // the attribute still counts as valid.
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

}  // namespace ui
