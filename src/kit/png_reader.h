// Reads the PNG files of a skin with zlib, the toolkit's own way past the
// platform codecs: under Wine those (WIC, reached through COM) hold about
// 2 MB for the rest of the process once started. Internal to the toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class PngReader {
 public:
  // Takes a whole file held in memory and reads its chunks (the pixel data is
  // copied). True for 8-bit greyscale, RGB, palette, greyscale with
  // alpha and RGBA pictures, not interlaced; false for any other kind and
  // for any damage found so far, and the caller then tries the platform
  // codecs.
  bool Open(const std::string& file);
  int width() const { return width_; }
  int height() const { return height_; }
  // Whether every pixel is opaque: greyscale or RGB without a transparent value.
  bool Opaque() const { return (colour_ == 0 || colour_ == 2) && !keyed_; }
  // Decodes into `rows` (premultiplied 0xAARRGGBB, `stride` bytes from one
  // row to the next), a row at a time. False when the pixel data is damaged.
  bool Decode(uint8_t* rows, int stride) const { return Decode(rows, stride, false); }
  // The same as 3-byte blue, green, red pixels; only for an Opaque() picture.
  bool DecodeOpaque(uint8_t* rows, int stride) const { return Opaque() && Decode(rows, stride, true); }

 private:
  bool Decode(uint8_t* rows, int stride, bool threeBytes) const;

  int width_ = 0, height_ = 0, colour_ = -1;
  std::string data_;                    // the compressed pixel chunks, joined
  std::vector<uint32_t> palette_;       // straight 0xAARRGGBB
  bool keyed_ = false;                  // a transparent grey or RGB value
  uint32_t key_[3] = {};
};

}  // namespace ui
