// The owner of an installation's changes: an earlier installation comes back
// byte for byte after a rollback, after a run that was killed (from its
// journal), and a commit leaves only the new files. The journal's parser is
// fed what a hostile program could have written.
#include "install/install_changes.h"

#include <gtest/gtest.h>

#include <map>

#include "install/change_journal.h"
#include "install_test_util.h"
#include "test_support.h"

namespace quill {
namespace {

struct Item {
  std::string bytes;  // of a file; "<folder>" for a folder
  DWORD attributes;
  bool operator==(const Item& other) const { return bytes == other.bytes && attributes == other.attributes; }
};
using Snapshot = std::map<std::wstring, Item>;

void TakeSnapshot(const std::wstring& root, const std::wstring& relative, Snapshot* snapshot) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + relative + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative + name;
    DWORD attributes = found.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_DIRECTORY);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*snapshot)[path] = {"<folder>", attributes};
      TakeSnapshot(root, path + L"\\", snapshot);
    } else {
      (*snapshot)[path] = {quill_test::ReadFileBytes(root + path), attributes};
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Snapshot SnapshotOf(const std::wstring& folder) {
  Snapshot snapshot;
  TakeSnapshot(folder, L"", &snapshot);
  return snapshot;
}

std::string Describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& item : snapshot)
    text += quill_test::Narrow(item.first) + "=" + item.second.bytes.substr(0, 20) + " ";
  return text;
}

void WriteBytes(const std::wstring& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
  SetFileAttributesW(path.c_str(), attributes);
}

// Writes `bytes` as the new file at `relative`, as the extraction does.
bool Install(InstallChanges& changes, const std::wstring& relative, const std::string& bytes) {
  const std::wstring path = changes.installDir() + relative;
  uint32_t error = 0;
  size_t cut = path.find_last_of(L'\\');
  if (!changes.CreateFolder(path.substr(0, cut), &error)) return false;
  nbase::ScopedFile file = changes.CreateNewFile(path, 3, &error);
  if (!file) return false;
  DWORD put;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) != 0;
}

