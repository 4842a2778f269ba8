/*
 * Keeps the text, images and colours of labels, buttons, check boxes and progress bars, and paints
 * them with GDI+. Setters store a value and ask for a repaint; the paint methods later choose the
 * image and colour from the stored state. Skin attributes enter through SetAttribute, which
 * handles its own names and hands the others to the class below it, ending in the base control.
 * Mouse events change a button's look, while a check box flips its selection in Activate. Label
 * text, check box selection and progress value are also reported to screen readers when they
 * change.
 */
#include "kit/label.h"

#include <algorithm>

#include "kit/accessible.h"
#include "kit/attributes.h"
#include "kit/global_manager.h"
#include "kit/image_description.h"
#include "kit/pixels.h"
#include "kit/render.h"
#include "kit/resources.h"
#include "kit/window.h"

namespace ui {

// ---- LabelTemplate --------------------------------------------------------------

template <typename InheritType>
LabelTemplate<InheritType>::LabelTemplate() = default;

// Setting the same text again costs nothing: no repaint and no event. The new text is stored
// before the name change is announced, so a listener that reads the control at once finds the new
// text.
template <typename InheritType>
void LabelTemplate<InheritType>::SetText(const std::wstring& text) {
  if (text == text_) return;
  text_ = text;
  this->Invalidate();
  NotifyAccessibleEvent(EVENT_OBJECT_NAMECHANGE, *this);
}

// The id is looked up once and only the resulting text is kept, so a later change of the string
// table does not reach this label until the id is set again.
template <typename InheritType>
void LabelTemplate<InheritType>::SetTextId(const std::wstring& id) {
  SetText(GlobalManager::GetString(id));
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetFont(const std::wstring& fontId) {
  if (fontId == font_) return;
  font_ = fontId;
  this->Invalidate();
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetTextColor(DWORD argb) {
  if (argb == textColor_) return;
  textColor_ = argb;
  this->Invalidate();
}

// Returns false and leaves the colour as it was when the string cannot be parsed.
template <typename InheritType>
bool LabelTemplate<InheritType>::SetTextColor(const std::wstring& color) {
  unsigned int argb;
  if (!ParseColor(color, &argb)) return false;
  SetTextColor(static_cast<DWORD>(argb));
  return true;
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetDisabledTextColor(DWORD argb) {
  disabledTextColor_ = argb;
  this->Invalidate();
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetTextAlign(HorAlign hor, VerAlign ver) {
  textHorAlign_ = hor;
  textVerAlign_ = ver;
  this->Invalidate();
}

template <typename InheritType>
void LabelTemplate<InheritType>::SetWordBreak(bool wordBreak) {
  wordBreak_ = wordBreak;
  this->Invalidate();
}

// False means a known attribute had a value that could not be parsed, and the stored setting is
// then unchanged. Names not handled here go to the base class, whose answer is passed on.
template <typename InheritType>
bool LabelTemplate<InheritType>::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"text") {
    SetText(Control::ResolveText(value));
  } else if (name == L"textid") {
    SetTextId(value);
  } else if (name == L"font") {
    SetFont(value);
  } else if (name == L"textcolor") {
    return SetTextColor(value);
  } else if (name == L"disabledtextcolor") {
    unsigned int argb;
    if (!ParseColor(value, &argb)) return false;
    SetDisabledTextColor(argb);
  } else if (name == L"align") {
    // Horizontal and vertical alignment share one setter, so each attribute passes the other's
    // current value back and the two can come in either order.
    HorAlign a;
    if (!ParseHorAlign(value, &a)) return false;
    SetTextAlign(a, textVerAlign_);
  } else if (name == L"textvalign") {
    VerAlign a;
    if (!ParseVerAlign(value, &a)) return false;
    SetTextAlign(textHorAlign_, a);
  } else if (name == L"wordbreak") {
    bool b;
    if (!ParseBoolValue(value, &b)) return false;
    SetWordBreak(b);
  } else {
    return InheritType::SetAttribute(name, value);
  }
  return true;
}

// Draws `text` into the control's rectangle less its padding.
void DrawControlText(Gdiplus::Graphics& graphics, const Control& control, const std::wstring& text,
                     const std::wstring& fontId, DWORD color, HorAlign hor, VerAlign ver, bool wordBreak) {
  // The top byte of the colour is its opacity: 0xFF111827 gives 0xFF and is drawn, 0x00FFFFFF
  // gives 0 and is skipped before a font is looked up.
  if (text.empty() || (color >> 24) == 0) return;
  bool bold = false;
  Gdiplus::Font* font = GetGdiFont(fontId, &bold);
  if (!font) return;
  RECT pos = control.GetPos(), padding = control.GetPadding();
  // For example, a control from x = 10 to 110 with padding 8 left and 12 right gets a text area
  // that starts at 18 and is 80 wide. Padding that uses up the whole width or height leaves
  // nothing to draw in.
  Gdiplus::RectF area(static_cast<Gdiplus::REAL>(pos.left + padding.left), static_cast<Gdiplus::REAL>(pos.top + padding.top),
                      static_cast<Gdiplus::REAL>(pos.right - pos.left - padding.left - padding.right),
                      static_cast<Gdiplus::REAL>(pos.bottom - pos.top - padding.top - padding.bottom));
  if (area.Width <= 0 || area.Height <= 0) return;
  Gdiplus::StringFormat format;
  format.SetAlignment(hor == HorAlign::kLeft ? Gdiplus::StringAlignmentNear
                      : hor == HorAlign::kCenter ? Gdiplus::StringAlignmentCenter
                                                 : Gdiplus::StringAlignmentFar);
  format.SetLineAlignment(ver == VerAlign::kTop ? Gdiplus::StringAlignmentNear
                          : ver == VerAlign::kCenter ? Gdiplus::StringAlignmentCenter
                                                     : Gdiplus::StringAlignmentFar);
  // Text on one line that is too long ends in an ellipsis. With word break on, the default format
  // wraps it at the area's width instead.
  if (!wordBreak) {
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  }
  // The quality settings and the text hint belong to the shared graphics object, so they are put
  // back afterwards; otherwise they would carry over to whatever is painted next.
  Gdiplus::GraphicsState state = graphics.Save();
  ApplyQualitySettings(graphics);
  graphics.SetTextRenderingHint(ChooseTextRenderingHint(text, bold));
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), font, area, &format, &brush);
  graphics.Restore(state);
}

template <typename InheritType>
void LabelTemplate<InheritType>::PaintText(Gdiplus::Graphics& graphics) {
  DWORD color = this->IsEnabled() ? textColor_ : disabledTextColor_;
  DrawControlText(graphics, *this, text_, font_, color, textHorAlign_, textVerAlign_, wordBreak_);
}

// ---- ButtonTemplate ----------------------------------------------------------------

template <typename InheritType>
void ButtonTemplate<InheritType>::SetNormalImage(const std::wstring& description) {
  if (description == normalImage_) return;
  normalImage_ = description;
  this->Invalidate();
}
template <typename InheritType>
void ButtonTemplate<InheritType>::SetHotImage(const std::wstring& description) {
  if (description == hotImage_) return;
  hotImage_ = description;
  this->Invalidate();
}
template <typename InheritType>
void ButtonTemplate<InheritType>::SetPushedImage(const std::wstring& description) {
  if (description == pushedImage_) return;
  pushedImage_ = description;
  this->Invalidate();
}
template <typename InheritType>
void ButtonTemplate<InheritType>::SetDisabledImage(const std::wstring& description) {
  if (description == disabledImage_) return;
  disabledImage_ = description;
  this->Invalidate();
}
// Zero stands for "not set": PaintText then uses the normal text colour. The pushed colour works
// the same way.
template <typename InheritType>
void ButtonTemplate<InheritType>::SetHotTextColor(DWORD argb) {
  hotTextColor_ = argb;
  this->Invalidate();
}
template <typename InheritType>
void ButtonTemplate<InheritType>::SetPushedTextColor(DWORD argb) {
  pushedTextColor_ = argb;
  this->Invalidate();
}

template <typename InheritType>
void ButtonTemplate<InheritType>::SetState(State state) {
  if (state == state_) return;
  state_ = state;
  this->Invalidate();
}

// The look is reset along with the flag: enabling goes to the normal look even if the pointer is
// over the button, and the hot look returns with the next mouse enter.
template <typename InheritType>
void ButtonTemplate<InheritType>::SetEnabled(bool enabled) {
  InheritType::SetEnabled(enabled);
  SetState(enabled ? kStateNormal : kStateDisabled);
}

// The button's own names are tried first, then the label's, then the base control's. Image
// descriptions are stored as given and not checked here, so only a bad colour makes this level
// return false.
template <typename InheritType>
bool ButtonTemplate<InheritType>::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"normalimage") SetNormalImage(value);
  else if (name == L"hotimage") SetHotImage(value);
  else if (name == L"pushedimage") SetPushedImage(value);
  else if (name == L"disabledimage") SetDisabledImage(value);
  else if (name == L"hottextcolor" || name == L"pushedtextcolor") {
    unsigned int argb;
    if (!ParseColor(value, &argb)) return false;
    if (name == L"hottextcolor") SetHotTextColor(argb);
    else SetPushedTextColor(argb);
  } else {
    return LabelTemplate<InheritType>::SetAttribute(name, value);
  }
  return true;
}

