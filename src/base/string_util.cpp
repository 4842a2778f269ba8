#include "base/string_util.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/big_number.h"

namespace nbase {
namespace {

using internal::BigNumber;

// ---- FormatInto ------------------------------------------------------------

// Collects the text: keeps what fits in the caller's buffer and counts all.
class Sink {
 public:
  Sink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
  void Put(char c) {
    if (length_ + 1 < size_) buffer_[length_] = c;
    ++length_;
  }
  void Put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(text[i]);
  }
  void Repeat(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(c);
  }
  size_t length() const { return length_; }
  void Finish() {
    if (size_ > 0) buffer_[length_ < size_ ? length_ : size_ - 1] = '\0';
  }

 private:
  char* buffer_;
  size_t size_;
  size_t length_ = 0;
};

// One conversion's flags, width and precision.
struct Field {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  size_t width = 0;
  int precision = -1;  // none given
};

// Writes prefix (sign, "0x"), then body, padded to the width as printf does:
// zeros between prefix and body when `zeroPad`, spaces otherwise.
void PutPadded(Sink& out, const Field& field, const char* prefix, size_t prefixLength, const char* body,
               size_t bodyLength, size_t leadingZeros, bool zeroPad) {
  size_t length = prefixLength + leadingZeros + bodyLength;
  size_t pad = field.width > length ? field.width - length : 0;
  if (!field.left && !zeroPad) out.Repeat(' ', pad);
  out.Put(prefix, prefixLength);
  if (!field.left && zeroPad) out.Repeat('0', pad);
  out.Repeat('0', leadingZeros);
  out.Put(body, bodyLength);
  if (field.left) out.Repeat(' ', pad);
}

void PutInteger(Sink& out, const Field& field, char conversion, uintmax_t magnitude, bool negative) {
  char digits[3 * sizeof magnitude];
  size_t count = 0;
  unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (uintmax_t v = magnitude; v != 0; v /= base) digits[sizeof digits - 1 - count++] = alphabet[v % base];
  size_t precision = field.precision < 0 ? 1 : static_cast<size_t>(field.precision);
  // "#" puts a 0 in front of a nonzero octal number (and, as in the
  // run-time's printf, none in front of an empty zero).
  if (conversion == 'o' && field.alternate && count > 0 && precision <= count) precision = count + 1;
  char prefix[2];
  size_t prefixLength = 0;
  if (conversion == 'd' || conversion == 'i') {
    if (negative) prefix[prefixLength++] = '-';
    else if (field.plus) prefix[prefixLength++] = '+';
    else if (field.space) prefix[prefixLength++] = ' ';
  } else if (base == 16 && field.alternate && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = conversion;
  }
  PutPadded(out, field, prefix, prefixLength, digits + sizeof digits - count, count,
            precision > count ? precision - count : 0, field.zero && !field.left && field.precision < 0);
}

// "%f": the value rounded to `precision` decimals, ties to even, exactly as
// the run-time's printf does on the double's exact binary value.
void PutFixed(Sink& out, const Field& field, bool upperCase, double value) {
  bool negative = std::signbit(value);
  char prefix[1];
  size_t prefixLength = 0;
  if (negative) prefix[prefixLength++] = '-';
  else if (field.plus) prefix[prefixLength++] = '+';
  else if (field.space) prefix[prefixLength++] = ' ';
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? (upperCase ? "NAN" : "nan") : (upperCase ? "INF" : "inf");
    PutPadded(out, field, prefix, prefixLength, text, 3, 0, false);
    return;
  }
  size_t precision = field.precision < 0 ? 6 : static_cast<size_t>(field.precision);
  // |value| = mantissa * 2^exponent, from the double's fields.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= uint64_t{1} << 52;
  int exponent = (biased != 0 ? biased : 1) - 1075;
  BigNumber number(mantissa);
  for (size_t i = 0; i < precision; ++i) number.Multiply(10);
  if (exponent >= 0) number.ShiftLeft(exponent);
  else number.ShiftRightRounded(-exponent);
  char digits[800];  // a double times 10^400 has at most 709 digits
  size_t count = number.Digits(digits);
  // Zeros in front so that one digit at least stands before the point.
  size_t zeros = count <= precision ? precision + 1 - count : 0;
  size_t all = zeros + count, integerDigits = all - precision;
  char text[sizeof digits + 402];
  size_t length = 0;
  for (size_t i = 0; i < all; ++i) {
    if (i == integerDigits) text[length++] = '.';
    text[length++] = i < zeros ? '0' : digits[i - zeros];
  }
  if (precision == 0 && field.alternate) text[length++] = '.';
  PutPadded(out, field, prefix, prefixLength, text, length, 0, field.zero && !field.left);
}