TEST(InstallChanges, AnEarlierInstallationComesBackOrMakesWayForTheNewOne) {
  enum class End { kRollback, kCommit, kKilled, kKilledWhileCleaningUp };
  static constexpr struct {
    const char* name;
    End end;
  } kCases[] = {
      {"rolled back", End::kRollback},
      {"committed", End::kCommit},
      {"killed, then recovered by the next run", End::kKilled},
      {"killed during the clean-up of a success", End::kKilledWhileCleaningUp},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring sandbox = quill_test::MakeTempFolder(L"changes");
    const std::wstring folder = sandbox + L"Quillmere\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"sub").c_str(), nullptr);
    CreateDirectoryW((folder + L"empty").c_str(), nullptr);
    CreateDirectoryW((folder + L"Docs").c_str(), nullptr);
    WriteBytes(folder + L"Docs\\x.txt", "old x");
    WriteBytes(folder + L"Quillmere.exe", "old program", FILE_ATTRIBUTE_READONLY);
    WriteBytes(folder + L"sub\\b.txt", "old b", FILE_ATTRIBUTE_HIDDEN);
    WriteBytes(folder + L"sub\\notes.txt", "not in the package");
    WriteBytes(folder + L"untouched.txt", "the user's own");
    WriteBytes(folder + L"was-a-file", "a file where the new package has a folder");
    const Snapshot earlier = SnapshotOf(folder);
    {
      InstallChanges changes;
      uint32_t error = 0;
      ASSERT_TRUE(changes.Begin(folder, &error)) << error;
      ASSERT_TRUE(Install(changes, L"Quillmere.exe", "new program"));
      ASSERT_TRUE(Install(changes, L"sub\\b.txt", "new b"));
      ASSERT_TRUE(Install(changes, L"new\\deeper\\c.txt", "new c"));
      ASSERT_TRUE(Install(changes, L"was-a-file\\d.txt", "new d"));
      ASSERT_TRUE(Install(changes, L"docs\\x.txt", "new x"));  // another case than on disk
      ASSERT_TRUE(Install(changes, L"e.txt", "new e"));
      ASSERT_TRUE(Install(changes, L"e.txt", "new e again"));  // a name twice: the run's own file
      EXPECT_EQ(changes.KeptCount(), 4u);
      switch (c.end) {
        case End::kRollback: changes.Rollback(); break;
        case End::kCommit:
          changes.Commit();
          changes.CleanUp();
          break;
        case End::kKilledWhileCleaningUp: changes.Commit(); break;
        case End::kKilled: break;  // the object goes, the disk stays as it is
      }
    }
    const std::wstring journal = folder + InstallChanges::kJournalName;
    if (c.end == End::kKilled || c.end == End::kKilledWhileCleaningUp) {
      ASSERT_NE(GetFileAttributesW(journal.c_str()), INVALID_FILE_ATTRIBUTES) << "the journal stays";
      InstallChanges::Recover(folder);
    }
    Snapshot now = SnapshotOf(folder);
    if (c.end == End::kRollback || c.end == End::kKilled) {
      EXPECT_TRUE(now == earlier) << "now: " << Describe(now) << "\nearlier: " << Describe(earlier);
    } else {
      Snapshot expected = {
          {L"Quillmere.exe", {"new program", 0}},
          {L"sub", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"sub\\b.txt", {"new b", 0}},
          {L"sub\\notes.txt", {"not in the package", 0}},
          {L"empty", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"untouched.txt", {"the user's own", 0}},
          {L"new", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"new\\deeper", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"new\\deeper\\c.txt", {"new c", 0}},
          {L"was-a-file", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"was-a-file\\d.txt", {"new d", 0}},
          {L"e.txt", {"new e again", 0}},
          {L"docs", {"<folder>", FILE_ATTRIBUTE_DIRECTORY}},
          {L"docs\\x.txt", {"new x", 0}},
      };
      EXPECT_TRUE(now == expected) << "now: " << Describe(now);
    }
    SetFileAttributesW((folder + L"Quillmere.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
    quill_test::RemoveTree(sandbox);
  }
}

TEST(InstallChanges, AFolderTheRunMadeGoesAgainWithItsParents) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed, then recovered" : "rolled back");
    const std::wstring sandbox = quill_test::MakeTempFolder(L"changes-fresh");
    const std::wstring folder = sandbox + L"Apps\\Tools\\Quillmere\\";
    {
      InstallChanges changes;
      uint32_t error = 0;
      ASSERT_TRUE(changes.Begin(folder, &error)) << error;
      ASSERT_TRUE(Install(changes, L"data\\a.bin", "a"));
      ASSERT_TRUE(Install(changes, L"Quillmere.exe", "program"));
      EXPECT_EQ(changes.KeptCount(), 0u);
      if (!killed) changes.Rollback();
    }
    if (killed) InstallChanges::Recover(folder);
    EXPECT_EQ(GetFileAttributesW((sandbox + L"Apps").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(SnapshotOf(sandbox).empty()) << Describe(SnapshotOf(sandbox));
    quill_test::RemoveTree(sandbox);
  }
}

// A journal is a file any of the user's programs may have written: what it
// names outside the install folder and the installer's own places is left
// alone.
TEST(InstallChanges, AJournalThatPointsOutsideChangesNothingThere) {
  const std::wstring sandbox = quill_test::MakeTempFolder(L"changes-planted");
  const std::wstring folder = sandbox + L"Quillmere\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteBytes(sandbox + L"outside.txt", "not the installer's");
  CreateDirectoryW((sandbox + L"outside").c_str(), nullptr);
  WriteBytes(folder + L"mine.txt", "the user's");
  const std::string journal = std::string(kJournalHeader) + "\n" +
                              "park\tmine.txt\t1.5.del\t" + quill_test::Narrow(sandbox) + "outside.txt\n" +
                              "parent\t" + quill_test::Narrow(sandbox) + "outside\n" + "root\tcreated\n" +
                              "file\t..\\outside.txt\n" + "file\tmine.txt\n";
  WriteBytes(folder + InstallChanges::kJournalName, journal);
  InstallChanges::Recover(folder);
  EXPECT_EQ(quill_test::ReadFileBytes(sandbox + L"outside.txt"), "not the installer's");
  EXPECT_NE(GetFileAttributesW((sandbox + L"outside").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(quill_test::ReadFileBytes(folder + L"mine.txt"), "the user's") << "reading stops at the bad line";
  EXPECT_EQ(GetFileAttributesW((folder + InstallChanges::kJournalName).c_str()), INVALID_FILE_ATTRIBUTES);
  quill_test::RemoveTree(sandbox);
}

TEST(ChangeJournal, RecordsAndWhatTheParserRefuses) {
  const std::string header = std::string(kJournalHeader) + "\n";
  static constexpr struct {
    const char* text;  // after the header
    size_t records;    // read before the first refused line
  } kCases[] = {
      {"root\tcreated\nparent\tC:\\Apps\nkeep\t~Quillmere-Setup-1\nfolder\tdata\nfile\tdata\\a.txt\n"
       "park\tQuillmere.exe\t1.52.del\tC:\\T\\1.72.del\ncommit\n", 7},
      {"file\tdata\\\xe8\xaf\xb4\xe6\x98\x8e.txt\n", 1},  // UTF-8
      {"file\ta.txt\nfile\tb.txt", 1},                     // the last line was cut short
      {"file\t..\\x.txt\nfile\ta.txt\n", 0},
      {"file\tdata\\..\\..\\x.txt\n", 0},
      {"file\tC:\\x.txt\n", 0},
      {"file\t\\x.txt\n", 0},
      {"file\ta:b\n", 0},
      {"folder\t. \n", 0},
      {"parent\tApps\n", 0},
      {"parent\tC:\\Apps\\..\\Windows\n", 0},
      {"park\ta\tb.del\n", 0},
      {"file\t\n", 0},
      {"file\ta\tb\n", 0},
      {"file\t\xc0\xaf.txt\n", 0},  // an overlong slash
      {"file\t\xff.txt\n", 0},
      {"file\ta\x01.txt\n", 0},
      {"unknown\ta\n", 0},
      {"root\tmade\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<JournalRecord> records;
    EXPECT_TRUE(ParseJournal(header + c.text, &records));
    EXPECT_EQ(records.size(), c.records);
  }
  std::vector<JournalRecord> records;
  EXPECT_FALSE(ParseJournal("not a journal\nfile\ta.txt\n", &records));
  EXPECT_FALSE(ParseJournal("", &records));

  // What is written reads back the same; a name no file may hold is not written.
  const JournalRecord written[] = {
      {JournalRecord::Kind::kRootCreated, L"", L"", L""},
      {JournalRecord::Kind::kParentCreated, L"D:\\\u00dcn\u00efc\u00f8d\u00e9", L"", L""},
      {JournalRecord::Kind::kFile, L"\u6587\u6863\\\U0001F600.txt", L"", L""},
      {JournalRecord::Kind::kPark, L"Quillmere.exe", L"1.5000002.del", L"C:\\T\\1.7000002.del"},
      {JournalRecord::Kind::kCommit, L"", L"", L""},
  };
  std::string text = header;
  for (const JournalRecord& record : written) text += FormatJournalRecord(record);
  ASSERT_TRUE(ParseJournal(text, &records));
  ASSERT_EQ(records.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].kind, written[i].kind) << i;
    EXPECT_EQ(records[i].path, written[i].path) << i;
    EXPECT_EQ(records[i].renamed, written[i].renamed) << i;
    EXPECT_EQ(records[i].parked, written[i].parked) << i;
  }
  EXPECT_EQ(FormatJournalRecord({JournalRecord::Kind::kFile, L"a\tb", L"", L""}), "");
}

}  // namespace
}  // namespace quill
