#include "install/archive_reader.h"

#include <windows.h>

#include <unzip.h>
#include <iowin32.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/scoped_handle.h"
#include "install/entry_name.h"
#include "install/install_changes.h"
#include "install/install_paths.h"
#include "util/text.h"

namespace quill {
namespace {

// Large enough that each write moves a big block (512 KiB extracted no
// faster); fixed, so memory stays flat whatever the size of an entry.
constexpr unsigned kBufferSize = 128 * 1024;
constexpr uLong kMaxStoredName = 65535;  // the ZIP field is 16 bits wide

// Hosts ("version made by", high byte) whose external attributes are DOS
// attributes: MS-DOS/FAT, HPFS, NTFS, VFAT.
bool IsDosHost(uLong versionMadeBy) {
  switch (versionMadeBy >> 8) {
    case 0: case 6: case 10: case 11: case 14: return true;
    default: return false;
  }
}
constexpr uLong kUnixHost = 3;
constexpr uLong kUnixFolderBits = 0040000;
constexpr uLong kUnixTypeMask = 0170000;
constexpr DWORD kKeptDosAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// `lastChar`: the last character of the entry's cleaned name (NUL for none).
bool IsFolderEntry(const unz_file_info64& info, wchar_t lastChar) {
  if (lastChar == L'/' || lastChar == L'\\') return true;
  if (IsDosHost(info.version)) return (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((info.version >> 8) == kUnixHost)
    return ((info.external_fa >> 16) & kUnixTypeMask) == kUnixFolderBits;
  return false;
}

// Writes all of `data`; 0, or the system error that stopped it. A write
// that ends short without an error (Wine's answer when a disk fills up) is
// continued, so the next one reports why.
DWORD WriteAll(HANDLE file, const char* data, DWORD size) {
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(file, data, size, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    size -= put;
  }
  return 0;
}

unzFile AsZip(void* zip) { return static_cast<unzFile>(zip); }

unzFile OpenZip(const std::wstring& path) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  std::wstring apiPath = ToFileApiPath(path);
  return unzOpen2_64(apiPath.c_str(), &io);
}

// Makes the entry at this place of the directory the current one and reads
// its record: 0, or the code Extract fails with for damaged data.
int GoToEntry(unzFile zip, uint64_t directoryOffset, uint64_t entryNumber, unz_file_info64* info) {
  unz64_file_pos position = {directoryOffset, entryNumber};
  if (unzGoToFilePos64(zip, &position) != UNZ_OK) return 2;
  if (unzGetCurrentFileInfo64(zip, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 3;
  return 0;
}

// Starts the current entry's data; why it cannot be read when it cannot. A
// method minizip cannot inflate fails to open, like a damaged header.
EntryProblem OpenCurrent(unzFile zip, const unz_file_info64& info) {
  if (unzOpenCurrentFile(zip) == UNZ_OK) return EntryProblem::kNone;
  return info.compression_method != 0 && info.compression_method != Z_DEFLATED ? EntryProblem::kUnsupported
                                                                                : EntryProblem::kData;
}

// Entries whose data Extract does not read: folders, and encrypted files
// (this installer has no password).
bool HasNoData(const unz_file_info64& info, wchar_t lastChar) {
  return IsFolderEntry(info, lastChar) || (info.flag & 1);
}

}  // namespace

// What Extract reads of an entry besides its name: the directory's record
// and the data.
class ArchiveReader::DataSource {
 public:
  virtual ~DataSource() = default;
  // Fills `info`: 0, or the code Extract fails with for damaged data.
  virtual int Header(unz_file_info64* info) = 0;
  // Starts the data: kNone, or why it cannot be read.
  virtual EntryProblem Open(const unz_file_info64& info) = 0;
  // The next piece of data, valid until the next call: its size, 0 at the
  // end, negative when the data is damaged.
  virtual int Read(const char** data) = 0;
  // Ends the data: false when it fails the check at its end.
  virtual bool Close() = 0;
};

// The archive itself, read on the calling thread through one handle that
// thread alone uses.
class ArchiveReader::DirectSource : public DataSource {
 public:
  DirectSource(void* zip, std::unique_ptr<char[]>& buffer, const Entry& entry)
      : zip_(AsZip(zip)), buffer_(buffer), entry_(entry) {}

  int Header(unz_file_info64* info) override {
    return GoToEntry(zip_, entry_.directoryOffset, entry_.entryNumber, info);
  }
  EntryProblem Open(const unz_file_info64& info) override { return OpenCurrent(zip_, info); }
  int Read(const char** data) override {
    if (!buffer_) buffer_.reset(new char[kBufferSize]);
    *data = buffer_.get();
    return unzReadCurrentFile(zip_, buffer_.get(), kBufferSize);
  }
  bool Close() override { return unzCloseCurrentFile(zip_) == UNZ_OK; }

 private:
  unzFile zip_;
  std::unique_ptr<char[]>& buffer_;
  const Entry& entry_;
};

// Entries inflated in order on a thread of their own, from a first index on,
// at most a few pieces ahead of the caller. The pieces are allocated once,
// so memory stays flat. An entry the caller has moved past is abandoned.
class ArchiveReader::ReadAhead {
 public:
  struct Piece {
    int index = -1;
    bool first = false;  // the entry's first piece: `info`, `headerFailure` and `openProblem` hold
    bool last = false;   // no piece of the entry follows: `readFailed` and `closed` hold
    int headerFailure = 0;
    unz_file_info64 info = {};
    EntryProblem openProblem = EntryProblem::kNone;
    bool readFailed = false;
    bool closed = false;
    std::unique_ptr<char[]> data;
    int size = 0;

    void Reset(int entryIndex, bool isFirst) {
      index = entryIndex;
      first = isFirst;
      last = false;
      headerFailure = 0;
      info = {};
      openProblem = EntryProblem::kNone;
      readFailed = false;
      closed = false;
      size = 0;
    }
  };

  ReadAhead(ArchiveReader& reader, int start) : reader_(reader), floor_(start) {
    for (auto& piece : pieces_) {
      piece.data.reset(new char[kPieceSize]);
      free_.push_back(&piece);
    }
    thread_ = std::thread([this, start] { Run(start); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The first piece of entry `index` once it is inflated, pieces of earlier
  // entries dropped; null when the read-ahead has passed the entry or ended.
  Piece* Begin(int index) {
    std::unique_lock<std::mutex> hold(lock_);
    floor_ = std::max(floor_, index);
    for (;;) {
      DropBelow(index);
      if (!ready_.empty()) {
        Piece* front = ready_.front();
        return front->index == index && front->first ? front : nullptr;
      }
      if (ended_) return nullptr;
      changed_.wait(hold);
    }
  }

  // Done with the front piece, which is not its entry's last: the next piece
  // of entry `index`, once inflated.
  Piece* Next(int index) {
    std::unique_lock<std::mutex> hold(lock_);
    Recycle();
    changed_.wait(hold, [&] { return !ready_.empty() || ended_; });
    return !ready_.empty() && ready_.front()->index == index ? ready_.front() : nullptr;
  }

  // Done with entry `index`: its pieces are dropped and no more are made.
  void Finish(int index) {
    std::lock_guard<std::mutex> hold(lock_);
    floor_ = std::max(floor_, index + 1);
    DropBelow(index + 1);
  }

 private:
  static constexpr int kPieceSize = 64 * 1024;

  // With `lock_` held.
  void Recycle() {
    free_.push_back(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
  }
  void DropBelow(int index) {
    while (!ready_.empty() && ready_.front()->index < index) Recycle();
  }

  // A free piece for entry `index`; null once the caller has moved past the
  // entry or the read-ahead stops.
  Piece* Acquire(int index, bool first) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !free_.empty() || stop_ || floor_ > index; });
    if (stop_ || floor_ > index) return nullptr;
    Piece* piece = free_.back();
    free_.pop_back();
    piece->Reset(index, first);
    return piece;
  }
  void Publish(Piece* piece) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ready_.push_back(piece);
    }
    changed_.notify_all();
  }
  void Drop(Piece* piece) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(piece);
  }
  bool Stopping() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }
  int Floor() {
    std::lock_guard<std::mutex> hold(lock_);
    return floor_;
  }

