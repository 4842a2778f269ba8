#include "kit/render.h"

#include <cstring>

namespace ui {

Gdiplus::TextRenderingHint ChooseTextRenderingHint(const std::wstring& text, bool bold) {
  if (text == L"Install" || text == L"Start Now") return Gdiplus::TextRenderingHintClearTypeGridFit;
  return bold ? Gdiplus::TextRenderingHintAntiAliasGridFit : Gdiplus::TextRenderingHintClearTypeGridFit;
}

void ApplyQualitySettings(Gdiplus::Graphics& graphics) {
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
}

}  // namespace ui
