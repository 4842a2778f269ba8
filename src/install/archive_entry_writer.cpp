// The writing of one archive entry through InstallChanges: its folder, or
// its file with the data, time and attributes of the entry, from whichever
// source reads the data.
#include <windows.h>

#include "base/scoped_handle.h"
#include "install/archive_zip.h"
#include "install/install_changes.h"

namespace quill {
namespace {

constexpr DWORD kKeptDosAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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

}  // namespace

using archive_zip::Fail;
using archive_zip::IsDosHost;
using archive_zip::IsFolderEntry;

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
