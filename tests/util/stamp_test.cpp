#include "util/stamp.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>

namespace quill {
namespace {

int64_t LocalToUnix100ns(SYSTEMTIME local) {
  SYSTEMTIME utc;
  EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  FILETIME ft;
  SystemTimeToFileTime(&utc, &ft);
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return ticks - 116444736000000000LL;
}

TEST(TimeStamp, FormatsLocalTimeWithMilliseconds) {
  SYSTEMTIME t = {};
  t.wYear = 2025; t.wMonth = 3; t.wDay = 17; t.wHour = 9; t.wMinute = 5; t.wSecond = 3;
  t.wMilliseconds = 42;
  EXPECT_EQ(FormatTimeStamp(LocalToUnix100ns(t)), "2025-03-17 09:05:03 042");
  t.wMilliseconds = 999;
  EXPECT_EQ(FormatTimeStamp(LocalToUnix100ns(t) + 9999), "2025-03-17 09:05:03 999");
}

TEST(TimeStamp, NowHasTheShape) {
  EXPECT_TRUE(std::regex_match(MakeTimeStamp(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{3})")));
}

TEST(GuidText, ShapeAndCase) {
  std::string a = NewGuidText(), b = NewGuidText();
  ASSERT_EQ(a.size(), 38u);
  EXPECT_TRUE(std::regex_match(
      a, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << a;
  EXPECT_NE(a, b);
}

TEST(RandomNumberText, InRangeWithSixDecimals) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string text = RandomNumberText();
    ASSERT_TRUE(std::regex_match(text, std::regex(R"([12]\.\d{6})"))) << text;
    double value = std::atof(text.c_str());
    EXPECT_GE(value, 1.0);
    EXPECT_LE(value, 2.0);
    seen.insert(text);
  }
  EXPECT_GT(seen.size(), 40u) << "each call must be seeded afresh";
}

}  // namespace
}  // namespace quill
