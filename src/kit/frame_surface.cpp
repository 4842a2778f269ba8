// A window's frame surface (kit/frame_surface.h).
#include "kit/frame_surface.h"

#include <cstring>

namespace ui {

void FrameSurface::Clear() {
  // The bitmap must leave the DC before either is deleted, so the selection goes first.
  selection_.reset();
  bitmap_.reset();
  dc_.reset();
  bits_ = nullptr;
}

bool FrameSurface::Ensure(int width, int height) {
  // size_ counts only while a DC exists, since Clear leaves it unchanged.
  if (dc_ && size_.cx == width && size_.cy == height) return false;
  Clear();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_.reset(::CreateCompatibleDC(nullptr));
  bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
  if (!dc_ || !bitmap_ || !bits_) {
    Clear();
    size_ = SIZE{0, 0};
    return false;
  }
  selection_ = ScopedSelection(dc_.get(), bitmap_.get());
  size_ = SIZE{width, height};
  // At four bytes a pixel the rows need no padding, so one block covers them: 10 x 5 clears 200
  // bytes, all transparent.
  std::memset(bits_, 0, static_cast<size_t>(width) * height * 4);
  return true;
}

}  // namespace ui
