#include "util/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace quill {
namespace {

TEST(Text, NarrowIsCodePage936AndLeavesTheLocaleAlone) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const std::wstring chinese = L"\u5B89\u88C5\u5668 setup";  // "installer"
  const std::string narrow = WideToAnsi(chinese);
  EXPECT_EQ(narrow, "\xB0\xB2\xD7\xB0\xC6\xF7 setup");
  EXPECT_EQ(AnsiToWide(narrow), chinese);
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST(Text, UnrepresentableOrInvalidEndsTheText) {
  EXPECT_EQ(WideToAnsi(L"ab\u0E01cd"), "ab");  // Thai is not in code page 936
  EXPECT_EQ(AnsiToWide(std::string("ab\x81", 3)), L"ab");  // lead byte without trail
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(AnsiToWide(""), L"");
}

TEST(Text, Utf8) {
  EXPECT_EQ(Utf8ToWide("caf\xC3\xA9/\xE5\xAE\x89"), L"caf\u00E9/\u5B89");
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L"caf\u00E9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace quill
