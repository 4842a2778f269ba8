#include "base/number_text.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

#include "base/big_number.h"

namespace nbase {
namespace {

using internal::BigNumber;

// (mantissa + a little when `sticky`) * 2^exponent as the run-time's wcstod
// gives it: rounded to the 64 bits of a long double first, then to a double,
// both to the nearest, ties to even.
double RoundTwice(BigNumber& mantissa, int exponent, bool sticky, bool negative) {
  uint64_t bits = 0;
  int length = mantissa.BitLength();
  if (length > 0) {
    uint64_t m64;
    if (length > 64) {
      int shift = length - 64;
      bool half = mantissa.Bit(shift - 1), below = sticky || mantissa.AnyBitBelow(shift - 1);
      mantissa.ShiftRight(shift);
      m64 = mantissa.Low64();
      exponent += shift;
      if (half && (below || (m64 & 1)) && ++m64 == 0) {
        m64 = uint64_t{1} << 63;
        ++exponent;
      }
    } else {
      m64 = mantissa.Low64() << (64 - length);
      exponent -= 64 - length;
    }
    // Now value = m64 * 2^exponent with the top bit of m64 set.
    int top = exponent + 63;
    if (top > 1023) {
      bits = uint64_t{0x7FF} << 52;
    } else {
      int keep = top >= -1022 ? 53 : top + 1075;  // fewer bits below the normal range
      if (keep >= 0) {
        int drop = 64 - keep;
        uint64_t rounded = drop == 64 ? 0 : m64 >> drop;
        bool half = (m64 >> (drop - 1)) & 1;
        bool below = (m64 & ((uint64_t{1} << (drop - 1)) - 1)) != 0;
        if (half && (below || (rounded & 1))) ++rounded;
        if (keep == 53) {
          if (rounded == uint64_t{1} << 53) {
            rounded >>= 1;
            ++top;
          }
          bits = top > 1023 ? uint64_t{0x7FF} << 52
                            : (static_cast<uint64_t>(top + 1023) << 52) | (rounded & ((uint64_t{1} << 52) - 1));
        } else {
          bits = rounded;  // a carry into bit 52 makes it the smallest normal number, as it should
        }
      }
    }
  }
  if (negative) bits |= uint64_t{1} << 63;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool StartsWithLower(const wchar_t* text, const char* word) {
  for (; *word; ++text, ++word)
    if (*text != *word && *text != *word - 'a' + 'A') return false;
  return true;
}

// An optional exponent ("e-12", "p+3") at *p: adds it to `exponent` and moves
// past it when digits follow; leaves both alone otherwise.
void ReadExponent(const wchar_t*& p, wchar_t letter, long* exponent) {
  const wchar_t* q = p;
  if (*q != letter && *q != letter - L'a' + L'A') return;
  ++q;
  bool negative = *q == L'-';
  if (*q == L'+' || *q == L'-') ++q;
  if (!IsDigit(*q)) return;
  long value = 0;
  for (; IsDigit(*q); ++q)
    if (value < 100000) value = value * 10 + (*q - L'0');
  *exponent += negative ? -value : value;
  p = q;
}

// The decimal digits at *p and after: D * 10^k, D of at most 800
// significant digits (enough to round every double exactly), the rest only
// noted as nonzero. False when there is no digit.
bool ReadDecimal(const wchar_t*& p, BigNumber* digits, long* exponent, bool* sticky) {
  constexpr int kKept = 800;
  int kept = 0;
  bool any = false;
  for (; IsDigit(*p); ++p, any = true) {
    if (kept < kKept) {
      if (kept > 0 || *p != L'0') {
        digits->Multiply(10);
        digits->Add(*p - L'0');
        ++kept;
      }
    } else {
      *sticky |= *p != L'0';
      ++*exponent;
    }
  }
  if (*p == L'.' && (any || IsDigit(p[1]))) {
    for (++p; IsDigit(*p); ++p, any = true) {
      if (kept < kKept) {
        if (kept > 0 || *p != L'0') {
          digits->Multiply(10);
          digits->Add(*p - L'0');
          ++kept;
        }
        --*exponent;
      } else {
        *sticky |= *p != L'0';
      }
    }
  }
  return any;
}

double DecimalToDouble(BigNumber& digits, long exponent, bool sticky, bool negative) {
  if (digits.IsZero()) return RoundTwice(digits, 0, false, negative);
  // Digits * 10^exponent against the range of doubles, with room to spare.
  long magnitude = static_cast<long>(digits.BitLength() * 0.30103) + exponent;
  if (magnitude > 320) {
    BigNumber huge(1);
    return RoundTwice(huge, 2000, false, negative);
  }
  if (magnitude < -340) return negative ? -0.0 : 0.0;
  if (exponent >= 0) {
    for (long i = 0; i < exponent; ++i) digits.Multiply(10);
    return RoundTwice(digits, 0, sticky, negative);
  }
  BigNumber divisor(1);
  for (long i = 0; i < -exponent; ++i) divisor.Multiply(10);
  // The quotient digits * 2^shift / divisor to 66 bits at least, by long
  // division one bit at a time; a remainder only counts as nonzero.
  int shift = divisor.BitLength() - digits.BitLength() + 66;
  if (shift < 0) shift = 0;
  digits.ShiftLeft(shift);
  BigNumber quotient, remainder;
  for (int bit = digits.BitLength() - 1; bit >= 0; --bit) {
    remainder.ShiftLeft(1);
    if (digits.Bit(bit)) remainder.Add(1);
    quotient.ShiftLeft(1);
    if (!remainder.LessThan(divisor)) {
      remainder.Subtract(divisor);
      quotient.Add(1);
    }
  }
  return RoundTwice(quotient, -shift, sticky || !remainder.IsZero(), negative);
}

// wcstod on a text the run-time would read whole; TextToDouble cuts it first.
double ReadDouble(const wchar_t* text, const wchar_t** end) {
  const wchar_t* p = text;
  while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
  bool negative = *p == L'-';
  if (*p == L'+' || *p == L'-') ++p;
  *end = text;
  // A text without a number gives 0, negative after a minus sign unless the
  // text ends there.
  const double zero = negative && *p != 0 ? -0.0 : 0.0;
  if (StartsWithLower(p, "inf")) {
    *end = p + (StartsWithLower(p + 3, "inity") ? 8 : 3);
    BigNumber one(1);
    return RoundTwice(one, 2000, false, negative);
  }
  if (StartsWithLower(p, "nan")) {
    p += 3;
    if (*p == L'(') {
      const wchar_t* close = std::wcschr(p, L')');
      if (close) p = close + 1;
    }
    *end = p;
    double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  BigNumber digits;
  bool sticky = false;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') &&
      (HexDigit(p[2]) >= 0 || (p[2] == L'.' && HexDigit(p[3]) >= 0))) {
    // Hexadecimal: H * 2^exponent, H of at most 32 significant digits.
    p += 2;
    long exponent = 0;
    int kept = 0;
    for (; HexDigit(*p) >= 0; ++p) {
      if (kept < 32) {
        if (kept > 0 || *p != L'0') {
          digits.Multiply(16);
          digits.Add(HexDigit(*p));
          ++kept;
        }
      } else {
        sticky |= *p != L'0';
        exponent += 4;
      }
    }
    if (*p == L'.') {
      for (++p; HexDigit(*p) >= 0; ++p) {
        if (kept < 32) {
          if (kept > 0 || *p != L'0') {
            digits.Multiply(16);
            digits.Add(HexDigit(*p));
            ++kept;
          }
          exponent -= 4;
        } else {
          sticky |= *p != L'0';
        }
      }
    }
    ReadExponent(p, L'p', &exponent);
    *end = p;
    long top = digits.BitLength() + exponent;
    if (!digits.IsZero() && top > 1100) exponent = 2000;
    if (!digits.IsZero() && top < -1200) return negative ? -0.0 : 0.0;
    return RoundTwice(digits, static_cast<int>(exponent), sticky, negative);
  }
  long exponent = 0;
  if (!ReadDecimal(p, &digits, &exponent, &sticky)) return zero;
  ReadExponent(p, L'e', &exponent);
  *end = p;
  return DecimalToDouble(digits, exponent, sticky, negative);
}

}  // namespace

double TextToDouble(const wchar_t* whole, const wchar_t** end) {
  // The run-time reads a narrow copy, which ends before the first character
  // above U+00FF.
  size_t readable = 0;
  while (whole[readable] != 0 && whole[readable] <= 0xFF) ++readable;
  const std::wstring copy(whole, readable);
  const wchar_t* text = copy.c_str();
  const wchar_t* p = text;
  double value = ReadDouble(text, &p);
  *end = whole + (p - text);
  return value;
}

}  // namespace nbase
