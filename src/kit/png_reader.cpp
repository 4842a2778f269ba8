#include "kit/png_reader.h"

#include <zlib.h>

#include <cstring>

namespace ui {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxSide = 16384;  // a damaged or hostile file must not take the memory

uint32_t BigEndian32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

uint32_t BigEndian16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) << 8 | b[1];
}

// Rounded as the platform's converter to premultiplied pixels rounds.
inline uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 255) return 0xFF000000u | r << 16 | g << 8 | b;
  return a << 24 | (r * a + 127) / 255 << 16 | (g * a + 127) / 255 << 8 | (b * a + 127) / 255;
}

inline unsigned Paeth(int a, int b, int c) {
  int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter, given the row above (null for the first row).
bool Unfilter(int filter, unsigned char* row, const unsigned char* above, size_t length, size_t step) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = step; i < length; ++i) row[i] += row[i - step];
      return true;
    case 2:
      if (above) {
        for (size_t i = 0; i < length; ++i) row[i] += above[i];
      }
      return true;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        unsigned left = i >= step ? row[i - step] : 0, up = above ? above[i] : 0;
        row[i] += static_cast<unsigned char>((left + up) / 2);
      }
      return true;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        int left = i >= step ? row[i - step] : 0, up = above ? above[i] : 0;
        int corner = above && i >= step ? above[i - step] : 0;
        row[i] += static_cast<unsigned char>(Paeth(left, up, corner));
      }
      return true;
    default:
      return false;
  }
}

// Fills `size` bytes from the stream; false when it ends early or is damaged.
bool InflateExactly(z_stream* stream, unsigned char* to, size_t size) {
  stream->next_out = to;
  stream->avail_out = static_cast<uInt>(size);
  while (stream->avail_out > 0) {
    int result = inflate(stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) return false;
  }
  return stream->avail_out == 0;
}

int Channels(int colour) {
  switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

}  // namespace

bool PngReader::Open(const std::string& file) {
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) return false;
  bool header = false;
  for (size_t at = sizeof kSignature;;) {
    if (file.size() - at < 12) return false;  // no end chunk
    const uint32_t length = BigEndian32(&file[at]);
    if (length > file.size() - at - 12) return false;
    const char* type = &file[at + 4];
    const char* body = type + 4;
    uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type), length + 4);
    if (crc != BigEndian32(body + length)) return false;
    at += 12 + static_cast<size_t>(length);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header || length != 13) return false;
      header = true;
      uint32_t width = BigEndian32(body), height = BigEndian32(body + 4);
      const int depth = static_cast<unsigned char>(body[8]);
      colour_ = static_cast<unsigned char>(body[9]);
      // Compression and filter methods 0, no interlacing, 8 bits a sample.
      if (depth != 8 || Channels(colour_) == 0 || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
      width_ = static_cast<int>(width);
      height_ = static_cast<int>(height);
    } else if (!header) {
      return false;  // the header comes first
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (length == 0 || length % 3 != 0 || length / 3 > 256 || !palette_.empty()) return false;
      for (uint32_t i = 0; i < length; i += 3) {
        auto b = reinterpret_cast<const unsigned char*>(body + i);
        palette_.push_back(0xFF000000u | static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2]);
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      if (colour_ == 3) {
        if (length > palette_.size()) return false;
        for (uint32_t i = 0; i < length; ++i) {
          palette_[i] = static_cast<uint32_t>(static_cast<unsigned char>(body[i])) << 24 | (palette_[i] & 0xFFFFFF);
        }
      } else if (colour_ == 0 || colour_ == 2) {
        const uint32_t samples = colour_ == 0 ? 1 : 3;
        if (length != 2 * samples) return false;
        keyed_ = true;
        for (uint32_t i = 0; i < samples; ++i) key_[i] = BigEndian16(body + 2 * i);
      }
      // Pictures with an alpha channel carry no such chunk; one is ignored.
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      data_.append(body, length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (!(type[0] & 0x20)) {
      return false;  // a critical chunk this reader does not know
    }
  }
  return header && !data_.empty() && (colour_ != 3 || !palette_.empty());
}

bool PngReader::Decode(uint8_t* rows, int stride, bool threeBytes) const {
  if (width_ <= 0 || height_ <= 0 || !rows) return false;
  const size_t step = static_cast<size_t>(Channels(colour_));
  const size_t length = static_cast<size_t>(width_) * step;
  // Two rows: the one being read and the one above, which filters refer to.
  std::vector<unsigned char> buffer(2 * (length + 1));
  unsigned char* current = buffer.data();
  unsigned char* above = nullptr;
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data_.data()));
  stream.avail_in = static_cast<uInt>(data_.size());
  bool ok = true;
  for (int y = 0; ok && y < height_; ++y) {
    ok = InflateExactly(&stream, current, length + 1) && Unfilter(current[0], current + 1, above, length, step);
    if (!ok) break;
    const unsigned char* in = current + 1;
    if (threeBytes) {
      uint8_t* bytes = rows + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < width_; ++x, in += step, bytes += 3) {
        bytes[0] = in[step - 1];
        bytes[1] = in[step / 2];
        bytes[2] = in[0];
      }
    } else {
      auto* out = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < width_; ++x, in += step) {
        switch (colour_) {
          case 0: {
            uint32_t a = keyed_ && in[0] == key_[0] ? 0 : 255;
            out[x] = Premultiplied(a, in[0], in[0], in[0]);
            break;
          }
          case 2: {
            uint32_t a = keyed_ && in[0] == key_[0] && in[1] == key_[1] && in[2] == key_[2] ? 0 : 255;
            out[x] = Premultiplied(a, in[0], in[1], in[2]);
            break;
          }
          case 3: {
            if (in[0] >= palette_.size()) {
              ok = false;
              break;
            }
            uint32_t c = palette_[in[0]];
            out[x] = Premultiplied(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
            break;
          }
          case 4:
            out[x] = Premultiplied(in[1], in[0], in[0], in[0]);
            break;
          default:
            out[x] = Premultiplied(in[3], in[0], in[1], in[2]);
            break;
        }
      }
    }
    above = current + 1;
    current = current == buffer.data() ? buffer.data() + length + 1 : buffer.data();
  }
  inflateEnd(&stream);
  return ok;
}

}  // namespace ui
