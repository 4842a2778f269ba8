// Makes a scaled copy of part of a picture: the resampling behind the
// toolkit's cache of scaled pictures (kit/resources.h). Internal.
#pragma once

#include <memory>

#include "kit/render.h"

namespace ui {

// `part` of `source` scaled to `width` x `height` (both above 0),
// premultiplied, with clamped edges. Shrinking a premultiplied or opaque
// 24-bit picture averages the source pixels each output pixel covers: exact
// for a skin's 200 % pictures drawn at 125 to 175 %, where GDI+ under Wine
// took 0.4 s for a background at 150 %. Anything else is drawn by GDI+ with
// the toolkit's quality settings. Null when the copy cannot be made.
std::unique_ptr<Gdiplus::Bitmap> ResampleImage(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, int width,
                                               int height);

}  // namespace ui
