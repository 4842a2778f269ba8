// FormatInto against the run-time's own C99 snprintf, which it stands in for
// in the shipped files: the same text and the same length for every
// conversion it knows, cut short the same way.
#include "base/string_util.h"

#include <gtest/gtest.h>

#include <cfloat>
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

// Both formatters over the same arguments; the row is printed on failure.
template <typename... Args>
void ExpectSame(const char* format, Args... args) {
  char expected[2048], actual[2048];
  int expectedLength = std::snprintf(expected, sizeof expected, format, args...);
  std::memset(actual, 'x', sizeof actual);
  int actualLength = FormatInto(actual, sizeof actual, format, args...);
  EXPECT_EQ(actualLength, expectedLength) << format;
  EXPECT_STREQ(actual, expected) << format;
}

constexpr long long kSigned[] = {0, 1, -1, 7, -7, 42, 99, -100, 255, 65535, INT_MAX, INT_MIN, 123456789};
constexpr const char* kIntegerFormats[] = {
    "%d",   "%i",    "%5d",   "%-5d|", "%05d",   "%+d",    "% d",    "%.3d",    "%8.3d", "%-8.3d|", "%08.3d",
    "%.0d", "%+.0d", "%02d",  "%03d",  "%04d",   "%u",     "%5u",    "%-5u|",   "%05u",  "%.0u",    "%x",
    "%X",   "%#x",   "%#X",   "%08X",  "%04x",   "%#08x",  "%#.0x",  "%o",      "%#o",   "%#.0o",   "%#5o",
    "%02u", "%03u",  "%+05d", "%- 6d|", "%lu",   "%ld",    "%lx",    "%hd",     "%hu",   "%hhd",    "%hhu",
    "%hx",  "%hhX",  "%zu",   "%zx",   "%td",    "%jd",    "%ju",    "[%*d]",   "[%-*d]", "%.*d"};

TEST(FormatInto, IntegersAsPrintf) {
  for (const char* format : kIntegerFormats) {
    for (long long value : kSigned) {
      const std::string f = format;
      if (f.find('*') != std::string::npos) {
        for (int star : {-6, 0, 3, 9}) ExpectSame(format, star, static_cast<int>(value));
      } else if (f.find("ll") != std::string::npos || f.find('j') != std::string::npos) {
        ExpectSame(format, static_cast<intmax_t>(value));
      } else if (f.find('z') != std::string::npos || f.find('t') != std::string::npos) {
        ExpectSame(format, static_cast<size_t>(value));
      } else if (f.find('l') != std::string::npos) {
        ExpectSame(format, static_cast<long>(value));
      } else {
        ExpectSame(format, static_cast<int>(value));
      }
    }
  }
  for (unsigned long long value : {0ull, 1ull, 4294967296ull, 18446744073709551615ull, 9223372036854775808ull}) {
    ExpectSame("%llu", value);
    ExpectSame("%lld", static_cast<long long>(value));
    ExpectSame("%020llu", value);
    ExpectSame("%llX", value);
    ExpectSame("%#llo", value);
  }
}

TEST(FormatInto, TextCharactersAndPercent) {
  for (const char* text : {"", "a", "download", "through proxy "}) {
    for (const char* format : {"%s", "[%10s]", "[%-10s]", "[%.3s]", "[%5.1s]", "%s%s", "100%% %s"}) {
      if (std::strcmp(format, "%s%s") == 0) ExpectSame(format, text, text);
      else ExpectSame(format, text);
    }
  }
  ExpectSame("%s", static_cast<const char*>(nullptr));
  for (char c : {'a', 'Z', ' ', '%'}) {
    ExpectSame("%c", c);
    ExpectSame("[%3c]", c);
    ExpectSame("[%-3c]", c);
  }
  ExpectSame("%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", 2027u, 1u, 3u, 7u, 5u, 9u, 42u, 1234ul);
  ExpectSame("{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", 0xDEADBEEFu, 0xABCu, 0x4ef0u, 0x8u, 0xA1u, 1u,
             2u, 3u, 0xFFu, 0x10u, 0u);
  ExpectSame("download: attempt %d ended with %lu at %lld bytes; retrying", 3, 12002ul, 123456789012ll);
}

TEST(FormatInto, FixedPointAsPrintf) {
  const double kValues[] = {0.0,   -0.0,   0.5,     1.5,      2.5,     -2.5,   0.05,        0.15,
                            0.25,  0.35,   1e-7,    5e-7,     4.9e-7,  1.0,    9.95,        99.5,
                            100.0, 1024.5, 1e15,    1e16,     1e22,    1e23,   123456789.0, 4294967296.5,
                            DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.1,   2.0 / 3, 1.0 + DBL_EPSILON,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (const char* format : {"%f", "%.0f", "%.1f", "%.3f", "%.17f", "%.30f", "%F", "%10.2f", "%-10.2f|", "%010.2f",
                             "%+f", "% .0f", "%#.0f", "%.0f%%", "%.0f bytes received of %.0f", "%.400f"}) {
    for (double value : kValues) {
      if (std::strstr(format, "of")) ExpectSame(format, value, value * 3);
      else ExpectSame(format, value);
    }
  }
  // Random bit patterns over the whole range and uniform draws as the
  // installer makes them.
  std::mt19937_64 random(17);
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isnan(value)) continue;
    ExpectSame("%f", value);
    ExpectSame("%.1f", value);
    double draw = std::generate_canonical<double, 53>(random) + 1.0;
    ExpectSame("%f", draw);
    ExpectSame("%.0f", draw * 1e6);
    ExpectSame("%.1f", std::ceil(draw * 40 - 1e-9) / 10);
  }
}

TEST(FormatInto, CutsShortAsSnprintf) {
  for (size_t size : {0, 1, 2, 5, 9, 10, 11, 64}) {
    char expected[64], actual[64];
    std::memset(expected, 'x', sizeof expected);
    std::memset(actual, 'x', sizeof actual);
    int expectedLength = std::snprintf(expected, size, "%s-%05d", "abcd", 42);
    int actualLength = FormatInto(actual, size, "%s-%05d", "abcd", 42);
    EXPECT_EQ(actualLength, expectedLength) << size;
    EXPECT_EQ(std::string(actual, sizeof actual), std::string(expected, sizeof expected)) << size;
  }
}

TEST(FormatInto, UnknownConversionsGiveMinusOne) {
  char buffer[16] = "unchanged";
  // Built at run time, so that the compiler's format check does not refuse it.
  std::string format = "a %e b";
  EXPECT_EQ(FormatInto(buffer, sizeof buffer, format.c_str(), 1.0), -1);
  EXPECT_STREQ(buffer, "");
  format = "%.401f";
  EXPECT_EQ(FormatInto(buffer, sizeof buffer, format.c_str(), 1.0), -1);
  EXPECT_EQ(FormatString(format.c_str(), 1.0), "");
}

TEST(FormatString, LongTextsAsPrintf) {
  std::string word(1000, 'w');
  EXPECT_EQ(FormatString("%s%s%d", word.c_str(), "-", 12), word + "-12");
}

}  // namespace
}  // namespace nbase
