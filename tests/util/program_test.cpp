#include "util/program.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quill {
namespace {

TEST(StartProgram, StartsExactlyThatProgramInAFolderWithSpaces) {
  std::wstring folder = quill_test::MakeTempFolder(L"start program\\with spaces");
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring target = folder + L"probe child.exe";
  ASSERT_TRUE(CopyFileW((quill_test::TestProgramDir() + L"child_probe.exe").c_str(), target.c_str(),
                        FALSE));
  // A decoy that a careless command line would start instead.
  CopyFileW((quill_test::TestProgramDir() + L"child_probe.exe").c_str(),
            (folder + L"probe.exe").c_str(), FALSE);

  ASSERT_NE(StartProgram(target), StartRoute::kNotStarted);
  ASSERT_TRUE(quill_test::WaitForFile(target + L".ran", 10000));
  Sleep(100);
  std::string ran = quill_test::ReadFileBytes(target + L".ran");
  EXPECT_NE(ran.find("probe child.exe\n\""), std::string::npos) << ran;
  EXPECT_FALSE(quill_test::WaitForFile(folder + L"probe.exe.ran", 0));
  EXPECT_EQ(StartProgram(folder + L"missing.exe"), StartRoute::kNotStarted);
}

TEST(FileVersion, TheBuiltInstallerCarriesItsVersion) {
  std::wstring installer = quill_test::HostPathFromEnv("QUILL_PE32_DIST") + L"\\quillsetup.exe";
  EXPECT_EQ(FileVersionTextOf(installer), "1.25.3.11");
  EXPECT_EQ(GetFileVersionText(), "") << "the test program has no version resource";
  EXPECT_EQ(FileVersionTextOf(L"C:\\no\\such\\file.exe"), "");
}

}  // namespace
}  // namespace quill
