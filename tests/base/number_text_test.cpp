// Number texts against the printf formats and the wcstod they stand in for.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace nbase {
namespace {

constexpr unsigned long kValues[] = {0, 1, 9, 10, 15, 16, 99, 100, 255, 256, 999, 1000, 4095, 4096,
                                     9999, 10000, 65535, 65536, 0x7FFFFFFF, 0xDEADBEEF, ULONG_MAX};

TEST(NumberText, HexTextIsPrintfsZeroPaddedHex) {
  for (unsigned long value : kValues) {
    for (int digits = 1; digits <= 10; ++digits) {
      for (bool lowerCase : {false, true}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, lowerCase ? "%0*lx" : "%0*lX", digits, value);
        EXPECT_EQ(HexText(value, digits, lowerCase), expected) << value << " in " << digits;
      }
    }
  }
}

TEST(NumberText, DecimalTextIsPrintfsZeroPaddedDecimal) {
  for (unsigned long value : kValues) {
    for (int digits = 1; digits <= 12; ++digits) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%0*lu", digits, value);
      EXPECT_EQ(DecimalText(value, digits), expected) << value << " in " << digits;
    }
  }
}

TEST(NumberText, WideDecimalTextIsToWstring) {
  constexpr long long kSigned[] = {0, 1, -1, 9, -10, 65535, 2147483647, -2147483647 - 1, 4294967296,
                                   9223372036854775807, -9223372036854775807 - 1};
  for (long long value : kSigned) EXPECT_EQ(WideDecimalText(value), std::to_wstring(value)) << value;
  for (unsigned long value : kValues) EXPECT_EQ(WideDecimalText(value), std::to_wstring(value)) << value;
  EXPECT_EQ(AsciiToWide("0123abcdef:.del%"), L"0123abcdef:.del%");
}

// TextToDouble against the run-time's wcstod: the same double, bit for bit,
// and the same end.
void ExpectSameNumber(const std::wstring& text) {
  wchar_t* expectedEnd = nullptr;
  double expected = std::wcstod(text.c_str(), &expectedEnd);
  const wchar_t* actualEnd = nullptr;
  double actual = TextToDouble(text.c_str(), &actualEnd);
  std::string shown(text.begin(), text.end());
  if (shown.size() > 120) shown = shown.substr(0, 60) + "..." + shown.substr(shown.size() - 60);
  EXPECT_EQ(actualEnd - text.c_str(), expectedEnd - text.c_str()) << shown;
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << shown;
  } else {
    uint64_t expectedBits, actualBits;
    std::memcpy(&expectedBits, &expected, sizeof expected);
    std::memcpy(&actualBits, &actual, sizeof actual);
    EXPECT_EQ(actualBits, expectedBits) << shown << " gives " << actual << " for " << expected;
  }
}

TEST(TextToDouble, FormsAsWcstod) {
  static constexpr const wchar_t* kTexts[] = {
      L"", L"0", L"-0", L"+0", L"1", L"-1", L"100", L"0.5", L".5", L"5.", L".", L"-.", L"+", L"-", L"e5", L"1e5",
      L"1E5", L"1e", L"1e+", L"1e-", L"1e+5x", L"1.5e-3", L"2.5E+10", L"  7", L"\t\n\v\f\r 8", L"1 ", L"1x",
      L"00000000000000000000001", L"0.000000000000000000000000001", L"1e308", L"1.7976931348623157e308",
      L"1.7976931348623158e308", L"1.7976931348623159e308", L"1e309", L"-1e309", L"1e-307", L"2.2250738585072014e-308",
      L"2.2250738585072011e-308", L"4.9406564584124654e-324", L"2.4703282292062327e-324",
      L"2.4703282292062328e-324", L"1e-324", L"1e-400", L"-1e-400", L"1e99999999999", L"1e-99999999999",
      L"123456789012345678901234567890", L"0.1", L"0.2", L"0.3", L"3.14159265358979323846264338327950288",
      L"0x", L"0x1", L"0X1P3", L"0x1.8p1", L"0x.8", L"0x.p1", L"0x1p", L"0x1p-1074", L"0x1p-1075", L"0x1p-1076",
      L"0x1.0000000000000800000000001p0", L"0x1.00000000000008p0", L"0x1.00000000000018p0", L"0x1p1023",
      L"0x1p1024", L"0x1.fffffffffffff8p1023", L"0xffffffffffffffffffffffffffffffffffffffff", L"-0x10",
      L"0xg", L"inf", L"INF", L"-Inf", L"infinity", L"Infinity", L"infinit", L"infx", L"nan", L"NaN", L"-nan",
      L"nan()", L"nan(123)", L"nan(abc_XYZ)", L"nan(", L"nan(1", L"nan(-)", L"in", L"na", L"i", L"1.0.0",
      L"1,5", L"1..5", L"+-1", L"--1", L"1e+-5", L"1.e5", L".e5", L"0.000e-1000", L"0e999999", L"-.", L"+.", L"-e5",
      L"-x", L"- 1", L"-0x", L"  -", L" -x", L"-\u3000", L"nan( )", L"nan(a b)", L"nan(\u3000)", L"nan(()",
      L"nan(\u00e9)", L"nan(0x12)", L"nan(-", L"nan(1.5)", L"nan(\t)", L"nan())", L"-nan(", L"1\u00e9",
      L"1\u3000", L"nan(\u00ff)", L"nan(\u0100)"};
  for (const wchar_t* text : kTexts) ExpectSameNumber(text);
  // Every character in front of and behind a number.
  for (unsigned c = 1; c < 0x10000; ++c) {
    ExpectSameNumber(std::wstring(1, static_cast<wchar_t>(c)) + L"1");
    ExpectSameNumber(L"1" + std::wstring(1, static_cast<wchar_t>(c)));
  }
}

TEST(TextToDouble, NumbersAsWcstod) {
  std::mt19937_64 random(29);
  auto digits = [&](int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) text += static_cast<wchar_t>(L'0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 4000; ++i) {
    int length = 1 + static_cast<int>(random() % (i % 50 == 0 ? 900 : 25));
    std::wstring text = digits(length);
    if (random() % 2) text.insert(random() % (text.size() + 1), L".");
    if (text == L".") text = L"0.";
    if (random() % 2) text += L"e" + std::to_wstring(static_cast<int>(random() % 700) - 350);
    if (random() % 4 == 0) text = L"-" + text;
    ExpectSameNumber(text);
  }
  // Doubles printed in full, and the points halfway between two doubles and
  // between two long doubles, where the roundings decide.
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char text[1200];
    std::snprintf(text, sizeof text, "%.17e", value);
    ExpectSameNumber(std::wstring(text, text + std::strlen(text)));
    long double next = std::nextafter(value, std::numeric_limits<double>::infinity());
    long double half = (static_cast<long double>(value) + next) / 2;
    for (long double point : {half, std::nextafter(half, 0.0L), std::nextafter(half, 1e400L)}) {
      std::snprintf(text, sizeof text, "%.800Le", point);
      ExpectSameNumber(std::wstring(text, text + std::strlen(text)));
      std::snprintf(text, sizeof text, "%.25Le", point);
      ExpectSameNumber(std::wstring(text, text + std::strlen(text)));
      std::snprintf(text, sizeof text, "%La", point);
      ExpectSameNumber(std::wstring(text, text + std::strlen(text)));
    }
    std::snprintf(text, sizeof text, "%a", value);
    ExpectSameNumber(std::wstring(text, text + std::strlen(text)));
  }
}

}  // namespace
}  // namespace nbase
