// Blending into pixel memory of the toolkit's own, beside GDI+. GDI+ draws a
// picture through two temporary copies of its size (the source converted,
// the destination read back) before it blends; for the commonest drawings
// (a picture at its own size, a fading layer) that was most of a frame's
// time and, in a page cross-fade, megabytes at once. Internal to the toolkit.
#pragma once

#include <windows.h>

#include "kit/render.h"

namespace ui {

// Premultiplied 32-bit rows, top-down; as a source also opaque 3-byte
// blue, green, red rows.
struct PixelRows {
  BYTE* bits = nullptr;
  int width = 0, height = 0;
  int stride = 0;  // bytes
  int pixelBytes = 4;
};

// While alive, drawings through `graphics` may go straight to `rows`, which
// must be the memory `graphics` draws into. The world transform and the clip
// of `graphics` are read once, here: asking GDI+ for them at every drawing
// (the clip comes back as region scans) cost more than most drawings. While
// the target lives, the transform stays as it is and the clip changes only
// through ScopedClip. Painting happens on the user-interface thread only.
class ScopedPixelTarget {
 public:
  ScopedPixelTarget(const Gdiplus::Graphics& graphics, const PixelRows& rows);
  // The same for a fresh `graphics` whose caller has just moved it by
  // `offset` and clipped it to `clip` (device pixels): nothing is asked.
  ScopedPixelTarget(const Gdiplus::Graphics& graphics, const PixelRows& rows, POINT offset, const RECT& clip);
  ~ScopedPixelTarget();
  ScopedPixelTarget(const ScopedPixelTarget&) = delete;
  ScopedPixelTarget& operator=(const ScopedPixelTarget&) = delete;
};

// Narrows the clip of `graphics` to `rect` (world coordinates) while alive,
// for GDI+ and for drawing straight into a target alike; the graphics state
// in force before comes back at the end.
class ScopedClip {
 public:
  ScopedClip(Gdiplus::Graphics& graphics, const RECT& rect);
  ~ScopedClip();
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

 private:
  Gdiplus::Graphics& graphics_;
  Gdiplus::GraphicsState state_;
  RECT outerClip_ = {};
};

// Blends `width` x `height` premultiplied pixels from `source` (at its
// `sourceX`, `sourceY`) over the target of `graphics` at `destX`, `destY`
// (world coordinates), with `opacity` (0-255) applied to the source, by
// premultiplied source-over (GDI+'s compositing rule). Only when the target is known, the world
// transform moves without scaling by whole pixels and the clip is one
// rectangle; false otherwise, and then nothing was drawn.
bool BlendDirect(Gdiplus::Graphics& graphics, const PixelRows& source, int sourceX, int sourceY, int width, int height,
                 int destX, int destY, int opacity);

// The same for a GDI+ bitmap in the premultiplied 32-bit or the 24-bit format.
bool BlendDirect(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* source, int sourceX, int sourceY, int width, int height,
                 int destX, int destY, int opacity);

// Whether BlendDirect and FillDirect can draw through `graphics` now.
bool DrawsDirect(Gdiplus::Graphics& graphics);

// Fills `rect` (world coordinates) with the straight ARGB colour `argb`, by
// the same rule and under the same conditions as BlendDirect: GDI+ fills a
// rectangle of a bitmap pixel by pixel, milliseconds for a window's card.
bool FillDirect(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb);

}  // namespace ui
