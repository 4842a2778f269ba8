// The archive reader's index: opening the package and reading its
// directory into entries, their names and sizes, and handing each
// extraction to the read-ahead or to a direct read of the archive.
#include "install/archive_reader.h"

#include <algorithm>

#include "install/archive_read_ahead.h"
#include "install/archive_zip.h"
#include "install/entry_name.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr uLong kMaxStoredName = 65535;  // the ZIP field is 16 bits wide

}  // namespace

using archive_zip::AsZip;
using archive_zip::Fail;
using archive_zip::OpenZip;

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

}  // namespace quill
