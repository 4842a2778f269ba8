// The base control of the toolkit: geometry, background, visibility (with an
// optional fade), tooltip, events, and the attribute table the skin parser
// drives. Controls are windowless: their window paints and hit-tests them.
// Everything here runs on the thread that owns the window.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/callback.h"

namespace Gdiplus {
class Graphics;
}

namespace ui {

class Box;
class Control;
class Window;

enum EventType {
  kEventNone,
  kEventClick,       // raised by clickable controls; bubbles to the root
  kEventSelect,      // a check box became selected
  kEventUnSelect,    // a check box became unselected
  kEventMouseEnter,  // the rest are delivered by the window to one control
  kEventMouseLeave,
  kEventMouseButtonDown,
  kEventMouseButtonUp,
};

struct EventArgs {
  EventType Type = kEventNone;
  Control* pSender = nullptr;  // the control that raised the event
  POINT ptMouse = {0, 0};      // client coordinates, for mouse events
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Every attached handler runs; the result is kept for the familiar handler
// form and does not stop later handlers.
using EventCallback = std::function<bool(EventArgs*)>;

enum class HorAlign { kLeft, kCenter, kRight };
enum class VerAlign { kTop, kCenter, kBottom };

// Lengths given to the setters are device pixels. Skins give 100 % units that
// the parser scales (see kit/README.md); use DpiManager::ScaleInt for yours.
class Control : public nbase::SupportWeakCallback {
 public:
  static constexpr int kAuto = -1;  // no fixed size: take the space offered

  Control();
  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The element name of the kind ("Control", "Label", "Button", ...).
  virtual std::wstring GetType() const { return L"Control"; }

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }

  Window* GetWindow() const { return window_; }
  Box* GetParent() const { return parent_; }

  // ---- Geometry ------------------------------------------------------------
  RECT GetPos() const { return pos_; }
  // Places the control (client coordinates); boxes arrange their children.
  virtual void SetPos(const RECT& rect);

  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  // An unchanged value does nothing; a changed one re-arranges the layout.
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  int GetMinWidth() const { return minWidth_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMinHeight() const { return minHeight_; }
  int GetMaxHeight() const { return maxHeight_; }
  void SetMinWidth(int width);
  void SetMaxWidth(int width);
  void SetMinHeight(int height);
  void SetMaxHeight(int height);

  // Space kept free around the control inside its parent's layout.
  RECT GetMargin() const { return margin_; }
  void SetMargin(const RECT& margin);
  // Space kept free inside the control's own edges (for text and children).
  RECT GetPadding() const { return padding_; }
  void SetPadding(const RECT& padding);
  // Alignment of a control narrower (shorter) than its cell in a box.
  void SetHorAlign(HorAlign align);
  void SetVerAlign(VerAlign align);
  HorAlign GetHorAlign() const { return horAlign_; }
  VerAlign GetVerAlign() const { return verAlign_; }
  // A floating control is placed at `floatPos` inside its parent's area
  // (left, top, right, bottom relative to the parent's top-left corner)
  // and takes no space in the parent's layout.
  void SetFloat(bool isFloat, const RECT& floatPos);
  bool IsFloat() const { return float_; }
  RECT GetFloatPos() const { return floatPos_; }

  // ---- Appearance --------------------------------------------------------------
  void SetBkColor(DWORD argb);
  DWORD GetBkColor() const { return bkColor_; }
  // An image description (kit/image_description.h); empty removes it.
  void SetBkImage(const std::wstring& description);
  const std::wstring& GetBkImage() const { return bkImage_; }

  // ---- Visibility and state -----------------------------------------------------
  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Fades in or out over the skin's "fadeduration" (milliseconds); without
  // one, the same as SetVisible. The control counts as hidden as soon as a
  // fade-out starts.
  void SetFadeVisible(bool visible);
  void SetFadeDuration(int ms) { fadeDurationMs_ = ms < 0 ? 0 : ms; }
  int GetFadeDuration() const { return fadeDurationMs_; }
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouseEnabled_; }
  void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
  const std::wstring& GetToolTipText() const { return toolTip_; }
  void SetToolTipText(const std::wstring& text);

  // ---- Keyboard and screen readers (kit/keyboard_focus.h, kit/accessible.h) ------
  // The name screen readers announce; when set it wins over the text and the
  // tooltip (skin "accname", "%{id}" allowed).
  const std::wstring& GetAccessibleName() const { return accessibleName_; }
  void SetAccessibleName(const std::wstring& name) { accessibleName_ = name; }
  // Enter activates the first shown default control when no control has the
  // keyboard focus (skin "default").
  bool IsDefault() const { return default_; }
  void SetDefault(bool isDefault) { default_ = isDefault; }