int Format(Sink& out, const char* format, va_list args) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    Field field;
    for (;; ++p) {
      char flag = p[1];
      if (flag == '-') field.left = true;
      else if (flag == '+') field.plus = true;
      else if (flag == ' ') field.space = true;
      else if (flag == '#') field.alternate = true;
      else if (flag == '0') field.zero = true;
      else break;
    }
    ++p;
    if (*p == '*') {
      int width = va_arg(args, int);
      if (width < 0) field.left = true;
      field.width = width < 0 ? 0u - static_cast<unsigned>(width) : static_cast<unsigned>(width);
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) field.width = field.width * 10 + (*p - '0');
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int precision = va_arg(args, int);
        field.precision = precision < 0 ? -1 : precision;
        ++p;
      } else {
        long precision = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
          if ((precision = precision * 10 + (*p - '0')) > 400) return -1;
        field.precision = static_cast<int>(precision);
      }
      if (field.precision > 400) return -1;
    }
    // The size: 1 hh, 2 h, 0 none, 3 l, 4 ll, 5 j, 6 z, 7 t.
    int size = 0;
    if (p[0] == 'h') size = p[1] == 'h' ? (++p, 1) : 2;
    else if (p[0] == 'l') size = p[1] == 'l' ? (++p, 4) : 3;
    else if (p[0] == 'j') size = 5;
    else if (p[0] == 'z') size = 6;
    else if (p[0] == 't') size = 7;
    if (size) ++p;
    char conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i': {
        intmax_t v;
        switch (size) {
          case 1: v = static_cast<signed char>(va_arg(args, int)); break;
          case 2: v = static_cast<short>(va_arg(args, int)); break;
          case 3: v = va_arg(args, long); break;
          case 4: v = va_arg(args, long long); break;
          case 5: v = va_arg(args, intmax_t); break;
          case 6:
          case 7: v = va_arg(args, ptrdiff_t); break;
          default: v = va_arg(args, int); break;
        }
        uintmax_t magnitude = v < 0 ? 0 - static_cast<uintmax_t>(v) : static_cast<uintmax_t>(v);
        PutInteger(out, field, conversion, magnitude, v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uintmax_t v;
        switch (size) {
          case 1: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case 2: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case 3: v = va_arg(args, unsigned long); break;
          case 4: v = va_arg(args, unsigned long long); break;
          case 5: v = va_arg(args, uintmax_t); break;
          case 6: v = va_arg(args, size_t); break;
          case 7: v = static_cast<size_t>(va_arg(args, ptrdiff_t)); break;
          default: v = va_arg(args, unsigned); break;
        }
        PutInteger(out, field, conversion, v, false);
        break;
      }
      case 'c': {
        if (size) return -1;
        char c = static_cast<char>(va_arg(args, int));
        PutPadded(out, field, nullptr, 0, &c, 1, 0, false);
        break;
      }
      case 's': {
        if (size) return -1;
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        size_t length = 0;
        while (text[length] && (field.precision < 0 || length < static_cast<size_t>(field.precision))) ++length;
        PutPadded(out, field, nullptr, 0, text, length, 0, false);
        break;
      }
      case 'f':
      case 'F':
        if (size) return -1;
        PutFixed(out, field, conversion == 'F', va_arg(args, double));
        break;
      case '%':
        out.Put('%');
        break;
      default:
        return -1;
    }
  }
  return out.length() > 0x7FFFFFFF ? -1 : static_cast<int>(out.length());
}

std::string VFormat(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = FormatInto(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  FormatInto(&out[0], out.size(), format, args);
  out.resize(n);
  return out;
}

std::wstring VFormat(const wchar_t* format, va_list args) {
  // The C run-time's own wide formatter: "%s" is wide there, unlike C99.
  size_t capacity = 256;
  for (;;) {
    std::wstring out(capacity, L'\0');
    va_list copy;
    va_copy(copy, args);
#ifdef _WIN32
    int n = _vsnwprintf(&out[0], capacity, format, copy);
#else
    int n = std::vswprintf(&out[0], capacity, format, copy);
#endif
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < capacity) {
      out.resize(n);
      return out;
    }
    if (capacity >= (1u << 24)) return {};  // a malformed format, not a long text
    capacity *= 4;
  }
}

}  // namespace

int FormatInto(char* buffer, size_t size, const char* format, va_list args) {
  Sink out(buffer, size);
  int length = Format(out, format, args);
  if (length < 0) {
    if (size > 0) buffer[0] = '\0';
    return -1;
  }
  out.Finish();
  return length;
}

int FormatInto(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatInto(buffer, size, format, args);
  va_end(args);
  return length;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = VFormat(format, args);
  va_end(args);
  return out;
}

void AsciiLower(std::wstring& text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
}

void AsciiLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace nbase
