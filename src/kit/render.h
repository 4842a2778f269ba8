// Drawing helpers shared by the controls: GDI+ settings and text.
#pragma once

#include <windows.h>
// GDI+ headers need min/max in scope and the COM base types.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <objidl.h>
#include <gdiplus.h>

#include <string>

namespace ui {

// The text rendering rule: grid-fitted ClearType for regular text, grid-fitted
// anti-aliasing for bold text, except that the captions "Install" and
// "Start Now" always get ClearType.
Gdiplus::TextRenderingHint ChooseTextRenderingHint(const std::wstring& text, bool bold);

// Every drawing uses high-quality smoothing and bicubic interpolation; text
// drawing adds the hint above.
void ApplyQualitySettings(Gdiplus::Graphics& graphics);

}  // namespace ui
