// Controls with text (labels), with buttons (state images) and check boxes
// built on them, and the progress bar.
#pragma once

#include <string>

#include "kit/control.h"

namespace ui {

// Text, font, colour and alignment over any control kind.
template <typename InheritType = Control>
class LabelTemplate : public InheritType {
 public:
  LabelTemplate();
  std::wstring GetType() const override { return L"Label"; }

  const std::wstring& GetText() const { return text_; }
  // Repaints only when the text changes.
  void SetText(const std::wstring& text);
  // The text of the string table entry `id` (gdstrings.ini).
  void SetTextId(const std::wstring& id);
  // A font id from global.xml or the skin's own <Font> elements.
  void SetFont(const std::wstring& fontId);
  const std::wstring& GetFont() const { return font_; }
  void SetTextColor(DWORD argb);
  // "#AARRGGBB" or "#RRGGBB"; false when it does not parse.
  bool SetTextColor(const std::wstring& color);
  DWORD GetTextColor() const { return textColor_; }
  void SetDisabledTextColor(DWORD argb);
  void SetTextAlign(HorAlign hor, VerAlign ver);
  // Wraps at word boundaries instead of ending with an ellipsis.
  void SetWordBreak(bool wordBreak);

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintText(Gdiplus::Graphics& graphics) override;

  std::wstring text_;
  std::wstring font_;
  DWORD textColor_ = 0xFF000000;
  DWORD disabledTextColor_ = 0xFF999999;
  HorAlign textHorAlign_ = HorAlign::kLeft;
  VerAlign textVerAlign_ = VerAlign::kCenter;
  bool wordBreak_ = false;
};

// A label that raises clicks and shows an image per state: normal, hot
// (pointer over it), pushed (button held down on it), disabled.
template <typename InheritType = Control>
class ButtonTemplate : public LabelTemplate<InheritType> {
 public:
  enum State { kStateNormal, kStateHot, kStatePushed, kStateDisabled };

  std::wstring GetType() const override { return L"Button"; }
  bool IsClickable() const override { return true; }
  bool ShowsHover() const override { return true; }

  // Image descriptions (kit/image_description.h); empty removes the image.
  void SetNormalImage(const std::wstring& description);
  void SetHotImage(const std::wstring& description);
  void SetPushedImage(const std::wstring& description);
  void SetDisabledImage(const std::wstring& description);
  const std::wstring& GetNormalImage() const { return normalImage_; }
  const std::wstring& GetHotImage() const { return hotImage_; }
  const std::wstring& GetPushedImage() const { return pushedImage_; }
  State GetState() const { return state_; }

  void SetHotTextColor(DWORD argb);
  void SetPushedTextColor(DWORD argb);

  void SetEnabled(bool enabled) override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void HandleEvent(const EventArgs& event) override;

 protected:
  void PaintStatusImage(Gdiplus::Graphics& graphics) override;
  void ListStatusImages(std::vector<std::wstring>* descriptions) const override;
  void PaintText(Gdiplus::Graphics& graphics) override;
  // The description painted for `state` (falls back to the normal image).
  virtual const std::wstring& ImageForState(State state) const;
  void SetState(State state);

  State state_ = kStateNormal;
  std::wstring normalImage_, hotImage_, pushedImage_, disabledImage_;
  DWORD hotTextColor_ = 0, pushedTextColor_ = 0;  // 0: the normal colour
};

using Label = LabelTemplate<Control>;
using Button = ButtonTemplate<Control>;

// A button with a selected state, toggled by clicks. Selecting raises
// kEventSelect or kEventUnSelect before the click event.
class CheckBox : public ButtonTemplate<Control> {
 public:
  std::wstring GetType() const override { return L"CheckBox"; }

  bool IsSelected() const { return selected_; }
  // Changes the state; raises the select event only when `triggerEvent`.
  void Selected(bool selected, bool triggerEvent = false);

  void SetSelectedNormalImage(const std::wstring& description);
  void SetSelectedHotImage(const std::wstring& description);
  void SetSelectedPushedImage(const std::wstring& description);

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Activate() override;

 protected:
  const std::wstring& ImageForState(State state) const override;

 private:
  bool selected_ = false;
  std::wstring selectedNormalImage_, selectedHotImage_, selectedPushedImage_;
};

// A bar filled from the left (or bottom, when vertical) in proportion to its
// value between min and max, with the progress image (clipped) or colour.
class Progress : public LabelTemplate<Control> {
 public:
  std::wstring GetType() const override { return L"Progress"; }

  double GetValue() const { return value_; }
  // Clamped to [min, max]; repaints when the value changes.
  void SetValue(double value);
  void SetMinValue(double value);
  void SetMaxValue(double value);
  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  void SetProgressImage(const std::wstring& description);
  const std::wstring& GetProgressImage() const { return progressImage_; }
  void SetProgressColor(DWORD argb);
  void SetHorizontal(bool horizontal);

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintStatusImage(Gdiplus::Graphics& graphics) override;
  void ListStatusImages(std::vector<std::wstring>* descriptions) const override;

 private:
  double value_ = 0, min_ = 0, max_ = 100;
  bool horizontal_ = true;
  std::wstring progressImage_;
  DWORD progressColor_ = 0;
};

extern template class LabelTemplate<Control>;
extern template class ButtonTemplate<Control>;

}  // namespace ui
