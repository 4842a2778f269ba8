#include "install/archive_reader.h"

#include <windows.h>

#include <unzip.h>
#include <iowin32.h>

#include <algorithm>

#include "base/scoped_handle.h"
#include "install/entry_name.h"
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

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool IsExistingFolder(const std::wstring& apiPath) {
  DWORD attributes = ::GetFileAttributesW(apiPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

ArchiveReader::ArchiveReader() = default;

ArchiveReader::~ArchiveReader() { Close(); }

bool ArchiveReader::Open(const std::wstring& path) {
  Close();
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  std::wstring apiPath = ToFileApiPath(path);
  unzFile zip = unzOpen2_64(apiPath.c_str(), &io);
  if (!zip) return false;
  zip_ = zip;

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

void ArchiveReader::Close() {
  if (zip_) unzClose(AsZip(zip_));
  zip_ = nullptr;
  entries_.clear();
  names_.clear();
  knownFolders_.clear();
  extractedSize_ = 0;
}

int ArchiveReader::Fail(int code, EntryProblem problem, uint32_t error) {
  lastProblem_ = problem;
  lastError_ = error;
  return code;
}

bool ArchiveReader::CreateFolderTree(const std::wstring& folder) {
  std::wstring key = WithoutTrailingSeparators(folder);
  for (wchar_t& c : key)
    if (c == L'/') c = L'\\';
  if (key.empty() || knownFolders_.count(key)) return true;
  std::wstring apiPath = ToFileApiPath(key);
  bool made = ::CreateDirectoryW(apiPath.c_str(), nullptr) != 0;
  if (!made) {
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      made = IsExistingFolder(apiPath);
    } else if (error == ERROR_PATH_NOT_FOUND) {
      size_t cut = key.find_last_of(L'\\');
      made = cut != std::wstring::npos && cut > 0 && CreateFolderTree(key.substr(0, cut)) &&
             (::CreateDirectoryW(apiPath.c_str(), nullptr) || IsExistingFolder(apiPath));
    } else {
      // A drive root or share answers "access denied" and similar; it exists
      // when its attributes can be read.
      made = IsExistingFolder(apiPath);
    }
  }
  if (made) knownFolders_.insert(key);
  return made;
}

int ArchiveReader::Extract(int index, const std::wstring& target) {
  lastProblem_ = EntryProblem::kNone;
  lastError_ = 0;
  lastWrittenSize_ = -1;
  if (!zip_ || index < 0 || index >= EntryCount()) return Fail(1, EntryProblem::kUnsupported, 0);
  const Entry& entry = entries_[index];
  unz64_file_pos position = {entry.directoryOffset, entry.entryNumber};
  if (unzGoToFilePos64(AsZip(zip_), &position) != UNZ_OK) return Fail(2, EntryProblem::kData, 0);
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(AsZip(zip_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return Fail(3, EntryProblem::kData, 0);
  if (IsFolderEntry(info, entry.nameLength ? names_[entry.nameStart + entry.nameLength - 1] : L'\0')) {
    return CreateFolderTree(target) ? 0 : Fail(4, EntryProblem::kWrite, ::GetLastError());
  }
  // Encrypted: this installer has no password.
  if (info.flag & 1) return Fail(5, EntryProblem::kUnsupported, 0);

  size_t cut = target.find_last_of(L"\\/");
  if (cut != std::wstring::npos && !CreateFolderTree(target.substr(0, cut)))
    return Fail(6, EntryProblem::kWrite, ::GetLastError());

  std::wstring apiPath = ToFileApiPath(target);
  // A new file first: CREATE_NEW touches nothing that is already there, and
  // a fresh installation finds nothing there, so one call does. Otherwise
  // the earlier file is replaced as it always was: deleted (it may be in
  // use), then created anew, so none of its attributes stays.
  nbase::ScopedFile file(::CreateFileW(apiPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    ::DeleteFileW(apiPath.c_str());  // may be missing or in use
    file.reset(::CreateFileW(apiPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  }
  if (!file && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file of an earlier install is overwritten like any other.
    DWORD attributes = ::GetFileAttributesW(apiPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        ::SetFileAttributesW(apiPath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
      file.reset(::CreateFileW(apiPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) return Fail(7, EntryProblem::kWrite, ::GetLastError());

  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  // A method minizip cannot inflate fails to open, like a damaged header.
  EntryProblem problem = unzOpenCurrentFile(AsZip(zip_)) == UNZ_OK ? EntryProblem::kNone
                         : info.compression_method != 0 && info.compression_method != Z_DEFLATED
                             ? EntryProblem::kUnsupported
                             : EntryProblem::kData;
  DWORD writeError = 0;
  int64_t written = 0;
  if (problem == EntryProblem::kNone) {
    for (;;) {
      int got = unzReadCurrentFile(AsZip(zip_), buffer_.get(), kBufferSize);
      if (got < 0) {
        problem = EntryProblem::kData;
        break;
      }
      if (got == 0) break;
      writeError = WriteAll(file.get(), buffer_.get(), static_cast<DWORD>(got));
      if (writeError) {
        problem = EntryProblem::kWrite;
        break;
      }
      written += got;
    }
    // Closing checks the CRC, but only of data read to its declared end: data
    // that stops short passes it, so the length is checked here.
    if (unzCloseCurrentFile(AsZip(zip_)) != UNZ_OK && problem == EntryProblem::kNone)
      problem = EntryProblem::kData;
    if (problem == EntryProblem::kNone && static_cast<uint64_t>(written) != info.uncompressed_size)
      problem = EntryProblem::kData;
  }
  if (problem != EntryProblem::kNone) {
    file.reset();
    ::DeleteFileW(apiPath.c_str());  // no partial file stands in for the entry
    return Fail(8, problem, writeError);
  }

  FILETIME local, utc;
  if (::DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &local) &&
      ::LocalFileTimeToFileTime(&local, &utc))
    ::SetFileTime(file.get(), &utc, &utc, &utc);  // a failure leaves the extraction time
  file.reset();

  DWORD attributes = IsDosHost(info.version) ? (info.external_fa & kKeptDosAttributes) : 0;
  if (attributes & ~FILE_ATTRIBUTE_ARCHIVE)
    ::SetFileAttributesW(apiPath.c_str(), attributes);  // a failure leaves plain attributes
  lastWrittenSize_ = written;
  return 0;
}

}  // namespace quill
