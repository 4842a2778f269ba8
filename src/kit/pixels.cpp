#include "kit/pixels.h"

#include <cmath>
#include <vector>

namespace ui {
namespace {

struct Entry {
  const Gdiplus::Graphics* graphics;
  PixelRows rows;
  // False when the transform does more than move by whole pixels or the
  // clip is not one rectangle: then GDI+ draws.
  bool direct;
  POINT offset;  // world to device pixels
  RECT clip;     // device pixels
};

// Nested: a fading control's layer is a target inside the window's.
std::vector<Entry>& Targets() {
  static std::vector<Entry>* targets = new std::vector<Entry>;
  return *targets;
}

Entry* FindTarget(const Gdiplus::Graphics& graphics) {
  for (Entry& entry : Targets()) {
    if (entry.graphics == &graphics) return &entry;
  }
  return nullptr;
}

// x * y / 255, rounded, for 0 <= x, y <= 255.
inline unsigned Scale(unsigned x, unsigned y) {
  unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// The whole-pixel offset of a world transform that only moves; false for
// any other transform.
bool WholePixelOffset(const Gdiplus::Graphics& graphics, int* dx, int* dy) {
  Gdiplus::Matrix matrix;
  if (graphics.GetTransform(&matrix) != Gdiplus::Ok) return false;
  Gdiplus::REAL m[6];
  if (matrix.GetElements(m) != Gdiplus::Ok) return false;
  if (m[0] != 1 || m[1] != 0 || m[2] != 0 || m[3] != 1) return false;
  if (m[4] != std::floor(m[4]) || m[5] != std::floor(m[5])) return false;
  *dx = static_cast<int>(m[4]);
  *dy = static_cast<int>(m[5]);
  return true;
}

// The clip in device pixels when it is one rectangle.
bool ClipRectangle(const Gdiplus::Graphics& graphics, int dx, int dy, RECT* clip) {
  Gdiplus::Region region;
  if (graphics.GetClip(&region) != Gdiplus::Ok) return false;
  if (region.IsInfinite(&graphics)) {
    *clip = RECT{LONG_MIN / 2, LONG_MIN / 2, LONG_MAX / 2, LONG_MAX / 2};
    return true;
  }
  Gdiplus::Matrix identity;
  if (region.GetRegionScansCount(&identity) != 1) return region.IsEmpty(&graphics) ? (*clip = RECT{}, true) : false;
  Gdiplus::Rect scan;
  INT count = 1;
  if (region.GetRegionScans(&identity, &scan, &count) != Gdiplus::Ok || count != 1) return false;
  *clip = RECT{scan.X + dx, scan.Y + dy, scan.X + scan.Width + dx, scan.Y + scan.Height + dy};
  return true;
}

// The target of `graphics`, the part of `rect` (world coordinates) it may
// draw in device pixels, and the world's offset: false when drawing must be
// left to GDI+; an empty `area` when nothing shows.
bool DirectArea(const Gdiplus::Graphics& graphics, const RECT& rect, const PixelRows** target, RECT* area,
                POINT* offset) {
  const Entry* entry = FindTarget(graphics);
  if (!entry || !entry->direct) return false;
  *target = &entry->rows;
  *offset = entry->offset;
  *area = RECT{rect.left + offset->x, rect.top + offset->y, rect.right + offset->x, rect.bottom + offset->y};
  RECT bounds = {0, 0, entry->rows.width, entry->rows.height};
  if (!::IntersectRect(area, area, &entry->clip) || !::IntersectRect(area, area, &bounds)) *area = RECT{};
  return true;
}

// Premultiplied source-over of one pixel.
inline DWORD Over(DWORD s, DWORD d) {
  unsigned keep = 255 - (s >> 24);
  return ((s >> 24) + Scale(d >> 24, keep)) << 24 | (((s >> 16) & 0xFF) + Scale((d >> 16) & 0xFF, keep)) << 16 |
         (((s >> 8) & 0xFF) + Scale((d >> 8) & 0xFF, keep)) << 8 | ((s & 0xFF) + Scale(d & 0xFF, keep));
}

}  // namespace

ScopedPixelTarget::ScopedPixelTarget(const Gdiplus::Graphics& graphics, const PixelRows& rows) {
  Entry entry{&graphics, rows, false, POINT{}, RECT{}};
  int dx = 0, dy = 0;
  entry.direct = WholePixelOffset(graphics, &dx, &dy) && ClipRectangle(graphics, dx, dy, &entry.clip);
  entry.offset = POINT{dx, dy};
  Targets().push_back(entry);
}

ScopedPixelTarget::ScopedPixelTarget(const Gdiplus::Graphics& graphics, const PixelRows& rows, POINT offset,
                                     const RECT& clip) {
  Targets().push_back(Entry{&graphics, rows, true, offset, clip});
}

ScopedPixelTarget::~ScopedPixelTarget() { Targets().pop_back(); }

ScopedClip::ScopedClip(Gdiplus::Graphics& graphics, const RECT& rect) : graphics_(graphics), state_(graphics.Save()) {
  graphics.IntersectClip(Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
  if (Entry* entry = FindTarget(graphics)) {
    outerClip_ = entry->clip;
    RECT device = {rect.left + entry->offset.x, rect.top + entry->offset.y, rect.right + entry->offset.x,
                   rect.bottom + entry->offset.y};
    if (!::IntersectRect(&entry->clip, &entry->clip, &device)) entry->clip = RECT{};
  }
}

ScopedClip::~ScopedClip() {
  // Looked up again: a nested target may have moved the entries.
  if (Entry* entry = FindTarget(graphics_)) entry->clip = outerClip_;
  graphics_.Restore(state_);
}

bool BlendDirect(Gdiplus::Graphics& graphics, const PixelRows& source, int sourceX, int sourceY, int width, int height,
                 int destX, int destY, int opacity) {
  if (!source.bits || width <= 0 || height <= 0) return false;
  if (sourceX < 0 || sourceY < 0 || sourceX + width > source.width || sourceY + height > source.height) return false;
  const PixelRows* target;
  RECT area;
  POINT offset;
  if (!DirectArea(graphics, RECT{destX, destY, destX + width, destY + height}, &target, &area, &offset)) return false;
  if (::IsRectEmpty(&area) || opacity <= 0) return true;
  const int dx = offset.x, dy = offset.y;
  const unsigned alpha = static_cast<unsigned>(opacity > 255 ? 255 : opacity);
  const int step = source.pixelBytes == 3 ? 3 : 4;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const BYTE* from = source.bits + static_cast<size_t>(sourceY + y - (destY + dy)) * source.stride +
                       static_cast<size_t>(sourceX + (area.left - (destX + dx))) * step;
    DWORD* to = reinterpret_cast<DWORD*>(target->bits + static_cast<size_t>(y) * target->stride) + area.left;
    for (LONG x = area.left; x < area.right; ++x, from += step, ++to) {
      DWORD s = step == 4 ? *reinterpret_cast<const DWORD*>(from)
                          : 0xFF000000u | static_cast<DWORD>(from[2]) << 16 | static_cast<DWORD>(from[1]) << 8 | from[0];
      if (alpha != 255) {
        s = Scale(s >> 24, alpha) << 24 | Scale((s >> 16) & 0xFF, alpha) << 16 | Scale((s >> 8) & 0xFF, alpha) << 8 |
            Scale(s & 0xFF, alpha);
      }
      if ((s >> 24) == 255) *to = s;
      else if (s != 0) *to = Over(s, *to);
    }
  }
  return true;
}

bool BlendDirect(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* source, int sourceX, int sourceY, int width, int height,
                 int destX, int destY, int opacity) {
  if (!source || !FindTarget(graphics)) return false;
  // Locked in its own format, so that GDI+ lends its pixels rather than a converted copy.
  const Gdiplus::PixelFormat format = source->GetPixelFormat();
  if (format != PixelFormat32bppPARGB && format != PixelFormat24bppRGB) return false;
  Gdiplus::BitmapData data;
  Gdiplus::Rect rect(sourceX, sourceY, width, height);
  if (sourceX < 0 || sourceY < 0 || sourceX + width > static_cast<int>(source->GetWidth()) ||
      sourceY + height > static_cast<int>(source->GetHeight()) ||
      source->LockBits(&rect, Gdiplus::ImageLockModeRead, format, &data) != Gdiplus::Ok) {
    return false;
  }
  PixelRows rows{static_cast<BYTE*>(data.Scan0), width, height, data.Stride, format == PixelFormat24bppRGB ? 3 : 4};
  bool drawn = rows.stride > 0 && BlendDirect(graphics, rows, 0, 0, width, height, destX, destY, opacity);
  source->UnlockBits(&data);
  return drawn;
}

bool DrawsDirect(Gdiplus::Graphics& graphics) {
  const PixelRows* target;
  RECT area;
  POINT offset;
  return DirectArea(graphics, RECT{}, &target, &area, &offset);
}

bool FillDirect(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb) {
  const PixelRows* target;
  RECT area;
  POINT offset;
  if (!DirectArea(graphics, rect, &target, &area, &offset)) return false;
  unsigned alpha = argb >> 24;
  if (::IsRectEmpty(&area) || alpha == 0) return true;
  const DWORD color = alpha << 24 | Scale((argb >> 16) & 0xFF, alpha) << 16 | Scale((argb >> 8) & 0xFF, alpha) << 8 |
                      Scale(argb & 0xFF, alpha);
  for (LONG y = area.top; y < area.bottom; ++y) {
    DWORD* to = reinterpret_cast<DWORD*>(target->bits + static_cast<size_t>(y) * target->stride) + area.left;
    for (LONG x = area.left; x < area.right; ++x, ++to) *to = alpha == 255 ? color : Over(color, *to);
  }
  return true;
}

}  // namespace ui
