#include "kit/keyboard_focus.h"

#include <algorithm>

#include "kit/accessible.h"
#include "kit/box.h"
#include "kit/dpi.h"
#include "kit/render.h"
#include "kit/window.h"

namespace ui {
namespace {

// Posted when the focused control went away, so that screen readers hear of
// it outside the hiding or destruction that caused it. Next to the kit's
// other messages (WM_APP + 0x101, 0x102).
constexpr UINT kFocusGoneMessage = WM_APP + 0x103;

constexpr DWORD kRingColor = 0xFF111827;  // dark line, visible on light pages
constexpr DWORD kHaloColor = 0xFFFFFFFF;  // light line inside it, visible on dark bands

void CollectFocusable(Control* control, std::vector<Control*>* out) {
  if (!control || !control->IsVisible()) return;
  if (IsFocusable(*control)) out->push_back(control);
  if (auto* box = dynamic_cast<Box*>(control)) {
    for (size_t i = 0; i < box->GetCount(); ++i) CollectFocusable(box->GetItemAt(i), out);
  }
}

// Widths of the ring's two lines, in device pixels.
int RingLine() { return DpiManager::ScaleInt(2); }
int RingHalo() { return DpiManager::ScaleInt(1); }

POINT Centre(const Control& control) {
  RECT pos = control.GetPos();
  return POINT{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
}

}  // namespace

bool IsFocusable(const Control& control) {
  if (!control.IsClickable() || !control.IsMouseEnabled()) return false;
  RECT pos = control.GetPos();
  if (pos.right <= pos.left || pos.bottom <= pos.top) return false;
  for (const Control* c = &control; c; c = c->GetParent()) {
    if (!c->IsVisible() || !c->IsEnabled()) return false;
  }
  return true;
}

std::vector<Control*> FocusOrder(Control* root) {
  std::vector<Control*> order;
  CollectFocusable(root, &order);
  return order;
}

FocusManager::FocusManager(Window* window) : window_(window) {}

Control* FocusManager::GetFocus() const { return focus_ && IsFocusable(*focus_) ? focus_ : nullptr; }

void FocusManager::SetFocus(Control* control, bool byKeyboard) {
  if (control && !IsFocusable(*control)) return;
  if (byKeyboard) ringShown_ = true;
  if (control != focus_) {
    if (spacePressed_) ReleaseSpace(false);
    focus_ = control;
    HWND hwnd = window_->GetHWND();
    if (focus_ && hwnd && ::GetFocus() == hwnd) NotifyAccessibleEvent(EVENT_OBJECT_FOCUS, *focus_);
  }
  Refresh();
}

bool FocusManager::MoveFocus(bool backwards) {
  std::vector<Control*> order = FocusOrder(window_->GetRoot());
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), GetFocus());
  size_t next;
  if (it == order.end()) {
    next = backwards ? order.size() - 1 : 0;
  } else {
    size_t index = static_cast<size_t>(it - order.begin());
    next = backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
  }
  SetFocus(order[next], true);
  return true;
}

Control* FocusManager::GetDefaultControl() const {
  for (Control* control : FocusOrder(window_->GetRoot())) {
    if (control->IsDefault()) return control;
  }
  return nullptr;
}

bool FocusManager::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_KEYDOWN:
      if (!OnKeyDown(wParam, lParam)) return false;
      *result = 0;  // the window may be gone: nothing of it is touched any more
      return true;
    case WM_KEYUP:
      if (!OnKeyUp(wParam)) return false;
      *result = 0;
      return true;
    case WM_SETFOCUS:
      Refresh();
      if (Control* focus = GetFocus()) NotifyAccessibleEvent(EVENT_OBJECT_FOCUS, *focus);
      return false;
    case WM_KILLFOCUS:
      ReleaseSpace(false);
      Refresh();
      return false;
    case kFocusGoneMessage: {
      // The window itself has the focus now, as a screen reader should say.
      HWND hwnd = window_->GetHWND();
      if (!GetFocus() && hwnd && ::GetFocus() == hwnd)
        ::NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, CHILDID_SELF);
      *result = 0;
      return true;
    }
    default:
      return false;
  }
}

