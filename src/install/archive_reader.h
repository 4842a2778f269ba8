// ArchiveReader: the ZIP package read through minizip with wide-path file
// I/O. Extraction streams through fixed buffers, so memory does not grow
// with the size of the package. Once entries are asked for one after the
// other, and as long as the indices keep rising, a thread of the reader
// inflates the next ones while the caller writes the current one: inflating
// is about a third of an extraction, and the file system's work takes the
// rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "install/install_outcome.h"

namespace quill {

class InstallChanges;

class ArchiveReader {
 public:
  ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  ~ArchiveReader();

  // Opens the archive at `path` without a password and reads its directory.
  // False when it cannot be opened; it then has zero entries.
  bool Open(const std::wstring& path);

  int EntryCount() const { return static_cast<int>(entries_.size()); }

  // The name of entry `index`, decoded as UTF-8 and cleaned by
  // CleanEntryName; empty for an index out of range.
  std::wstring EntryName(int index) const;

  // Extracts entry `index` to the absolute path `target` inside the install
  // folder of `changes`, which makes every change. A folder entry creates
  // the folder and its missing parents. A file entry creates missing
  // parents, replaces what is there (kept aside until the outcome) with a
  // new file opened with exclusive access, writes the data and applies the
  // entry's attributes and time. Returns 0 on success, non-zero on any
  // failure; a file whose data could not be written completely is removed
  // again.
  int Extract(int index, const std::wstring& target, InstallChanges& changes);

  // Why the last Extract failed (kNone after a success), and the system error
  // of a write failure (0 otherwise).
  EntryProblem LastProblem() const { return lastProblem_; }
  uint32_t LastError() const { return lastError_; }

  // The size of the file the last Extract wrote, as written; -1 when it
  // wrote no file (a folder entry, or a failure).
  int64_t LastWrittenSize() const { return lastWrittenSize_; }

  // The bytes the archive's files take once extracted, as its directory says.
  uint64_t ExtractedSize() const { return extractedSize_; }
  // The same, each file rounded up to whole 4 KiB clusters (the usual
  // allocation unit), as a disk is filled by them.
  uint64_t SizeOnDisk() const { return sizeOnDisk_; }

  // Closes the archive; a later Open starts afresh.
  void Close();

 private:
  // A package holds thousands of entries: their cleaned names are kept end
  // to end in one buffer rather than as one allocation each.
  struct Entry {
    uint32_t nameStart;  // in names_
    uint32_t nameLength;
    uint64_t directoryOffset;  // where minizip finds the entry again
    uint64_t entryNumber;
  };

  class DataSource;
  class DirectSource;
  class ReadAhead;
  class ReadAheadSource;

  wchar_t LastNameChar(const Entry& entry) const {
    return entry.nameLength ? names_[entry.nameStart + entry.nameLength - 1] : L'\0';
  }
  int Fail(int code, EntryProblem problem, uint32_t error);
  // Writes entry `index` to `target` with its data from `source`.
  int ExtractFrom(int index, const std::wstring& target, DataSource& source, InstallChanges& changes);
  void StopReadAhead();

  void* zip_ = nullptr;  // unzFile; the read-ahead's alone while it runs
  std::vector<Entry> entries_;
  std::wstring names_;
  std::unique_ptr<char[]> buffer_;
  uint64_t extractedSize_ = 0;
  uint64_t sizeOnDisk_ = 0;
  EntryProblem lastProblem_ = EntryProblem::kNone;
  uint32_t lastError_ = 0;
  int64_t lastWrittenSize_ = -1;
  int lastAsked_ = -1;  // the index of the last Extract
  std::unique_ptr<ReadAhead> readAhead_;
};

}  // namespace quill