// Changes the look only; no click is raised here. Events are ignored while disabled, so a late
// button up cannot replace the disabled look.
template <typename InheritType>
void ButtonTemplate<InheritType>::HandleEvent(const EventArgs& event) {
  if (!this->IsEnabled()) return;
  switch (event.Type) {
    // A button held down by Space is pushed without the pointer being over it, so a pointer that
    // moves in must not turn it to hot.
    case kEventMouseEnter: SetState(state_ == kStatePushed ? kStatePushed : kStateHot); break;
    case kEventMouseLeave: SetState(kStateNormal); break;
    case kEventMouseButtonDown: SetState(kStatePushed); break;
    case kEventMouseButtonUp: {
      RECT pos = this->GetPos();
      // Released over the button it stays hot, elsewhere it goes back to normal. FocusManager
      // passes the point (-1, -1) when Space is released, to get the normal look.
      SetState(::PtInRect(&pos, event.ptMouse) ? kStateHot : kStateNormal);
      break;
    }
    default: break;
  }
}

// A missing image falls back to another: pushed to hot and then normal, hot and disabled straight
// to normal. The result can be empty, which callers check. It refers to a member, so it must not
// be kept across a call that sets an image.
template <typename InheritType>
const std::wstring& ButtonTemplate<InheritType>::ImageForState(State state) const {
  const std::wstring* image = &normalImage_;
  if (state == kStateHot && !hotImage_.empty()) image = &hotImage_;
  else if (state == kStatePushed) image = !pushedImage_.empty() ? &pushedImage_ : !hotImage_.empty() ? &hotImage_ : &normalImage_;
  else if (state == kStateDisabled && !disabledImage_.empty()) image = &disabledImage_;
  return *image;
}

