#include "install/archive_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "install/install_changes.h"
#include "install_test_util.h"
#include "test_support.h"

namespace quill {
namespace {

std::map<std::wstring, int> IndexByName(const ArchiveReader& reader) {
  std::map<std::wstring, int> index;
  for (int i = 0; i < reader.EntryCount(); ++i) index[reader.EntryName(i)] = i;
  return index;
}

TEST(ArchiveReader, ExtractsANestedTreeWithTimesAndAttributes) {
  std::wstring folder = quill_test::MakeTempFolder(L"reader-nested");
  InstallChanges changes;
  uint32_t beginError = 0;
  ASSERT_TRUE(changes.Begin(folder, &beginError));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(quill_test::FixturePath(L"nested.zip")));
  ASSERT_EQ(reader.EntryCount(), 10);
  auto index = IndexByName(reader);
  for (int i = 0; i < reader.EntryCount(); ++i)
    EXPECT_EQ(reader.Extract(i, folder + reader.EntryName(i), changes), 0) << i;

  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"docs/readme.txt"), "read me\r\n");
  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"docs\\deep\\a\\b\\c.txt"), "deep file");
  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"data\\big.bin").size(), 1536u * 1024u);
  ASSERT_TRUE(index.count(L"\u6587\u6863/\u8bf4\u660e.txt")) << "names are decoded as UTF-8";
  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"\u6587\u6863\\\u8bf4\u660e.txt"),
            "\xe8\xaf\xb4\xe6\x98\x8e");
  DWORD folderAttributes = GetFileAttributesW((folder + L"empty-dir").c_str());
  EXPECT_TRUE(folderAttributes != INVALID_FILE_ATTRIBUTES &&
              (folderAttributes & FILE_ATTRIBUTE_DIRECTORY));

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW((folder + L"dated.txt").c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  EXPECT_EQ(time.wYear, 2020);
  EXPECT_EQ(time.wMonth, 5);
  EXPECT_EQ(time.wDay, 17);
  EXPECT_EQ(time.wHour, 10);
  EXPECT_EQ(time.wMinute, 30);
  EXPECT_EQ(time.wSecond, 42);
  EXPECT_TRUE(GetFileAttributesW((folder + L"readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);

  // A second extraction overwrites everything, the read-only file included.
  for (int i = 0; i < reader.EntryCount(); ++i)
    EXPECT_EQ(reader.Extract(i, folder + reader.EntryName(i), changes), 0) << "again " << i;
  reader.Close();
  SetFileAttributesW((folder + L"readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  quill_test::RemoveTree(folder);
}

TEST(ArchiveReader, ATargetInUseFailsAndKeepsItsContent) {
  std::wstring folder = quill_test::MakeTempFolder(L"reader-in-use");
  InstallChanges changes;
  uint32_t beginError = 0;
  ASSERT_TRUE(changes.Begin(folder, &beginError));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(quill_test::FixturePath(L"four.zip")));
  auto index = IndexByName(reader);
  std::wstring target = folder + L"a.txt";
  {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put;
    WriteFile(file, "old", 3, &put, nullptr);
    EXPECT_NE(reader.Extract(index.at(L"a.txt"), target, changes), 0);
    CloseHandle(file);
  }
  EXPECT_EQ(quill_test::ReadFileBytes(target), "old");
  EXPECT_EQ(reader.Extract(index.at(L"a.txt"), target, changes), 0);
  EXPECT_EQ(quill_test::ReadFileBytes(target).size(), 400u);
  EXPECT_NE(reader.Extract(99, folder + L"none", changes), 0);
  quill_test::RemoveTree(folder);
}

// No caller deletes a target first: whatever an earlier file was, the entry
// replaces it, and the reader tells the size it wrote.
TEST(ArchiveReader, AnExistingTargetIsReplacedWhateverItsAttributes) {
  static constexpr struct {
    const char* name;
    DWORD attributes;
  } kCases[] = {
      {"plain, longer than the entry", FILE_ATTRIBUTE_NORMAL},
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
  };
  std::wstring folder = quill_test::MakeTempFolder(L"reader-replace");
  InstallChanges changes;
  uint32_t beginError = 0;
  ASSERT_TRUE(changes.Begin(folder, &beginError));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(quill_test::FixturePath(L"four.zip")));
  auto index = IndexByName(reader);
  ASSERT_EQ(reader.Extract(index.at(L"a.txt"), folder + L"fresh.txt", changes), 0);
  const std::string expected = quill_test::ReadFileBytes(folder + L"fresh.txt");
  ASSERT_EQ(expected.size(), 400u);
  std::wstring target = folder + L"a.txt";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string old(1000, 'o');
    DWORD put;
    WriteFile(file, old.data(), static_cast<DWORD>(old.size()), &put, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), c.attributes));
    EXPECT_EQ(reader.Extract(index.at(L"a.txt"), target, changes), 0);
    EXPECT_EQ(reader.LastWrittenSize(), 400);
    EXPECT_EQ(quill_test::ReadFileBytes(target), expected) << "nothing of the old file is left";
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u)
        << "a new file, not the old one rewritten";
  }
  EXPECT_NE(reader.Extract(99, folder + L"none", changes), 0);
  EXPECT_EQ(reader.LastWrittenSize(), -1) << "a failure writes nothing";
  reader.Close();
  quill_test::RemoveTree(folder);
}

