// Painting a skinned window (kit/window.h): coalesced repaints of the dirty
// area into the frame surface (kit/frame_surface.h), pushed to a layered
// window or blitted; fades on a timer; large pictures given back when no
// paint draws them.
#include "kit/window.h"

#include <algorithm>
#include <cstring>

#include "base/system_function.h"
#include "kit/image_description.h"
#include "kit/keyboard_focus.h"
#include "kit/pixels.h"
#include "kit/render.h"
#include "kit/resources.h"
#include "kit/window_parts.h"

namespace ui {

using namespace window_parts;

std::vector<std::wstring> window_parts::PaintedImageFiles(const Control& root) {
  std::vector<std::wstring> descriptions, files;
  root.ListPaintedImages(&descriptions);
  for (const std::wstring& description : descriptions) files.push_back(ParseImageDescription(description).file);
  return files;
}

void Window::Invalidate(const RECT& rect) {
  CheckOwnerThread();
  if (!hwnd_ || rect.right <= rect.left || rect.bottom <= rect.top) return;
  RECT merged;
  ::UnionRect(&merged, &dirty_, &rect);
  dirty_ = merged;
  if (!paintPosted_ && !inRender_) {
    paintPosted_ = true;
    ::PostMessageW(hwnd_, kPaintMessage, 0, 0);
  }
}

void Window::NeedArrange() {
  CheckOwnerThread();
  arrangeNeeded_ = true;
  if (hwnd_ && !paintPosted_ && !inRender_) {
    paintPosted_ = true;
    ::PostMessageW(hwnd_, kPaintMessage, 0, 0);
  }
}

void Window::PaintNow() { Render(); }
void Window::EnsureSurface(int width, int height) {
  if (surface_.Ensure(width, height)) dirty_ = RECT{0, 0, width, height};
}

void Window::Render() {
  paintPosted_ = false;
  if (!hwnd_) return;
  SIZE size = GetClientSize();
  if (size.cx <= 0 || size.cy <= 0) return;
  inRender_ = true;
  EnsureSurface(size.cx, size.cy);
  if (arrangeNeeded_ && root_) {
    arrangeNeeded_ = false;
    root_->SetPos(RECT{0, 0, size.cx, size.cy});
  }
  keyboard_->BeforePaint();
  inRender_ = false;
  RECT client = {0, 0, size.cx, size.cy};
  RECT dirty;
  void* const bits = surface_.bits();
  if (!bits || !::IntersectRect(&dirty, &dirty_, &client)) {
    dirty_ = RECT{0, 0, 0, 0};
    return;
  }
  dirty_ = RECT{0, 0, 0, 0};
  {
    // GDI+ draws straight into the rows of the DIB section; only the dirty
    // rectangle is cleared and painted. The rows are cleared by hand: a
    // transparent fill through GDI+ took milliseconds of the first frame.
    for (LONG y = dirty.top; y < dirty.bottom; ++y) {
      std::memset(static_cast<BYTE*>(bits) + (static_cast<size_t>(y) * size.cx + dirty.left) * 4, 0,
                  static_cast<size_t>(dirty.right - dirty.left) * 4);
    }
    Gdiplus::Bitmap canvas(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
    Gdiplus::Graphics graphics(&canvas);
    Gdiplus::Rect area(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    graphics.SetClip(area);
    ScopedPixelTarget direct(graphics, PixelRows{static_cast<BYTE*>(bits), size.cx, size.cy, size.cx * 4},
                             POINT{0, 0}, dirty);
    ApplyQualitySettings(graphics);
    inRender_ = true;
    if (root_ && !contentHidden_) {
      root_->Paint(graphics, dirty);
      keyboard_->PaintRing(graphics);
    }
    inRender_ = false;
  }
  ::GdiFlush();
  if (layered_) {
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof info;
    info.psize = &size;
    info.hdcSrc = surface_.dc();
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = &dirty;
    // Only the dirty rectangle travels where the system can take it (Vista
    // on); the whole frame otherwise.
    using UpdateIndirectFn = BOOL(WINAPI*)(HWND, const UPDATELAYEREDWINDOWINFO*);
    auto updateIndirect = nbase::GetSystemFunction<UpdateIndirectFn>(L"user32.dll", "UpdateLayeredWindowIndirect");
    if (!updateIndirect || !updateIndirect(hwnd_, &info)) {
      ::UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, surface_.dc(), &source, 0, &blend, ULW_ALPHA);
    }
  } else {
    ::InvalidateRect(hwnd_, &dirty, FALSE);
  }
}

bool Window::CopyFrame(std::vector<DWORD>* pixels, SIZE* size) const {
  if (!surface_.bits()) return false;
  *size = surface_.size();
  const DWORD* bits = static_cast<const DWORD*>(surface_.bits());
  pixels->assign(bits, bits + static_cast<size_t>(size->cx) * size->cy);
  return true;
}

void Window::PictureReplaced(const std::wstring& file) {
  if (HoldsLargeImage(file, skinPath_)) ReleaseUnpaintedImages();
}

void Window::ReleaseUnpaintedImages() {
  if (root_) ReleaseImagesExcept(PaintedImageFiles(*root_), skinPath_);
}

void Window::StartAnimation(Control* control) {
  if (!hwnd_) return;
  if (std::find(animating_.begin(), animating_.end(), control) == animating_.end()) animating_.push_back(control);
  ::SetTimer(hwnd_, kAnimationTimer, kAnimationStepMs, nullptr);
}

}  // namespace ui
