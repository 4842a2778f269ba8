// The ZIP directory records as minizip gives them, for the archive
// reader's files alone (not part of its public face): opening the package
// with wide paths, finding an entry again, telling folders and hosts apart,
// and the source of an entry's data that the writing reads from.
#pragma once

#include <windows.h>

#include <unzip.h>

#include <memory>
#include <string>

#include "install/archive_reader.h"
#include "install/install_outcome.h"

namespace quill {
namespace archive_zip {

// Large enough that each write moves a big block (512 KiB extracted no
// faster); fixed, so memory stays flat whatever the size of an entry.
constexpr unsigned kBufferSize = 128 * 1024;

// Hosts ("version made by", high byte) whose external attributes are DOS
// attributes: MS-DOS/FAT, HPFS, NTFS, VFAT.
bool IsDosHost(uLong versionMadeBy);

// `lastChar`: the last character of the entry's cleaned name (NUL for none).
bool IsFolderEntry(const unz_file_info64& info, wchar_t lastChar);

inline unzFile AsZip(void* zip) { return static_cast<unzFile>(zip); }

unzFile OpenZip(const std::wstring& path);

// Makes the entry at this place of the directory the current one and reads
// its record: 0, or the code Extract fails with for damaged data.
int GoToEntry(unzFile zip, uint64_t directoryOffset, uint64_t entryNumber, unz_file_info64* info);

// Starts the current entry's data; why it cannot be read when it cannot. A
// method minizip cannot inflate fails to open, like a damaged header.
EntryProblem OpenCurrent(unzFile zip, const unz_file_info64& info);

// Entries whose data Extract does not read: folders, and encrypted files
// (this installer has no password).
bool HasNoData(const unz_file_info64& info, wchar_t lastChar);

// Records why an extraction failed in `result`; returns `code`.
int Fail(ArchiveReader::Result* result, int code, EntryProblem problem, uint32_t error);

}  // namespace archive_zip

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
      : zip_(archive_zip::AsZip(zip)), buffer_(buffer), entry_(entry) {}

  int Header(unz_file_info64* info) override {
    return archive_zip::GoToEntry(zip_, entry_.directoryOffset, entry_.entryNumber, info);
  }
  EntryProblem Open(const unz_file_info64& info) override { return archive_zip::OpenCurrent(zip_, info); }
  int Read(const char** data) override {
    if (!buffer_) buffer_.reset(new char[archive_zip::kBufferSize]);
    *data = buffer_.get();
    return unzReadCurrentFile(zip_, buffer_.get(), archive_zip::kBufferSize);
  }
  bool Close() override { return unzCloseCurrentFile(zip_) == UNZ_OK; }

 private:
  unzFile zip_;
  std::unique_ptr<char[]>& buffer_;
  const Entry& entry_;
};

}  // namespace quill
