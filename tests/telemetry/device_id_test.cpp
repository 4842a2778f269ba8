// The texts a derived device identifier is made from, checked for their forms.
#include "telemetry/device_id.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace quill::telemetry {
namespace {

bool AllOf(const std::string& text, size_t from, size_t count, const char* allowed) {
  return text.find_first_not_of(allowed, from) >= from + count;
}

TEST(DeviceIdParts, GuidTextHasItsMixedCaseForm) {
  constexpr char kUpper[] = "0123456789ABCDEF";
  constexpr char kLower[] = "0123456789abcdef";
  std::string a = GuidText();
  ASSERT_EQ(a.size(), 38u) << a;
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  for (size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(a[dash], '-') << a;
  EXPECT_TRUE(AllOf(a, 1, 8, kUpper)) << a;
  EXPECT_TRUE(AllOf(a, 10, 4, kUpper)) << a;
  EXPECT_TRUE(AllOf(a, 15, 4, kLower)) << a;  // the third group is written in lower case
  EXPECT_TRUE(AllOf(a, 20, 4, kUpper)) << a;
  EXPECT_TRUE(AllOf(a, 25, 12, kUpper)) << a;
  EXPECT_NE(GuidText(), a);
}

TEST(DeviceIdParts, ProcessorTextIs32UpperHexDigitsAndStable) {
  std::string text = ProcessorText();
  ASSERT_EQ(text.size(), 32u);
  EXPECT_TRUE(AllOf(text, 0, 32, "0123456789ABCDEF")) << text;
  EXPECT_EQ(ProcessorText(), text);
}

TEST(DeviceIdParts, LocalTimeTextHasMilliseconds) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string text = LocalTimeText();
  ASSERT_EQ(text.size(), 18u) << text;
  EXPECT_EQ(text[14], '.');
  EXPECT_TRUE(AllOf(text, 0, 14, "0123456789")) << text;
  EXPECT_TRUE(AllOf(text, 15, 3, "0123456789")) << text;
  EXPECT_EQ(text.substr(0, 4), std::to_string(now.wYear));
}

TEST(DeviceIdParts, DerivedIdentifiersAreFreshHexDigests) {
  std::string a = DeriveDeviceId();
  std::string b = DeriveDeviceId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(AllOf(a, 0, 32, "0123456789abcdef")) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quill::telemetry