// Entries asked for one after the other are inflated ahead on a thread of
// the reader, which then also passes over skipped ones; other orders read the
// archive on the caller. Whatever the order, each entry comes out the same.
TEST(ArchiveReader, EntriesComeOutAlikeInAnyOrder) {
  const std::wstring fixture = quill_test::FixturePath(L"nested.zip");
  ArchiveReader probe;
  ASSERT_TRUE(probe.Open(fixture));
  const int count = probe.EntryCount();
  probe.Close();
  std::vector<int> backwards, ascending, skipping, everyOther, twice;
  for (int i = 0; i < count; ++i) {
    backwards.insert(backwards.begin(), i);
    ascending.push_back(i);
    if (i % 3 != 2) skipping.push_back(i);  // the read-ahead passes over entries 2, 5 and 8
    if (i % 2) everyOther.push_back(i);      // never one after the other: read on the caller
    twice.insert(twice.end(), {i, i});
  }
  const struct {
    const char* name;
    const std::vector<int>& order;
  } kOrders[] = {{"backwards", backwards}, {"in order", ascending}, {"skipping some", skipping},
                 {"every other", everyOther}, {"each twice", twice}};
  std::map<std::wstring, std::string> expected;  // from the first order
  for (const auto& c : kOrders) {
    SCOPED_TRACE(c.name);
    std::wstring folder = quill_test::MakeTempFolder(L"reader-order");
    InstallChanges changes;
    uint32_t beginError = 0;
    ASSERT_TRUE(changes.Begin(folder, &beginError));
    ArchiveReader reader;
    ASSERT_TRUE(reader.Open(fixture));
    for (int i : c.order) EXPECT_EQ(reader.Extract(i, folder + reader.EntryName(i), changes), 0) << i;
    for (int i : c.order) {
      std::wstring name = reader.EntryName(i);
      DWORD attributes = GetFileAttributesW((folder + name).c_str());
      ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << quill_test::Narrow(name);
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::string bytes = quill_test::ReadFileBytes(folder + name);
      EXPECT_EQ(bytes, expected.emplace(name, bytes).first->second) << quill_test::Narrow(name);
    }
    reader.Close();
    SetFileAttributesW((folder + L"readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    quill_test::RemoveTree(folder);
  }
  EXPECT_EQ(expected[L"data/big.bin"].size(), 1536u * 1024u);
}

// A damaged entry spoils itself only, also while the next ones are inflated
// ahead of it.
TEST(ArchiveReader, ADamagedEntryAmongSoundOnes) {
  std::wstring folder = quill_test::MakeTempFolder(L"reader-damaged");
  InstallChanges changes;
  uint32_t beginError = 0;
  ASSERT_TRUE(changes.Begin(folder, &beginError));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(quill_test::FixturePath(L"bad_crc.zip")));
  for (int i = 0; i < reader.EntryCount(); ++i) {
    std::wstring name = reader.EntryName(i);
    bool damaged = name == L"data/damaged.bin";
    EXPECT_EQ(reader.Extract(i, folder + name, changes) != 0, damaged) << quill_test::Narrow(name);
    EXPECT_EQ(reader.LastProblem(), damaged ? EntryProblem::kData : EntryProblem::kNone);
    EXPECT_EQ(GetFileAttributesW((folder + name).c_str()) == INVALID_FILE_ATTRIBUTES, damaged)
        << "no partial file stands in for a damaged entry";
  }
  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"z.txt"), "last");
  reader.Close();
  quill_test::RemoveTree(folder);
}

TEST(ArchiveReader, PackagesWithoutEntries) {
  static constexpr struct {
    const wchar_t* fixture;
    bool opens;
  } kCases[] = {
      // minizip does not find a central directory that starts the file.
      {L"zero_entries.zip", false},
      {L"not_zip.bin", false},
      {L"no-such-file.zip", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quill_test::Narrow(c.fixture));
    ArchiveReader reader;
    InstallChanges changes;
    EXPECT_EQ(reader.Open(quill_test::FixturePath(c.fixture)), c.opens);
    EXPECT_EQ(reader.EntryCount(), 0);
    EXPECT_EQ(reader.EntryName(0), L"");
    EXPECT_NE(reader.Extract(0, L"C:\\never.txt", changes), 0);
  }
}

}  // namespace
}  // namespace quill
