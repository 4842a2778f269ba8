// Skinned top-level windows. A Window owns its control tree, paints it with
// GDI+ into a premultiplied 32-bit image pushed with UpdateLayeredWindow
// (or blitted, for windows that are not layered), routes the mouse to the
// controls, and gives the familiar window operations. WindowImplBase loads
// the tree from a skin file and gives derived windows their hooks.
//
// Ownership: create window objects with `new`. Once Create() has succeeded
// the toolkit owns the object and deletes it after the window is destroyed
// (OnFinalMessage). When Create() fails the object stays the caller's.
// Everything runs on the thread that created the window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/scoped_handle.h"
#include "kit/control.h"
#include "kit/frame_surface.h"

namespace ui {

class Box;
class FocusManager;
struct SkinDocument;

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND GetHWND() const { return hwnd_; }

  // Creates the window. A layered window gets per-pixel alpha; its native
  // caption and frame are removed (the skin draws them). An empty `rect`
  // takes the initial size (SetInitSize, or the skin's "size"). Null on failure.
  HWND Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle,
              bool layered = true, const RECT& rect = {0, 0, 0, 0});

  // Places the window in the middle of the work area of the nearest monitor,
  // kept inside that work area.
  void CenterWindow();
  // ShowWindow with `command` (SW_SHOWNORMAL, SW_HIDE, ...).
  void ShowWindow(int command = SW_SHOWNORMAL);
  // Disables `owner`, shows this window and gives it the focus. However this
  // window closes, the owner is enabled again and focused.
  void ShowModalFake(HWND owner);
  bool IsFakeModal() const { return fakeModalOwner_ != nullptr; }
  // A close request: the window's content disappears at once, and WM_CLOSE
  // (wParam = result) reaches the window 300 ms later (at once before
  // Vista). Further requests while one is pending are ignored.
  void Close(UINT result = IDOK);
  bool IsClosing() const { return closePending_; }

  // Size before creation, in device pixels (not scaled).
  void SetInitSize(int cx, int cy);
  // Resizes, keeping the top-left corner, in device pixels.
  void Resize(int cx, int cy);
  // Big and small icon from the executable's icon resource `resourceId`.
  void SetIcon(UINT resourceId);
  // Has those icons loaded on the toolkit's picture thread while the window
  // is made, where the process has more than one processor: SetIcon with
  // the same id then takes them. Call before Create.
  void LoadIconAhead(UINT resourceId);
  // The drag area: `caption` is left, top, right insets and the height of
  // the band measured from the top, in device pixels.
  void SetCaptionRect(const RECT& caption) { caption_ = caption; }
  // The smallest size the user can drag the window to, in device pixels
  // (0 keeps the system's limit).
  void SetMinInfo(int cx, int cy) { minInfo_ = SIZE{cx, cy}; }
  SIZE GetMinInfo() const { return minInfo_; }
  RECT GetCaptionRect() const { return caption_; }
  SIZE GetClientSize() const;
  // The folder (ending with a backslash) searched first for the skin's pictures.
  const std::wstring& GetSkinPath() const { return skinPath_; }
  void SetSkinPath(const std::wstring& path) { skinPath_ = path; }

  // The root of the control tree; null before the skin is attached.
  Control* GetRoot() const { return root_.get(); }
  // Takes ownership of `root` and lays it out in the client area.
  void AttachRoot(std::unique_ptr<Control> root);
  // Exact, case-sensitive search by name; null when absent.
  Control* FindControl(const std::wstring& name) const;
  // Typed search: null when absent or of another kind.
  template <typename T>
  T* FindControl(const std::wstring& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  // Registers a handler for clicks bubbling up to the root: it receives every
  // click in the window with the clicked control as pSender.
  bool AttachBubbledClick(EventCallback callback);
  // Runs a completed click on `control` (at `pt`): its Activate, then the
  // window's own reaction. Mouse, keyboard and screen readers all end here.
  void ActivateControl(Control* control, POINT pt);
  // The keyboard focus, Tab order and focus ring (kit/keyboard_focus.h).
  FocusManager* GetFocusManager() const { return keyboard_.get(); }

  // Applies a skin attribute of the <Window> element; false when unknown.
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);

  // ---- Used by the controls ------------------------------------------------------
  void Invalidate(const RECT& rect);
  void NeedArrange();
  // Runs fade steps on a timer while at least one control fades.
  void StartAnimation(Control* control);
  // A control is going away: forget it as hot, pushed or animated.
  void ForgetControl(Control* control);
  // A control no longer shows picture `file`: when that is a large one, the
  // large pictures nothing paints now are given back.
  void PictureReplaced(const std::wstring& file);
  // Paints the dirty area now (normally done on a posted message).
  void PaintNow();
  // The last frame, as premultiplied ARGB rows top-down; for tests.
  bool CopyFrame(std::vector<DWORD>* pixels, SIZE* size) const;

 protected:
  virtual std::wstring GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  // Called by Create once the window class is registered, right before the
  // native window is made.
  virtual void OnBeforeCreate() {}
  // Called from WM_CREATE; false makes creation fail.
  virtual bool OnCreate() { return true; }
  // Every message of the window; call the base for the default handling.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY; the default deletes the object.
  virtual void OnFinalMessage(HWND hwnd);
  // The toolkit's own reaction to a click that reached the root.
  virtual void OnRootClick(EventArgs* args) {}

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool RegisterWindowClass();
  void Layout();
  void Render();
  void EnsureSurface(int width, int height);
  // Gives back the large pictures the next paint does not draw.
  void ReleaseUnpaintedImages();
  void OnMouseMove(POINT pt);
  // Asks for WM_MOUSELEAVE while `wanted` (a control that shows hover is
  // hot), and cancels the request otherwise.
  void TrackMouseLeave(bool wanted);
  void OnMouseLeave();
  void OnButtonDown(POINT pt);
  void OnButtonUp(POINT pt);
  void SetHot(Control* control, POINT pt);
  void UpdateToolTip(Control* control);
  void RestoreOwner();
  // Leaves the window in place but shows and hits nothing (a pending close).
  void HideContent();
  LRESULT OnNcHitTest(LPARAM lParam);
  // Debug builds check that the window is used on the thread that owns it.
  void CheckOwnerThread() const;

  HWND hwnd_ = nullptr;
  std::wstring skinPath_;
  bool layered_ = false;
  SIZE initSize_ = {0, 0};
  RECT caption_ = {0, 0, 0, 0};
  SIZE minInfo_ = {0, 0};
  std::unique_ptr<Control> root_;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  bool trackingMouse_ = false;
  // The pointer has not moved since the window was shown (at that point).
  bool restingSinceShown_ = false;
  POINT pointerWhenShown_ = {0, 0};
  std::vector<Control*> animating_;
  RECT dirty_ = {0, 0, 0, 0};
  bool paintPosted_ = false;
  bool arrangeNeeded_ = true;
  bool closePending_ = false;
  bool contentHidden_ = false;
  HWND fakeModalOwner_ = nullptr;
  HWND toolTip_ = nullptr;  // destroyed with the window (it is owned by it)
  UINT closeResult_ = IDOK;
  bool creating_ = false;
  bool sizeAsked_ = false;  // SetInitSize during creation
  bool createRectGiven_ = false;
  bool inRender_ = false;
  nbase::ScopedIcon bigIcon_, smallIcon_;
  struct IconsAhead;
  std::shared_ptr<IconsAhead> iconsAhead_;  // filled by the picture thread
  std::unique_ptr<FocusManager> keyboard_;
  std::wstring toolTipText_;
  FrameSurface surface_;  // the last frame
  nbase::WeakCallbackFlag alive_;  // dispatch checks it after every handler
};