bool FocusManager::OnKeyDown(WPARAM key, LPARAM flags) {
  // A key held down repeats; only Tab walks on with it.
  bool repeat = (flags & (1 << 30)) != 0;
  if (key != VK_TAB && key != VK_SPACE && key != VK_RETURN && key != VK_ESCAPE) return false;
  if (window_->IsClosing()) return true;
  if (key == VK_TAB) {
    MoveFocus(::GetKeyState(VK_SHIFT) < 0);
    return true;
  }
  if (repeat) return true;
  ringShown_ = true;
  Refresh();
  if (key == VK_SPACE) {
    // Space acts on release, as a mouse button does: pressed look first.
    Control* focus = GetFocus();
    if (focus && !spacePressed_) {
      spacePressed_ = focus;
      EventArgs down;
      down.Type = kEventMouseButtonDown;
      down.pSender = focus;
      down.ptMouse = Centre(*focus);
      focus->HandleEvent(down);
    }
    return true;
  }
  Control* target = nullptr;
  if (key == VK_RETURN) {
    target = GetFocus();
    if (!target) target = GetDefaultControl();
  } else if (!cancelName_.empty()) {
    Control* cancel = window_->FindControl(cancelName_);
    if (cancel && IsFocusable(*cancel)) target = cancel;
  }
  if (spacePressed_) ReleaseSpace(false);
  if (target) window_->ActivateControl(target, Centre(*target));
  return true;
}

bool FocusManager::OnKeyUp(WPARAM key) {
  if (key != VK_SPACE) return false;
  ReleaseSpace(true);
  return true;
}

void FocusManager::ReleaseSpace(bool activate) {
  Control* pressed = spacePressed_;
  spacePressed_ = nullptr;
  if (!pressed) return;
  EventArgs up;
  up.Type = kEventMouseButtonUp;
  up.pSender = pressed;
  up.ptMouse = POINT{-1, -1};  // released away from the pointer: normal look
  pressed->HandleEvent(up);
  if (activate && pressed == GetFocus() && !window_->IsClosing()) window_->ActivateControl(pressed, Centre(*pressed));
}

void FocusManager::OnPointerPress(Control* control) {
  if (control && IsFocusable(*control)) SetFocus(control, false);
}

void FocusManager::Forget(Control* control) {
  // No repaint and no event from here: this runs while controls are hidden
  // or destroyed. Hiding arranges and repaints, and the next frame drops the
  // ring. A focused control inside a hidden box goes as well.
  if (spacePressed_ == control) spacePressed_ = nullptr;
  bool inside = false;
  for (const Control* c = focus_; c && !inside; c = c->GetParent()) inside = c == control;
  if (!inside) return;
  focus_ = nullptr;
  if (HWND hwnd = window_->GetHWND()) ::PostMessageW(hwnd, kFocusGoneMessage, 0, 0);
}

RECT FocusManager::CurrentRing() const {
  RECT ring = {0, 0, 0, 0};
  HWND hwnd = window_->GetHWND();
  Control* focus = GetFocus();
  if (!ringShown_ || !focus || !hwnd || ::GetFocus() != hwnd || window_->IsClosing()) return ring;
  ring = focus->GetPos();
  int outset = RingLine() + RingHalo();
  ::InflateRect(&ring, outset, outset);
  return ring;
}

void FocusManager::Refresh() {
  window_->Invalidate(paintedRing_);
  window_->Invalidate(CurrentRing());
}

void FocusManager::BeforePaint() {
  RECT now = CurrentRing();
  if (!::EqualRect(&now, &paintedRing_)) {
    window_->Invalidate(paintedRing_);
    window_->Invalidate(now);
  }
  paintedRing_ = now;
}

void FocusManager::PaintRing(Gdiplus::Graphics& graphics) const {
  RECT ring = CurrentRing();
  if (::IsRectEmpty(&ring)) return;
  // Two lines around the control, outside its area: a light one against it
  // and a dark one outside, so the ring shows on light and dark skins alike.
  int line = RingLine(), halo = RingHalo();
  auto frame = [&graphics](const RECT& outer, int width, DWORD argb) {
    Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
    path.AddRectangle(Gdiplus::Rect(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top));
    path.AddRectangle(Gdiplus::Rect(outer.left + width, outer.top + width, outer.right - outer.left - 2 * width,
                                    outer.bottom - outer.top - 2 * width));
    Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
    graphics.FillPath(&brush, &path);
  };
  Gdiplus::GraphicsState state = graphics.Save();
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);  // whole pixels: crisp lines
  frame(ring, line, kRingColor);
  RECT inner = ring;
  ::InflateRect(&inner, -line, -line);
  frame(inner, halo, kHaloColor);
  graphics.Restore(state);
}

}  // namespace ui