template <typename InheritType>
void ButtonTemplate<InheritType>::PaintStatusImage(Gdiplus::Graphics& graphics) {
  const std::wstring& image = ImageForState(state_);
  if (!image.empty()) this->DrawImage(graphics, image);
}

template <typename InheritType>
void ButtonTemplate<InheritType>::ListStatusImages(std::vector<std::wstring>* descriptions) const {
  const std::wstring& image = ImageForState(state_);
  if (!image.empty()) descriptions->push_back(image);
}

// Disabled wins over hot and pushed. A hot or pushed colour of 0 falls through to the normal one,
// but 0x00FFFFFF counts as set and makes DrawControlText draw nothing.
template <typename InheritType>
void ButtonTemplate<InheritType>::PaintText(Gdiplus::Graphics& graphics) {
  DWORD color = this->textColor_;
  if (!this->IsEnabled()) color = this->disabledTextColor_;
  else if (state_ == kStateHot && hotTextColor_) color = hotTextColor_;
  else if (state_ == kStatePushed && pushedTextColor_) color = pushedTextColor_;
  DrawControlText(graphics, *this, this->text_, this->font_, color, this->textHorAlign_, this->textVerAlign_,
                  this->wordBreak_);
}

// The template bodies exist only in this source file, so other files can link only to the
// instantiations made here. Another base class needs its own lines, placed after the member
// definitions as these are.
template class LabelTemplate<Control>;
template class ButtonTemplate<Control>;

// ---- CheckBox --------------------------------------------------------------------------

void CheckBox::Selected(bool selected, bool triggerEvent) {
  // Firing comes last because a handler may destroy the box; no member is touched after it.
  // Setting the current value again fires nothing.
  if (selected == selected_) return;
  selected_ = selected;
  Invalidate();
  NotifyAccessibleEvent(EVENT_OBJECT_STATECHANGE, *this);
  if (triggerEvent) FireEvent(selected ? kEventSelect : kEventUnSelect);
}

void CheckBox::SetSelectedNormalImage(const std::wstring& d) { selectedNormalImage_ = d; Invalidate(); }
void CheckBox::SetSelectedHotImage(const std::wstring& d) { selectedHotImage_ = d; Invalidate(); }
void CheckBox::SetSelectedPushedImage(const std::wstring& d) { selectedPushedImage_ = d; Invalidate(); }

bool CheckBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selected") {
    bool b;
    if (!ParseBoolValue(value, &b)) return false;
    // A selection made by the skin is a starting state and not a user's choice, so no select event
    // is fired.
    Selected(b, false);
  } else if (name == L"selectednormalimage") {
    SetSelectedNormalImage(value);
  } else if (name == L"selectedhotimage") {
    SetSelectedHotImage(value);
  } else if (name == L"selectedpushedimage") {
    SetSelectedPushedImage(value);
  } else {
    return ButtonTemplate<Control>::SetAttribute(name, value);
  }
  return true;
}

