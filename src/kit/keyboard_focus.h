// Keyboard operation of a skinned window: which control has the keyboard
// focus, the Tab order, the focus ring, and the keys that activate controls.
// A key never has a path of its own into a control: Space, Enter and Esc end
// in Window::ActivateControl, the same call a completed mouse click makes.
// Owned by its window; everything runs on the window's thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Gdiplus {
class Graphics;
}

namespace ui {

class Control;
class Window;

// Whether `control` can take the keyboard focus: it raises clicks, takes the
// mouse, has an area, and it and every box above it are shown and enabled.
bool IsFocusable(const Control& control);

// The focusable controls of the tree under `root`, in skin order (depth
// first, children in the order the skin lists them).
std::vector<Control*> FocusOrder(Control* root);

class FocusManager {
 public:
  explicit FocusManager(Window* window);
  FocusManager(const FocusManager&) = delete;
  FocusManager& operator=(const FocusManager&) = delete;

  // The control with the keyboard focus while it can still take it; null
  // when none has it, or when it was hidden or disabled since.
  Control* GetFocus() const;
  // Moves the focus to `control` (null: none). A move by the keyboard turns
  // the focus ring on; it then stays on, as with Windows' keyboard cues.
  void SetFocus(Control* control, bool byKeyboard);
  // The next (or previous) control of the Tab order, wrapping at the ends;
  // false when the window has no focusable control.
  bool MoveFocus(bool backwards);
  // What Enter activates when no control has the focus: the first focusable
  // control marked default; null when none is shown.
  Control* GetDefaultControl() const;
  // The control named by the window's "cancel" attribute, which Esc
  // activates; empty: Esc does nothing.
  void SetCancelName(const std::wstring& name) { cancelName_ = name; }
  const std::wstring& GetCancelName() const { return cancelName_; }
  bool IsRingShown() const { return ringShown_; }

  // ---- Used by the window ----------------------------------------------------------
  // Keys and focus changes. True when the message is consumed (*result is
  // the answer); focus changes are watched, never consumed.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A mouse button went down on `control`: a focusable control takes the
  // focus, as buttons do in Windows; the ring stays as it is.
  void OnPointerPress(Control* control);
  // `control` is hidden or going away.
  void Forget(Control* control);
  // Before a frame is painted: marks where the ring was and where it goes.
  void BeforePaint();
  // After the controls are painted: draws the ring over them.
  void PaintRing(Gdiplus::Graphics& graphics) const;

 private:
  // Where the ring is drawn now; empty when it is not shown.
  RECT CurrentRing() const;
  // Repaints the ring's old and new place.
  void Refresh();
  // Releases a Space press: restores the pressed look and, when `activate`,
  // activates the control.
  void ReleaseSpace(bool activate);
  bool OnKeyDown(WPARAM key, LPARAM flags);
  bool OnKeyUp(WPARAM key);

  Window* window_;
  Control* focus_ = nullptr;
  Control* spacePressed_ = nullptr;  // held down by Space, activated on release
  bool ringShown_ = false;
  std::wstring cancelName_;
  RECT paintedRing_ = {0, 0, 0, 0};
};

}  // namespace ui