  void Run(int start) {
    unzFile zip = AsZip(reader_.zip_);
    for (int i = start; i < reader_.EntryCount() && !Stopping(); ++i) {
      i = std::max(i, Floor());
      if (i >= reader_.EntryCount()) break;
      Piece* piece = Acquire(i, true);
      if (!piece) continue;
      const Entry& entry = reader_.entries_[i];
      piece->headerFailure = GoToEntry(zip, entry.directoryOffset, entry.entryNumber, &piece->info);
      bool opened = !piece->headerFailure && !HasNoData(piece->info, reader_.LastNameChar(entry)) &&
                    (piece->openProblem = OpenCurrent(zip, piece->info)) == EntryProblem::kNone;
      if (!opened) {
        piece->last = true;
        Publish(piece);
        continue;
      }
      for (;;) {
        int got = unzReadCurrentFile(zip, piece->data.get() + piece->size, kPieceSize - piece->size);
        if (got <= 0) {
          piece->readFailed = got < 0;
          break;
        }
        piece->size += got;
        if (piece->size < kPieceSize) continue;
        Publish(piece);
        if (!(piece = Acquire(i, false))) break;  // abandoned
      }
      bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
      if (!piece) continue;
      piece->closed = closed;
      piece->last = true;
      Publish(piece);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  ArchiveReader& reader_;
  Piece pieces_[4];
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Piece*> ready_;  // in the order made
  std::vector<Piece*> free_;
  int floor_;  // entries below it are not wanted any more
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

// One entry's pieces from the read-ahead, on the caller's thread.
class ArchiveReader::ReadAheadSource : public DataSource {
 public:
  ReadAheadSource(ReadAhead& ahead, ReadAhead::Piece* first) : ahead_(ahead), piece_(first), index_(first->index) {}
  ~ReadAheadSource() override { ahead_.Finish(index_); }

  int Header(unz_file_info64* info) override {
    if (piece_->headerFailure) return piece_->headerFailure;
    *info = piece_->info;
    return 0;
  }
  EntryProblem Open(const unz_file_info64&) override { return piece_->openProblem; }
  int Read(const char** data) override {
    for (;;) {
      if (!piece_) return -1;
      if (!served_) {
        served_ = true;
        if (piece_->size > 0) {
          *data = piece_->data.get();
          return piece_->size;
        }
      }
      if (piece_->last) return piece_->readFailed ? -1 : 0;
      piece_ = ahead_.Next(index_);
      served_ = false;
    }
  }
  bool Close() override { return piece_ && piece_->last && piece_->closed; }

 private:
  ReadAhead& ahead_;
  ReadAhead::Piece* piece_;  // the front of the read-ahead while it is ours
  const int index_;
  bool served_ = false;  // piece_'s data has been handed out
};

ArchiveReader::ArchiveReader() = default;

ArchiveReader::~ArchiveReader() { Close(); }

bool ArchiveReader::Open(const std::wstring& path) {
  Close();
  unzFile zip = OpenZip(path);
  if (!zip) return false;
  zip_ = zip;
  path_ = path;

  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip, &global) == UNZ_OK) entries_.reserve(static_cast<size_t>(global.number_entry));
  std::vector<char> rawName(kMaxStoredName + 1);
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, rawName.data(), kMaxStoredName + 1, nullptr, 0,
                                nullptr, 0) != UNZ_OK)
      break;
    unz64_file_pos position;
    if (unzGetFilePos64(zip, &position) != UNZ_OK) break;
    rawName[std::min<uLong>(info.size_filename, kMaxStoredName)] = '\0';
    extractedSize_ += info.uncompressed_size;
    sizeOnDisk_ += (info.uncompressed_size + 4095) / 4096 * 4096;
    std::wstring name = CleanEntryName(Utf8ToWide(rawName.data()));
    if (names_.size() + name.size() > UINT32_MAX) break;  // more than any real package holds
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()),
                        position.pos_in_zip_directory, position.num_of_file});
    names_ += name;
  }
  names_.shrink_to_fit();
  return true;
}

