// The first pass with several writers: outcomes come back in entry order,
// one each, and the install folder then holds what one writer going in
// order leaves, also when the pass ends early (a close, a damaged entry);
// a rollback, or the next run's recovery from the journal the writers
// shared, leaves nothing behind. Writers the system gives no thread for
// leave their share to the others.
#include "install/extract_pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "base/joinable_thread.h"
#include "install/archive_reader.h"
#include "install/install_changes.h"
#include "install_test_util.h"
#include "test_support.h"

namespace quill {
namespace {

struct PassRun {
  bool whole = false;
  std::vector<int> order;  // the entries handed over, as they came
  std::map<std::wstring, std::string> files;
};

// Runs the pass over `fixture` into a new install folder below `base`; the
// pass is stopped once entry `stopAfter` has been handed over (-1: never).
// The changes are then rolled back, or, with `killed`, left as a run that
// died leaves them and recovered as the next run does.
PassRun RunPass(const std::wstring& base, const wchar_t* fixture, int writers, int stopAfter, bool killed) {
  PassRun run;
  const std::wstring installDir = base + L"inst\\";
  {
    InstallChanges changes;
    uint32_t error = 0;
    EXPECT_TRUE(changes.Begin(installDir, &error));
    ArchiveReader reader;
    EXPECT_TRUE(reader.Open(quill_test::FixturePath(fixture)));
    std::atomic<bool> stop{false};
    run.whole = ExtractEntries(reader, changes, writers, [&stop] { return stop.load(); },
                               [&](int index, const EntryOutcome&) {
                                 run.order.push_back(index);
                                 if (index == stopAfter) stop = true;
                                 return true;
                               });
    for (const std::wstring& name : quill_test::ListFiles(installDir))
      if (name != InstallChanges::kJournalName) run.files[name] = quill_test::ReadFileBytes(installDir + name);
    reader.Close();
    if (!killed) changes.Rollback();
  }
  if (killed) InstallChanges::Recover(installDir);
  EXPECT_EQ(GetFileAttributesW(installDir.c_str()), INVALID_FILE_ATTRIBUTES) << "the folder the run made is gone";
  return run;
}

TEST(ExtractPass, SeveralWritersLeaveWhatOneWriterLeaves) {
  static constexpr struct {
    const char* what;
    const wchar_t* fixture;
    int stopAfter;
    bool whole;
    int handed;  // outcomes handed over
  } kCases[] = {
      {"every entry", L"many.zip", -1, true, 248},
      {"stopped after entry 100", L"many.zip", 100, false, 101},
      {"a damaged entry half-way", L"many_damaged.zip", -1, false, 126},
  };
  const std::wstring base = quill_test::MakeTempFolder(L"extract-pass");
  for (const auto& c : kCases) {
    const PassRun one = RunPass(base, c.fixture, 1, c.stopAfter, false);
    for (int writers : {2, 4}) {
      for (bool killed : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", writers " + std::to_string(writers) + (killed ? ", killed" : ""));
        const PassRun run = RunPass(base, c.fixture, writers, c.stopAfter, killed);
        EXPECT_EQ(run.whole, c.whole);
        ASSERT_EQ(run.order.size(), static_cast<size_t>(c.handed));
        for (int i = 0; i < c.handed; ++i) ASSERT_EQ(run.order[i], i) << "in entry order, one each";
        EXPECT_EQ(run.order, one.order);
        EXPECT_EQ(run.files.size(), one.files.size());
        EXPECT_TRUE(run.files == one.files) << "the same files with the same bytes";
      }
    }
  }
  quill_test::RemoveTree(base);
}

TEST(ExtractPass, WritersWithoutAThreadLeaveTheirShareToTheOthers) {
  static constexpr struct {
    const char* what;
    int threadsGiven;  // of the three helpers that four writers ask for
    int stopAfter;
  } kCases[] = {
      {"no thread at all", 0, -1},
      {"one thread of three", 1, -1},
      {"one thread of three, stopped after entry 100", 1, 100},
  };
  const std::wstring base = quill_test::MakeTempFolder(L"extract-pass-threads");
  const PassRun one = RunPass(base, L"many.zip", 1, -1, false);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    nbase::FailThreadStartsForTest(c.threadsGiven);
    const PassRun run = RunPass(base, L"many.zip", 4, c.stopAfter, false);
    nbase::FailThreadStartsForTest(-1);
    const int handed = c.stopAfter < 0 ? 248 : c.stopAfter + 1;
    EXPECT_EQ(run.whole, c.stopAfter < 0);
    ASSERT_EQ(run.order.size(), static_cast<size_t>(handed));
    for (int i = 0; i < handed; ++i) ASSERT_EQ(run.order[i], i) << "in entry order, one each";
    if (c.stopAfter < 0) {
      EXPECT_TRUE(run.files == one.files) << "the same files with the same bytes";
    }
  }
  quill_test::RemoveTree(base);
}

}  // namespace
}  // namespace quill
