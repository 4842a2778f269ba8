// ArchiveReader: the ZIP package read through minizip with wide-path file
// I/O. Extraction streams through fixed buffers, so memory does not grow
// with the size of the package. Once entries are asked for one after the
// other, and as long as the indices keep rising, a thread of the reader
// inflates the next ones while the caller writes the current one: inflating
// is about a third of an extraction, and the file system's work takes the
// rest. A Cursor lets one more thread extract other entries of the same
// open archive at the same time.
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

  // The outcome of one extraction (see LastProblem and LastWrittenSize).
  struct Result {
    EntryProblem problem = EntryProblem::kNone;
    uint32_t error = 0;
    int64_t writtenSize = -1;
  };

  // Why the last Extract failed (kNone after a success), and the system error
  // of a write failure (0 otherwise).
  EntryProblem LastProblem() const { return last_.problem; }
  uint32_t LastError() const { return last_.error; }

  // The size of the file the last Extract wrote, as written; -1 when it
  // wrote no file (a folder entry, or a failure).
  int64_t LastWrittenSize() const { return last_.writtenSize; }
  // All three of the last Extract.
  const Result& LastResult() const { return last_; }

  // The bytes the archive's files take once extracted, as its directory says.
  uint64_t ExtractedSize() const { return extractedSize_; }
  // The same, each file rounded up to whole 4 KiB clusters (the usual
  // allocation unit), as a disk is filled by them.
  uint64_t SizeOnDisk() const { return sizeOnDisk_; }

  // Closes the archive; a later Open starts afresh.
  void Close();

  // One more way into the open archive, for one thread: its own handle on
  // the package file and its own buffer, so that several threads extract
  // different entries at once. It reads the entries straight from the file
  // (no read-ahead). The reader must stay open while its cursors exist.
  class Cursor {
   public:
    explicit Cursor(const ArchiveReader& reader);
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();

    // Opens the package again; false when it cannot be (Extract then fails).
    bool Open();
    // As ArchiveReader::Extract.
    int Extract(int index, const std::wstring& target, InstallChanges& changes);
    const Result& LastResult() const { return result_; }

   private:
    const ArchiveReader& reader_;
    void* zip_ = nullptr;  // unzFile
    std::unique_ptr<char[]> buffer_;
    Result result_;
  };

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
  // Writes entry `index` of `reader` to `target` with its data from
  // `source`; what happened goes to `result`.
  static int ExtractFrom(const ArchiveReader& reader, int index, const std::wstring& target, DataSource& source,
                         InstallChanges& changes, Result* result);
  void StopReadAhead();

  std::wstring path_;     // as opened, for cursors
  void* zip_ = nullptr;  // unzFile; the read-ahead's alone while it runs
  std::vector<Entry> entries_;
  std::wstring names_;
  std::unique_ptr<char[]> buffer_;
  uint64_t extractedSize_ = 0;
  uint64_t sizeOnDisk_ = 0;
  Result last_;
  int lastAsked_ = -1;  // the index of the last Extract
  std::unique_ptr<ReadAhead> readAhead_;
};

}  // namespace quill
