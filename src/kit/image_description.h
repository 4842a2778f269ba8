// Image descriptions as skins and code give them: a bare file name
// ("16.png") or an attribute text ("file='2025.png' dest='168,4,180,16'").
// Pure text logic, no Windows headers.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct ImageRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ImageRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct ImageDescription {
  std::wstring file;       // relative to the skin folder, then the theme folder
  bool hasDest = false;    // destination inside the control, in 100 % units
  ImageRect dest;
  bool hasSource = false;  // part of the picture, in picture pixels
  ImageRect source;
  int fade = 255;          // opacity 0..255
};

// Parses `text`. Keys other than file, dest, source and fade, and values that
// do not parse, are listed in `problems` (when given) and otherwise ignored.
// An empty text gives an empty file name: no image.
ImageDescription ParseImageDescription(const std::wstring& text,
                                       std::vector<std::wstring>* problems = nullptr);

// Splits an attribute list `a='1' b="2"` into pairs; false on broken syntax
// (the pairs read up to the fault are kept).
bool ParseAttributeList(const std::wstring& text,
                        std::vector<std::pair<std::wstring, std::wstring>>* pairs);

// "l,t,r,b" with optional blanks; false when not four integers.
bool ParseRect(const std::wstring& text, ImageRect* rect);
// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB"; false otherwise.
bool ParseColor(const std::wstring& text, unsigned int* argb);

}  // namespace ui
