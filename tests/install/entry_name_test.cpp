#include "install/entry_name.h"

#include <gtest/gtest.h>

#include "install/install_paths.h"
#include "install_test_util.h"
#include "test_support.h"

namespace quill {
namespace {

TEST(EntryName, CleaningAndTheSafetyRule) {
  static constexpr struct {
    const wchar_t* stored;
    const wchar_t* cleaned;
    bool safe;
  } kCases[] = {
      {L"docs/readme.txt", L"docs/readme.txt", true},
      {L"..\\..\\x.txt", L"x.txt", true},
      {L"../../x.txt", L"x.txt", true},
      {L"C:\\x.txt", L"x.txt", true},
      {L"C:x.txt", L"x.txt", true},
      {L"\\\\server\\share\\x.txt", L"server\\share\\x.txt", true},
      {L"/abs/x.txt", L"abs/x.txt", true},
      {L"C:\\..\\..\\x.txt", L"x.txt", true},
      {L"a\\..\\b/../c.txt", L"c.txt", true},
      {L"../x.txt", L"../x.txt", false},
      {L"..\\x.txt", L"..\\x.txt", false},
      {L"a/../../x.txt", L"../x.txt", false},
      {L"sub/..\\..\\x.txt", L"..\\x.txt", false},
      {L"a/./x.txt", L"a/./x.txt", false},
      {L"./x.txt", L"./x.txt", false},
      {L"readme.txt:hidden", L"readme.txt:hidden", false},
      {L"dots/.../x.txt", L"dots/.../x.txt", false},
      {L"spaces/ . /x.txt", L"spaces/ . /x.txt", false},
      {L"..", L"..", false},
      {L"C:\\", L"", false},
      {L"folder/", L"folder/", true},
      {L"a//b.txt", L"a//b.txt", true},
      {L"..name/x..y.txt", L"..name/x..y.txt", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quill_test::Narrow(c.stored));
    std::wstring cleaned = CleanEntryName(c.stored);
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_EQ(IsSafeEntryName(cleaned), c.safe);
  }
}

TEST(InstallPaths, ResolutionStaysInsideTheFolder) {
  static constexpr struct {
    const wchar_t* name;
    bool inside;
  } kCases[] = {
      {L"a.txt", true}, {L"sub/a.txt", true}, {L"sub\\..\\a.txt", true},
      {L"..\\a.txt", false}, {L"../Quillmere2/a.txt", false}, {L"nul", false}, {L"", false},
  };
  // The folder's own name in another case is still the folder.
  static constexpr struct {
    const wchar_t* target;
    bool inside;
  } kOtherCase[] = {
      {L"c:\\APPS\\quillmere\\a.txt", true},
      {L"C:\\apps\\QUILLMEREX\\a.txt", false},
      {L"C:\\APPS\\QUILLMERE", false},
  };
  const std::wstring folder = L"C:\\apps\\Quillmere\\";
  // Before Vista the comparison takes another way; both must agree.
  for (const char* hidden : {static_cast<const char*>(nullptr), "CompareStringOrdinal"}) {
    SCOPED_TRACE(hidden ? "without CompareStringOrdinal" : "with CompareStringOrdinal");
    quill_test::WithoutSystemFunction older(hidden);
    for (const auto& c : kCases) {
      SCOPED_TRACE(quill_test::Narrow(c.name));
      EXPECT_EQ(ResolvesInside(folder, folder + c.name), c.inside);
    }
    for (const auto& c : kOtherCase) {
      SCOPED_TRACE(quill_test::Narrow(c.target));
      EXPECT_EQ(ResolvesInside(folder, c.target), c.inside);
    }
  }
}

TEST(InstallPaths, LongPathsTakeTheExtendedForm) {
  std::wstring shortPath = L"C:\\a/b.txt";
  EXPECT_EQ(ToFileApiPath(shortPath), shortPath);
  std::wstring longPath = L"C:\\" + std::wstring(150, L'a') + L"//" + std::wstring(150, L'b');
  EXPECT_EQ(ToFileApiPath(longPath),
            L"\\\\?\\C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b'));
}

TEST(InstallPaths, OnlyReparsePointsThatNameAnotherPlaceAreLinks) {
  constexpr unsigned long kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  static constexpr struct {
    const char* what;
    unsigned long attributes;
    bool tagKnown;
    unsigned long tag;
    bool link;
  } kCases[] = {
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, false, 0, false},
      {"symbolic link", kReparse, true, 0xA000000CUL, true},
      {"junction", kReparse | FILE_ATTRIBUTE_DIRECTORY, true, 0xA0000003UL, true},
      {"Linux-style symbolic link", kReparse, true, 0xA000001DUL, true},
      {"file compressed by the system", kReparse, true, 0x80000017UL, false},
      {"cloud placeholder", kReparse, true, 0x9000001AUL, false},
      {"deduplicated file", kReparse, true, 0x80000013UL, false},
      {"no tag", kReparse, true, 0, true},
      {"tag not known (before Vista)", kReparse, false, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsLinkByAttributes(c.attributes, c.tagKnown, c.tag), c.link);
  }
}

}  // namespace
}  // namespace quill