  // ---- Skin attributes -------------------------------------------------------------
  // Applies one skin attribute; false when the name is unknown to the kind or
  // the value does not parse (nothing changes then).
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);
  // The value of a "text"-like attribute with "%{id}" replaced by the string
  // table entry (kept as it is when the id is unknown).
  static std::wstring ResolveText(const std::wstring& value);

  // ---- Events ------------------------------------------------------------------------
  // Handlers for events this control raises.
  void AttachEvent(EventType type, EventCallback callback);
  void AttachClick(EventCallback callback) { AttachEvent(kEventClick, std::move(callback)); }
  // Handlers for events raised by this control or any control inside it.
  void AttachBubbledEvent(EventType type, EventCallback callback);
  // Runs this control's handlers, then the bubbled handlers of it and of each
  // parent up to the root. Stops early when a handler destroyed the control.
  void FireEvent(EventType type, POINT pt = {0, 0}, WPARAM wParam = 0, LPARAM lParam = 0);

  // ---- Used by the window -----------------------------------------------------------
  // Whether a click on the control raises kEventClick.
  virtual bool IsClickable() const { return false; }
  // The deepest visible, enabled, mouse-enabled control at `pt`, or null.
  virtual Control* FindControlAt(POINT pt);
  // Named search in this subtree (exact, case-sensitive); null when absent.
  virtual Control* FindSubControl(const std::wstring& name);
  // Mouse and focus changes from the window.
  virtual void HandleEvent(const EventArgs& event);
  // Whether the pointer leaving the control changes anything: a hot state or
  // a tooltip. The window watches for the pointer leaving it only while such
  // a control is hot.
  virtual bool ShowsHover() const { return !toolTip_.empty(); }
  // A click completed on this control.
  virtual void Activate();
  // Paints the control into `graphics` (client coordinates) within `dirty`.
  void Paint(Gdiplus::Graphics& graphics, const RECT& dirty);
  void SetWindow(Window* window, Box* parent);
  // Marks the control's area for repainting.
  void Invalidate();
  // Asks the window to re-arrange the layout before its next paint.
  void Arrange();
  // Advances a running fade; false once it has ended.
  bool StepFade(DWORD now);
  // Visible for painting: shown, or fading out.
  bool IsPainted() const { return visible_ || fading_; }
  // Appends the image descriptions the next paint draws for this control and
  // its painted children, so that they can be decoded ahead of it.
  virtual void ListPaintedImages(std::vector<std::wstring>* descriptions) const;

 protected:
  virtual void PaintContent(Gdiplus::Graphics& graphics);
  virtual void PaintBkColor(Gdiplus::Graphics& graphics);
  virtual void PaintBkImage(Gdiplus::Graphics& graphics);
  virtual void PaintStatusImage(Gdiplus::Graphics& graphics) {}
  // The descriptions PaintStatusImage draws now.
  virtual void ListStatusImages(std::vector<std::wstring>* descriptions) const {}
  virtual void PaintText(Gdiplus::Graphics& graphics) {}
  virtual void PaintChildren(Gdiplus::Graphics& graphics, const RECT& dirty) {}
  // Draws an image description into the control's rectangle; false when the
  // image cannot be loaded (reported once per file).
  bool DrawImage(Gdiplus::Graphics& graphics, const std::wstring& description);

 private:
  std::wstring name_;
  Window* window_ = nullptr;
  Box* parent_ = nullptr;
  RECT pos_ = {0, 0, 0, 0};
  int fixedWidth_ = kAuto, fixedHeight_ = kAuto;
  int minWidth_ = 0, minHeight_ = 0;
  int maxWidth_ = 9999999, maxHeight_ = 9999999;
  RECT margin_ = {0, 0, 0, 0};
  RECT padding_ = {0, 0, 0, 0};
  HorAlign horAlign_ = HorAlign::kLeft;
  VerAlign verAlign_ = VerAlign::kTop;
  bool float_ = false;
  RECT floatPos_ = {0, 0, 0, 0};
  DWORD bkColor_ = 0;
  std::wstring bkImage_;
  bool visible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  std::wstring toolTip_;
  std::wstring accessibleName_;
  bool default_ = false;
  int fadeDurationMs_ = 0;
  bool fading_ = false;      // a fade animation runs
  bool fadingIn_ = false;
  DWORD fadeStart_ = 0;
  int fadeAlpha_ = 255;      // current opacity while fading
  std::map<EventType, std::vector<EventCallback>> events_;
  std::map<EventType, std::vector<EventCallback>> bubbledEvents_;
};

}  // namespace ui
