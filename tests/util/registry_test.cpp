#include "util/registry.h"

#include <gtest/gtest.h>

#include "base/known_folder.h"
#include "util/folders.h"
#include "util/text.h"

#include <knownfolders.h>

namespace quill {
namespace {

constexpr char kKey[] = "Software\\QuillTests\\Registry";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
  void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
};

TEST_F(RegistryTest, RoundTripCreatesMissingKeys) {
  std::string text = "stale";
  EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, kKey, "mn", &text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, std::string(kKey) + "\\Deep", "mn", "abc 123"));
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, std::string(kKey) + "\\Deep", "mn", &text));
  EXPECT_EQ(text, "abc 123");
  EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, std::string(kKey) + "\\Deep", "other", &text));
  ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, kKey, "empty", ""));
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kKey, "empty", &text));
  EXPECT_EQ(text, "");
}

TEST_F(RegistryTest, ValueTypes) {
  SetRaw("expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
  SetRaw("multi", REG_MULTI_SZ, "a\0b\0", 5);
  SetRaw("sz", REG_SZ, "one\0two", 8);
  DWORD number = 7;
  SetRaw("dword", REG_DWORD, &number, sizeof number);
  static const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"expand", "%TEMP%\\x"},
      {"multi", std::string("a\0b", 3)},
      {"sz", "one"},
      {"dword", ""},
  };
  for (const auto& c : kCases) {
    std::string text = "stale";
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kKey, c.name, &text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// Changes the user's real "Shell Folders" key, so it restores it.
TEST(KnownFolders, ProgramsFallsBackToTheStartMenu) {
  const char* kShell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  std::string saved;
  bool had = ReadRegString(HKEY_CURRENT_USER, kShell, "Programs", &saved);

  ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, kShell, "Programs", "C:\\Elsewhere\\Programs"));
  EXPECT_EQ(GetProgramsDir(), L"C:\\Elsewhere\\Programs");

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kShell, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegDeleteValueA(key, "Programs");
  RegCloseKey(key);
  std::wstring startMenu = nbase::KnownFolderPath(FOLDERID_StartMenu);
  EXPECT_FALSE(startMenu.empty());
  EXPECT_EQ(GetProgramsDir(), startMenu);

  if (had) WriteRegString(HKEY_CURRENT_USER, kShell, "Programs", saved);
  EXPECT_FALSE(GetDesktopDir().empty());
}

}  // namespace
}  // namespace quill
