// A window's frame: a 32-bit top-down DIB section selected into a memory
// DC, its rows premultiplied ARGB. The DC, the section and the selection are
// each owned, and go in that reverse order. Internal to the toolkit.
#pragma once

#include <windows.h>

#include <utility>

#include "base/scoped_handle.h"

namespace ui {

// Keeps an object selected into a DC and selects the DC's previous object
// back when it goes: a DC must not be deleted, nor its object freed, while
// something it did not start with is selected.
class ScopedSelection {
 public:
  ScopedSelection() = default;
  ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ScopedSelection(ScopedSelection&& other) noexcept
      : dc_(std::exchange(other.dc_, nullptr)), previous_(std::exchange(other.previous_, nullptr)) {}
  ScopedSelection& operator=(ScopedSelection&& other) noexcept {
    if (this != &other) {
      reset();
      dc_ = std::exchange(other.dc_, nullptr);
      previous_ = std::exchange(other.previous_, nullptr);
    }
    return *this;
  }
  ~ScopedSelection() { reset(); }

  void reset() {
    if (dc_ && previous_) ::SelectObject(dc_, previous_);
    dc_ = nullptr;
    previous_ = nullptr;
  }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

class FrameSurface {
 public:
  // Makes the surface `width` x `height`, cleared to transparent, unless it
  // has that size already. True only when a new surface was made; when one
  // cannot be made the surface is empty and false is returned.
  bool Ensure(int width, int height);

  HDC dc() const { return dc_.get(); }
  void* bits() const { return bits_; }  // null when empty
  SIZE size() const { return size_; }

 private:
  void Clear();

  nbase::ScopedDc dc_;
  nbase::ScopedGdiObject bitmap_;
  ScopedSelection selection_;  // last: put back before the bitmap and the DC go
  void* bits_ = nullptr;
  SIZE size_ = {0, 0};
};

}  // namespace ui
