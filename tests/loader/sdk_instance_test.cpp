#include "loader/sdk_instance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace quill {
namespace {

std::map<std::string, int> gLookups;

FARPROC WINAPI CountingLookup(HMODULE module, LPCSTR name) {
  ++gLookups[name];
  return ::GetProcAddress(module, name);
}

std::string ProbePath() {
  std::wstring wide = quill_test::TestProgramDir() + L"probe_dll.dll";
  return std::string(wide.begin(), wide.end());
}

TEST(SDKInstance, FoundNamesResolveOnceMissingOnesEveryTime) {
  gLookups.clear();
  SDKInstance sdk(&CountingLookup);
  ASSERT_TRUE(sdk.LoadSdk(ProbePath().c_str()));
  using Fn = int (*)();
  for (int i = 0; i < 3; ++i) {
    Fn answer = sdk.Get<Fn>("probe_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(sdk.GetFunction("no_such_export"), nullptr);
    EXPECT_EQ(sdk.GetFunction("Probe_Answer"), nullptr);  // names are case-sensitive
  }
  EXPECT_EQ(gLookups["probe_answer"], 1);
  EXPECT_EQ(gLookups["no_such_export"], 3);
  EXPECT_EQ(gLookups["Probe_Answer"], 3);
}

TEST(SDKInstance, AbsentDllWritesOneLineAndResolvesNothing) {
  gLookups.clear();
  SDKInstance sdk(&CountingLookup);
  EXPECT_EQ(sdk.GetFunction("probe_answer"), nullptr);  // before any load
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sdk.LoadSdk("C:\\no\\such\\folder\\fetchcore.dll"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == "LoadLibraryA error: 3\n" || out == "LoadLibraryA error: 126\n") << out;
  EXPECT_EQ(sdk.GetFunction("probe_answer"), nullptr);
  EXPECT_EQ(sdk.GetFunction("probe_answer"), nullptr);
  EXPECT_TRUE(gLookups.empty()) << "the unbound resolver never asks the system";
}

TEST(SDKInstance, NullPathFailsSilently) {
  SDKInstance sdk;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sdk.LoadSdk(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SDKInstance, DestroyingLeavesTheDllLoaded) {
  HMODULE first;
  {
    SDKInstance sdk;
    ASSERT_TRUE(sdk.LoadSdk(ProbePath().c_str()));
    first = sdk.module();
  }
  EXPECT_EQ(GetModuleHandleA(ProbePath().c_str()), first);
  SDKInstance again;
  ASSERT_TRUE(again.LoadSdk(ProbePath().c_str()));
  EXPECT_EQ(again.module(), first);
}

TEST(SDKInstance, ProcessInstanceIsOne) { EXPECT_EQ(&GetSdkInstance(), &GetSdkInstance()); }

}  // namespace
}  // namespace quill
