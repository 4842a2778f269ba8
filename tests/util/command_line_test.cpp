#include "util/command_line.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(SplitString, Cases) {
  static const struct {
    const wchar_t* text;
    std::vector<std::wstring> pieces;
  } kCases[] = {
      {L"", {L""}},
      {L"setup", {L"setup"}},
      {L"_a", {L"", L"a"}},
      {L"a_", {L"a"}},
      {L"a__b", {L"a", L"", L"b"}},
      {L"a_b_", {L"a", L"b"}},
      {L"__", {L"", L""}},
      {L"ab_store1_x7", {L"ab", L"store1", L"x7"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(SplitString(c.text, L"_"), c.pieces) << "text: \"" << std::wstring(c.text).size()
                                                    << "\" chars";
}

TEST(CommandLineField, Cases) {
  static const struct {
    const wchar_t* text;
    size_t n;
    const wchar_t* field;
  } kCases[] = {
      {L"ab_Store1_X7", 1, L"store1"}, {L"ab_Store1_X7", 2, L"x7"},
      {L"setup", 1, L"empty"},         {L"setup", 2, L"empty"},
      {L"a__b", 1, L""},               {L"a__b", 2, L"b"},
      {L"a_b_", 1, L"b"},              {L"a_b_", 2, L"empty"},
      {L"_a", 0, L""},                 {L"_a", 1, L"a"},
      {L"", 1, L"empty"},              {L"X_\u00C4B", 1, L"\u00C4b"},  // only A-Z lowered
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CommandLineField(c.text, c.n), c.field) << "row " << (&c - kCases);
}

}  // namespace
}  // namespace quill
