// The mouse on a skinned window (kit/window.h): the hot and pushed
// controls, leave tracking, completed clicks, and the tooltip of the control
// under the pointer.
#include "kit/window.h"

#include <commctrl.h>

#include <algorithm>

#include "kit/keyboard_focus.h"
#include "kit/resources.h"

namespace ui {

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

}  // namespace ui
