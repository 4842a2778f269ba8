// Zero-padded number texts against the printf formats they stand in for.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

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

}  // namespace
}  // namespace nbase
