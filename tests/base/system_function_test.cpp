// Calls newer than the oldest supported Windows, bound at run time: the
// lookup itself, and the older ways the callers take without them, run here
// with the newer call hidden. Their answers must not differ. Also the
// system's own libraries and files, found by their path in its folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/system_folder.h"
#include "base/system_function.h"
#include "base/tick_count.h"
#include "test_support.h"

namespace nbase {
namespace {

TEST(SystemFunction, FindsExportsOfSystemLibrariesOnly) {
  static constexpr struct {
    const wchar_t* library;
    const char* name;
    bool found;
  } kCases[] = {
      {L"kernel32.dll", "GetTickCount", true},     // loaded already
      {L"psapi.dll", "GetModuleFileNameExW", true},  // loaded from the system folder
      {L"kernel32.dll", "NoSuchFunction", false},
      {L"kernel32.dll", "gettickcount", false},      // names are exact
      {L"no_such_library.dll", "GetTickCount", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetSystemFunction(c.library, c.name) != nullptr, c.found);
  }
  wchar_t system[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  wchar_t loadedFrom[MAX_PATH] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"psapi.dll"), loadedFrom, MAX_PATH);
  EXPECT_EQ(std::wstring(loadedFrom), std::wstring(system, length) + L"\\psapi.dll");

  {
    quill_test::WithoutSystemFunction older("GetTickCount");
    EXPECT_EQ(GetSystemFunction(L"kernel32.dll", "GetTickCount"), nullptr);
    EXPECT_NE(GetSystemFunction(L"kernel32.dll", "GetTickCount64"), nullptr);
  }
  EXPECT_NE(GetSystemFunction(L"kernel32.dll", "GetTickCount"), nullptr);
}

TEST(SystemFunction, LoadsSystemLibrariesByTheirPathInTheSystemFolder) {
  wchar_t system[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  HMODULE winhttp = LoadSystemLibrary(L"winhttp.dll");
  ASSERT_NE(winhttp, nullptr);
  wchar_t loadedFrom[MAX_PATH] = {};
  ::GetModuleFileNameW(winhttp, loadedFrom, MAX_PATH);
  EXPECT_EQ(std::wstring(loadedFrom), std::wstring(system, length) + L"\\winhttp.dll");
  // Each call holds a reference of its own: freeing one leaves the other's.
  HMODULE again = LoadSystemLibrary(L"winhttp.dll");
  EXPECT_EQ(again, winhttp);
  ::FreeLibrary(again);
  EXPECT_EQ(::GetModuleHandleW(L"winhttp.dll"), winhttp);
  ::FreeLibrary(winhttp);
  EXPECT_EQ(LoadSystemLibrary(L"no_such_library.dll"), nullptr);
}

TEST(SystemFolder, FilesOfTheSystemAndWindowsFoldersAsTheSystemNamesThem) {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
  UINT windowsLength = ::GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(systemLength, 0u);
  ASSERT_GT(windowsLength, 0u);
  const std::wstring rundll = std::wstring(system, systemLength) + L"\\rundll32.exe";
  EXPECT_EQ(SystemFolderFile(L"rundll32.exe"), rundll);
  EXPECT_EQ(WindowsFolderFile(L"notepad.exe"), std::wstring(windows, windowsLength) + L"\\notepad.exe");

  static constexpr struct {
    size_t extra;  // characters beyond the path's own
    bool fits;
  } kCases[] = {{1, true}, {0, false}, {100, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "room for " << c.extra << " more");
    std::vector<wchar_t> out(rundll.size() + c.extra, L'#');
    EXPECT_EQ(SystemFolderPath(L"rundll32.exe", out.data(), out.size()), c.fits);
    if (c.fits) {
      EXPECT_EQ(std::wstring(out.data()), rundll);
    }
  }
}

TEST(TickCount, WidensTheThirtyTwoBitCountAcrossWraps) {
  static constexpr struct {
    uint64_t last;
    uint32_t now;
    uint64_t widened;
  } kCases[] = {
      {0, 0, 0},
      {0, 1234, 1234},
      {1234, 1234, 1234},
      {1234, 5000, 5000},
      {0xFFFFFF00u, 0x10, 0x100000010ull},                   // wrapped
      {0x1FFFFFFF0ull, 0xFFFFFFF5u, 0x1FFFFFFF5ull},         // after one wrap
      {0x1FFFFFFF0ull, 0x5, 0x200000005ull},                 // the second wrap
      {0x300000000ull, 0x0, 0x300000000ull},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.last << " then " << c.now);
    EXPECT_EQ(WidenTickCount(c.last, c.now), c.widened);
  }
}

TEST(TickCount, TheImportSlotAnswersWithTheSystemsCount) {
  // This program links the slot too, so ::GetTickCount64 goes through it.
  using Fn = ULONGLONG(WINAPI*)();
  auto system = reinterpret_cast<Fn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64"));
  ASSERT_NE(system, nullptr);
  ULONGLONG before = system();
  ULONGLONG viaSlot = ::GetTickCount64();
  ULONGLONG after = system();
  EXPECT_LE(before, viaSlot);
  EXPECT_LE(viaSlot, after);
}

TEST(LocalAppData, TheFolderIsTheSameWithoutTheKnownFolderCall) {
  std::wstring known = GetLocalAppDataDir();
  ASSERT_FALSE(known.empty());
  EXPECT_EQ(known.back(), L'\\');
  quill_test::WithoutSystemFunction older("SHGetKnownFolderPath");
  EXPECT_EQ(GetLocalAppDataDir(), known);
}

}  // namespace
}  // namespace nbase