// The selection flips before the base activation runs, so whatever that triggers sees the new
// state. A select handler may destroy the box, so the flag is taken beforehand and the base is
// called only if the box still exists.
void CheckBox::Activate() {
  if (!IsEnabled()) return;
  std::weak_ptr<bool> alive = GetWeakFlag();
  Selected(!selected_, true);
  if (!alive.expired()) ButtonTemplate<Control>::Activate();
}

// The selected images apply only when a selected normal image is set; without one, a selected box
// uses the plain button images. A missing hot or pushed version falls back to the selected normal
// image, which also serves the disabled state.
const std::wstring& CheckBox::ImageForState(State state) const {
  if (!selected_ || selectedNormalImage_.empty()) return ButtonTemplate<Control>::ImageForState(state);
  if (state == kStateHot && !selectedHotImage_.empty()) return selectedHotImage_;
  if (state == kStatePushed && !selectedPushedImage_.empty()) return selectedPushedImage_;
  return selectedNormalImage_;
}

// ---- Progress ----------------------------------------------------------------------------

void Progress::SetValue(double value) {
  value = std::max(min_, std::min(value, max_));
  if (value == value_) return;
  value_ = value;
  Invalidate();
  NotifyAccessibleEvent(EVENT_OBJECT_VALUECHANGE, *this);
}
// The bound set last wins and pulls the other along, so min never exceeds max. With 0 to 100, a
// minimum of 120 makes both bounds 120 and moves the value there too. SetMaxValue mirrors this.
void Progress::SetMinValue(double value) {
  min_ = value;
  if (max_ < min_) max_ = min_;
  value_ = std::max(min_, std::min(value_, max_));
  Invalidate();
}
void Progress::SetMaxValue(double value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  value_ = std::max(min_, std::min(value_, max_));
  Invalidate();
}
void Progress::SetProgressImage(const std::wstring& description) {
  if (description == progressImage_) return;
  progressImage_ = description;
  Invalidate();
}
void Progress::SetProgressColor(DWORD argb) {
  progressColor_ = argb;
  Invalidate();
}
void Progress::SetHorizontal(bool horizontal) {
  horizontal_ = horizontal;
  Invalidate();
}

// Attributes act in the order they are applied. With 0 to 100 in force, a value of 150 given
// before a max of 200 is cut to 100 and stays there, so the range belongs before the value.
bool Progress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  double d;
  bool b;
  unsigned int argb;
  if (name == L"value") {
    if (!ParseDouble(value, &d)) return false;
    SetValue(d);
  } else if (name == L"min") {
    if (!ParseDouble(value, &d)) return false;
    SetMinValue(d);
  } else if (name == L"max") {
    if (!ParseDouble(value, &d)) return false;
    SetMaxValue(d);
  } else if (name == L"progressimage") {
    SetProgressImage(value);
  } else if (name == L"progresscolor") {
    if (!ParseColor(value, &argb)) return false;
    SetProgressColor(argb);
  } else if (name == L"horizontal") {
    if (!ParseBoolValue(value, &b)) return false;
    SetHorizontal(b);
  } else {
    return LabelTemplate<Control>::SetAttribute(name, value);
  }
  return true;
}

// An empty range or a value at the minimum leaves nothing filled, so the image is not needed and
// is not listed.
void Progress::ListStatusImages(std::vector<std::wstring>* descriptions) const {
  if (!progressImage_.empty() && max_ > min_ && value_ > min_) descriptions->push_back(progressImage_);
}

void Progress::PaintStatusImage(Gdiplus::Graphics& graphics) {
  // An empty range would divide by zero below.
  if (max_ <= min_) return;
  RECT pos = GetPos();
  double fraction = (value_ - min_) / (max_ - min_);
  RECT filled = pos;
  // Adding 0.5 rounds to the nearest pixel. At 25 in a range of 0 to 100, a bar from x = 10 to 210
  // is filled up to 60. A vertical bar grows from the bottom: from y = 0 to 100, its filled part
  // starts at 75.
  if (horizontal_) filled.right = pos.left + static_cast<LONG>((pos.right - pos.left) * fraction + 0.5);
  else filled.top = pos.bottom - static_cast<LONG>((pos.bottom - pos.top) * fraction + 0.5);
  if (filled.right <= filled.left || filled.bottom <= filled.top) return;
  // The image is laid out over the whole bar and shown up to the value.
  ScopedClip clip(graphics, filled);
  // The colour goes down first and the image over it, so both can be used together. Both cover the
  // whole bar and rely on the clip to cut them at the value; drawing into the filled part instead
  // would squeeze the image as the value changes.
  if ((progressColor_ >> 24) != 0) {
    Gdiplus::SolidBrush brush{Gdiplus::Color(progressColor_)};
    graphics.FillRectangle(&brush, Gdiplus::Rect(pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top));
  }
  if (!progressImage_.empty()) DrawImage(graphics, progressImage_);
}

}  // namespace ui