// A window built from a skin file: theme folder + GetSkinFolder() + "\" +
// GetSkinFile(). Creation loads the skin, attaches the controls, calls
// InitWindow(), then binds the toolkit's own reactions to clicks on
// "closebtn" (Close(IDOK)), "minbtn", "maxbtn" and "restorebtn". A skin that
// cannot be loaded shows "Failed to load xml file <path>" in a message box
// titled "Duilib" and creation fails.
class WindowImplBase : public Window, public nbase::SupportWeakCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

 protected:
  virtual std::wstring GetSkinFolder() = 0;
  virtual std::wstring GetSkinFile() = 0;
  // Called once, after the controls exist and before the window is shown.
  virtual void InitWindow() {}

  // Reads the skin before the native window exists: the first frame's
  // pictures are then decoded while the system makes the window.
  void OnBeforeCreate() override;
  bool OnCreate() override;
  // Has the pictures of the first frame decoded while the window is set up.
  void PrefetchFirstFrame();
  // Whether the skin has been read (from OnBeforeCreate on) and can build
  // the window; creation fails without it.
  bool HasSkin() const { return skinRead_; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnRootClick(EventArgs* args) override;

 private:
  void ReadSkin();

  bool ownClicksBound_ = false;
  std::wstring skinFile_;
  std::unique_ptr<SkinDocument> skin_;  // read ahead; null once attached
  bool skinRead_ = false;
};

}  // namespace ui
