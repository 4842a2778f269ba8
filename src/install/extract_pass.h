// The first pass over a package's entries: each entry extracted into the
// install folder through its owner of changes, by several threads at once
// where the system has the processors for it, with the outcomes handed back
// in entry order on the calling thread.
#pragma once

#include <functional>

#include "install/archive_reader.h"

namespace quill {

class InstallChanges;

struct EntryOutcome {
  // False: the entry was skipped, its name leads out of the install folder
  // or names one of the installer's own files there.
  bool written = false;
  int code = 0;  // Extract's result (0 success)
  ArchiveReader::Result result;
};

// The threads a pass writes with: one per processor the system gives this
// process, at most a few (past them the file system's own queue is the
// limit, and each thread holds its buffers).
int ExtractionWriters();

// Extracts the entries of the open `reader` into the install folder of
// `changes`, entry 0 first, with `writers` threads (1: all on the calling
// thread, with the reader's read-ahead). On the calling thread, in entry
// order: `stop()` is asked before each entry's outcome is looked at, and
// true ends the pass there; `done(index, outcome)` gets the outcome, and
// false, or an outcome that failed, ends the pass after it. Entries are
// started in order, and none is started after the pass has ended, nor by a
// writer that saw `stop()` (each writer asks it before every entry it takes,
// so it must be safe on any thread) or a failed entry; entries under way
// then are finished before this returns, so every change has gone through
// `changes` before the caller acts on the end. Returns true when every
// entry was handed to `done`.
bool ExtractEntries(ArchiveReader& reader, InstallChanges& changes, int writers, const std::function<bool()>& stop,
                    const std::function<bool(int index, const EntryOutcome& outcome)>& done);

}  // namespace quill
