// Scaled copies of pictures: a picture drawn smaller is averaged by the
// toolkit over the source pixels each output pixel covers; a picture drawn
// larger (or of a kind the averaging does not read) goes through GDI+ with
// the toolkit's quality settings.
#include "kit/resample.h"

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Where each output pixel of a row or column takes its input: the source
// pixels from `first` on, each weighted by how much of it the output pixel
// covers, in whole source pixels.
struct Coverage {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Coverage> Coverages(int sourceLength, int length) {
  std::vector<Coverage> out(static_cast<size_t>(length));
  const double step = static_cast<double>(sourceLength) / length;
  for (int i = 0; i < length; ++i) {
    double from = i * step, to = std::min<double>(sourceLength, (i + 1) * step);
    Coverage& c = out[static_cast<size_t>(i)];
    c.first = static_cast<int>(from);
    for (int j = c.first; j < to; ++j) {
      c.weights.push_back(static_cast<float>(std::min<double>(j + 1, to) - std::max<double>(j, from)));
    }
  }
  return out;
}

// `part` of a premultiplied picture shrunk to `width` x `height` by
// averaging the source pixels each output pixel covers: exact for a
// picture of the skin drawn at a smaller scale (the 200 % pictures at 125 to
// 175 %), and fast, where GDI+ under Wine took 0.4 s for a background at
// 150 %. False when `source` or `part` does not fit.
bool ShrinkInto(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, Gdiplus::Bitmap* scaled, int width, int height) {
  // An opaque 24-bit picture is read through a converted copy: once per scaled copy.
  const Gdiplus::PixelFormat format = source->GetPixelFormat();
  if ((format != PixelFormat32bppPARGB && format != PixelFormat24bppRGB) || part.X < 0 || part.Y < 0 ||
      part.X + part.Width > static_cast<INT>(source->GetWidth()) ||
      part.Y + part.Height > static_cast<INT>(source->GetHeight())) {
    return false;
  }
  Gdiplus::BitmapData from, to;
  Gdiplus::Rect all(0, 0, width, height);
  if (source->LockBits(&part, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &from) != Gdiplus::Ok) return false;
  if (scaled->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &to) != Gdiplus::Ok) {
    source->UnlockBits(&from);
    return false;
  }
  const std::vector<Coverage> across = Coverages(part.Width, width), down = Coverages(part.Height, height);
  const float area = static_cast<float>(part.Width) / width * (static_cast<float>(part.Height) / height);
  std::vector<float> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const Coverage& rows = down[static_cast<size_t>(y)];
    for (size_t r = 0; r < rows.weights.size(); ++r) {
      auto* in = reinterpret_cast<const BYTE*>(from.Scan0) + static_cast<ptrdiff_t>(rows.first + r) * from.Stride;
      for (int x = 0; x < width; ++x) {
        const Coverage& columns = across[static_cast<size_t>(x)];
        float sum[4] = {};
        for (size_t c = 0; c < columns.weights.size(); ++c) {
          const BYTE* pixel = in + static_cast<size_t>(columns.first + c) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += pixel[k] * columns.weights[c];
        }
        for (int k = 0; k < 4; ++k) row[static_cast<size_t>(x) * 4 + k] += sum[k] * rows.weights[r];
      }
    }
    auto* out = reinterpret_cast<BYTE*>(to.Scan0) + static_cast<ptrdiff_t>(y) * to.Stride;
    for (size_t i = 0; i < row.size(); ++i) out[i] = static_cast<BYTE>(std::min(255.0f, row[i] / area + 0.5f));
  }
  scaled->UnlockBits(&to);
  source->UnlockBits(&from);
  return true;
}

}  // namespace

std::unique_ptr<Gdiplus::Bitmap> ResampleImage(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, int width,
                                               int height) {
  auto scaled = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
  if (scaled->GetLastStatus() != Gdiplus::Ok) return nullptr;
  bool shrunk = width <= part.Width && height <= part.Height && ShrinkInto(source, part, scaled.get(), width, height);
  if (!shrunk) {
    Gdiplus::Graphics graphics(scaled.get());
    ApplyQualitySettings(graphics);
    Gdiplus::ImageAttributes attributes;
    attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);  // no transparent bleeding at the edges
    if (graphics.DrawImage(source, Gdiplus::Rect(0, 0, width, height), part.X, part.Y, part.Width, part.Height,
                           Gdiplus::UnitPixel, &attributes) != Gdiplus::Ok) {
      return nullptr;
    }
  }
  return scaled;
}

}  // namespace ui
