// Zero-padded hexadecimal and decimal texts of unsigned numbers, exactly as
// printf's "%0<digits>X", "%0<digits>x" and "%0<digits>u" write them, and
// the decimal texts of std::to_wstring, for code that has no other use for
// printf: the static run-time's printf, with its floating-point formatting,
// is about 28 KB of a binary, its wide form as much again. And the reverse:
// wcstod's numbers (number_text.cpp, a file of its own, so that binaries
// that read none do not carry it). No Windows headers: usable in native
// builds of the pure-logic code.
#pragma once

#include <string>

namespace nbase {

// `value` in hexadecimal, upper case unless `lowerCase`, zero-padded on the
// left to at least `digits` digits.
inline std::string HexText(unsigned long value, int digits, bool lowerCase = false) {
  const char* alphabet = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  char reversed[2 * sizeof value];
  int count = 0;
  do {
    reversed[count++] = alphabet[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string text(digits > count ? digits - count : 0, '0');
  while (count > 0) text += reversed[--count];
  return text;
}

// `value` in decimal, zero-padded on the left to at least `digits` digits.
inline std::string DecimalText(unsigned long value, int digits) {
  char reversed[3 * sizeof value];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text(digits > count ? digits - count : 0, '0');
  while (count > 0) text += reversed[--count];
  return text;
}

// wcstod as the static run-time has it, without linking it (about 24 KB of a
// binary): after ASCII white space, a sign and a decimal number with an
// optional exponent, a hexadecimal one ("0x1.8p3"), "inf", "infinity", "nan"
// or "nan(...)", any case; the value read into an 80-bit long double and
// that stored as a double, each rounded to the nearest. `*end` is where the
// number ends, `text` when there is none (the value is then 0).
double TextToDouble(const wchar_t* text, const wchar_t** end);

// Text of ASCII characters as UTF-16, character by character.
inline std::wstring AsciiToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// `value` in decimal with a '-' in front when negative: what std::to_wstring
// writes for any integer type.
inline std::wstring WideDecimalText(long long value) {
  unsigned long long magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : value;
  wchar_t reversed[3 * sizeof magnitude];
  int count = 0;
  do {
    reversed[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::wstring text(value < 0 ? 1 : 0, L'-');
  while (count > 0) text += reversed[--count];
  return text;
}

}  // namespace nbase