std::wstring ArchiveReader::EntryName(int index) const {
  if (index < 0 || index >= EntryCount()) return {};
  return names_.substr(entries_[index].nameStart, entries_[index].nameLength);
}

void ArchiveReader::StopReadAhead() { readAhead_.reset(); }

void ArchiveReader::Close() {
  StopReadAhead();
  lastAsked_ = -1;
  if (zip_) unzClose(AsZip(zip_));
  zip_ = nullptr;
  path_.clear();
  entries_.clear();
  names_.clear();
  extractedSize_ = 0;
  sizeOnDisk_ = 0;
}

namespace {

int Fail(ArchiveReader::Result* result, int code, EntryProblem problem, uint32_t error) {
  result->problem = problem;
  result->error = error;
  return code;
}

}  // namespace

int ArchiveReader::Extract(int index, const std::wstring& target, InstallChanges& changes) {
  last_ = Result();
  if (!zip_ || index < 0 || index >= EntryCount()) return Fail(&last_, 1, EntryProblem::kUnsupported, 0);
  // The entry after the last one asked for: entries are read in order (a
  // pass over the archive), and a thread pays while a next one follows. A
  // running read-ahead also serves later entries past skipped ones.
  const bool next = index == lastAsked_ + 1;
  lastAsked_ = index;
  if (!readAhead_ && next && index + 1 < EntryCount()) readAhead_.reset(new ReadAhead(*this, index));
  if (readAhead_) {
    if (ReadAhead::Piece* first = readAhead_->Begin(index)) {
      ReadAheadSource source(*readAhead_, first);
      return ExtractFrom(*this, index, target, source, changes, &last_);
    }
    // Asked again or out of order: the archive is the caller's again.
    StopReadAhead();
  }
  DirectSource source(zip_, buffer_, entries_[index]);
  return ExtractFrom(*this, index, target, source, changes, &last_);
}

