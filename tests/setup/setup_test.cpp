// The windowless set-up of an installation: the command-line codes and the
// default install folder as tables, and the device mark against an isolated
// registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "profile/profile.h"
#include "setup/device_mark.h"
#include "setup/setup_rules.h"

namespace quill {
namespace {

TEST(CommandLineCodes, FieldsOneAndTwoOfTheTextCutBeforeItsLastDot) {
  static const struct {
    const wchar_t* commandLine;
    const wchar_t* pos;
    const wchar_t* bdvid;
  } kCases[] = {
      {L"", L"empty", L"empty"},
      {L"Setup_1001_XyZ.exe", L"1001", L"xyz"},
      {L"a__c.exe", L"", L"c"},
      {L"a_b_", L"b", L"empty"},
      {L"x.y.z", L"empty", L"empty"},
      {L"ab_Store1_X7", L"store1", L"x7"},
      {L"setup", L"empty", L"empty"},
      {L"v1.2_Q_R.exe", L"q", L"r"},
      {L"a_b.c_d.exe", L"b.c", L"d"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "command line \"" << c.commandLine << "\"");
    CommandLineCodes codes = ParseCommandLineCodes(c.commandLine);
    EXPECT_EQ(codes.pos, c.pos);
    EXPECT_EQ(codes.bdvid, c.bdvid);
  }
  EXPECT_EQ(CutBeforeLastDot(L"x.y.z"), L"x.y");
  EXPECT_EQ(CutBeforeLastDot(L"Setup_1001_XyZ.exe"), L"Setup_1001_XyZ");
}

TEST(DefaultInstallFolder, OnlyTheLastExactLocalBecomesRoaming) {
  static const struct {
    const wchar_t* localAppData;
    const wchar_t* root;
  } kCases[] = {
      {L"C:\\Users\\Local\\AppData\\Local\\", L"C:\\Users\\Local\\AppData\\Roaming\\"},
      {L"C:\\users\\root\\AppData\\Local\\", L"C:\\users\\root\\AppData\\Roaming\\"},
      {L"C:\\Users\\ann\\AppData\\Local\\Temp\\", L"C:\\Users\\ann\\AppData\\Roaming\\Temp\\"},
      {L"C:\\Users\\ann\\AppData\\local\\", L"C:\\Users\\ann\\AppData\\local\\"},
      {L"D:\\Profiles\\ann\\", L"D:\\Profiles\\ann\\"},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "local application data \"" << c.localAppData << "\"");
    EXPECT_EQ(DefaultInstallRoot(c.localAppData), c.root);
  }
}

// ---- Device mark ------------------------------------------------------------------------------

// HKEY_CURRENT_USER redirected to a key of the test's own for its lifetime.
class IsolatedCurrentUser : public testing::Test {
 protected:
  static constexpr wchar_t kRoot[] = L"Software\\QuillTests\\DeviceMark";

  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
  }

  // The stored mark, or "(absent)".
  static std::string StoredMark() {
    char data[128] = {};
    DWORD size = sizeof data - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, kMakerKey, kDeviceMarkValue, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
      return "(absent)";
    return data;
  }

  // Stores `mark` (its bytes and the terminating zero) as the mark.
  static void StoreMark(const char* mark) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kMakerKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, kDeviceMarkValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(mark),
                   static_cast<DWORD>(std::strlen(mark) + 1));
    RegCloseKey(key);
  }

  HKEY root_ = nullptr;
};

TEST_F(IsolatedCurrentUser, DeviceMarkIsCreatedOnceAndReused) {
  ASSERT_EQ(StoredMark(), "(absent)");
  std::string first = LoadOrCreateDeviceMark();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_EQ(StoredMark(), first);
  EXPECT_EQ(LoadOrCreateDeviceMark(), first);
  EXPECT_EQ(StoredMark(), first);
}

TEST_F(IsolatedCurrentUser, PresentMarkIsUsedAsItIsAndNotWrittenAgain) {
  // Not a digest: a present mark is never checked or replaced.
  const char kPresent[] = "Mark-From-An-Earlier-Version";
  ASSERT_NO_FATAL_FAILURE(StoreMark(kPresent));
  EXPECT_EQ(LoadOrCreateDeviceMark(), kPresent);
  EXPECT_EQ(StoredMark(), kPresent);
}

TEST_F(IsolatedCurrentUser, EmptyMarkIsReplaced) {
  ASSERT_NO_FATAL_FAILURE(StoreMark(""));
  std::string mark = LoadOrCreateDeviceMark();
  EXPECT_EQ(mark.size(), 32u);
  EXPECT_EQ(StoredMark(), mark);
}

}  // namespace
}  // namespace quill