ArchiveReader::Cursor::Cursor(const ArchiveReader& reader) : reader_(reader) {}

ArchiveReader::Cursor::~Cursor() {
  if (zip_) unzClose(AsZip(zip_));
}

bool ArchiveReader::Cursor::Open() {
  if (!zip_ && !reader_.path_.empty()) zip_ = OpenZip(reader_.path_);
  return zip_ != nullptr;
}

int ArchiveReader::Cursor::Extract(int index, const std::wstring& target, InstallChanges& changes) {
  result_ = Result();
  if (!zip_ || index < 0 || index >= reader_.EntryCount()) return Fail(&result_, 1, EntryProblem::kUnsupported, 0);
  DirectSource source(zip_, buffer_, reader_.entries_[index]);
  return ExtractFrom(reader_, index, target, source, changes, &result_);
}

int ArchiveReader::ExtractFrom(const ArchiveReader& reader, int index, const std::wstring& target,
                               DataSource& source, InstallChanges& changes, Result* result) {
  unz_file_info64 info;
  if (int failure = source.Header(&info)) return Fail(result, failure, EntryProblem::kData, 0);
  uint32_t error = 0;
  if (IsFolderEntry(info, reader.LastNameChar(reader.entries_[index]))) {
    return changes.CreateFolder(target, &error) ? 0 : Fail(result, 4, EntryProblem::kWrite, error);
  }
  // Encrypted: this installer has no password.
  if (info.flag & 1) return Fail(result, 5, EntryProblem::kUnsupported, 0);

  size_t cut = target.find_last_of(L"\\/");
  if (cut != std::wstring::npos && !changes.CreateFolder(target.substr(0, cut), &error))
    return Fail(result, 6, EntryProblem::kWrite, error);

  nbase::ScopedFile file = changes.CreateNewFile(target, index, &error);
  if (!file) return Fail(result, 7, EntryProblem::kWrite, error);

  EntryProblem problem = source.Open(info);
  DWORD writeError = 0;
  int64_t written = 0;
  if (problem == EntryProblem::kNone) {
    for (;;) {
      const char* data = nullptr;
      int got = source.Read(&data);
      if (got < 0) {
        problem = EntryProblem::kData;
        break;
      }
      if (got == 0) break;
      writeError = WriteAll(file.get(), data, static_cast<DWORD>(got));
      if (writeError) {
        problem = EntryProblem::kWrite;
        break;
      }
      written += got;
    }
    // Closing checks the CRC, but only of data read to its declared end: data
    // that stops short passes it, so the length is checked here.
    if (!source.Close() && problem == EntryProblem::kNone) problem = EntryProblem::kData;
    if (problem == EntryProblem::kNone && static_cast<uint64_t>(written) != info.uncompressed_size)
      problem = EntryProblem::kData;
  }
  if (problem != EntryProblem::kNone) {
    file.reset();
    changes.DiscardFile(target);  // no partial file stands in for the entry
    return Fail(result, 8, problem, writeError);
  }

  FILETIME local, utc;
  if (::DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &local) &&
      ::LocalFileTimeToFileTime(&local, &utc))
    ::SetFileTime(file.get(), &utc, &utc, &utc);  // a failure leaves the extraction time
  file.reset();

  DWORD attributes = IsDosHost(info.version) ? (info.external_fa & kKeptDosAttributes) : 0;
  if (attributes & ~FILE_ATTRIBUTE_ARCHIVE) changes.SetAttributes(target, attributes);
  result->writtenSize = written;
  return 0;
}

}  // namespace quill
