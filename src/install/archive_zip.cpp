// The ZIP directory records as minizip gives them: see archive_zip.h.
#include "install/archive_zip.h"

#include <iowin32.h>

#include "install/install_paths.h"

namespace quill {
namespace archive_zip {
namespace {

constexpr uLong kUnixHost = 3;
constexpr uLong kUnixFolderBits = 0040000;
// Keeps the type bits of a Unix mode and drops the permissions: 040755 gives 040000, a folder,
// while 0100644 gives 0100000.
constexpr uLong kUnixTypeMask = 0170000;

}  // namespace

bool IsDosHost(uLong versionMadeBy) {
  switch (versionMadeBy >> 8) {
    case 0: case 6: case 10: case 11: case 14: return true;
    default: return false;
  }
}

// A closing separator settles it whatever the host; attributes count only for names without one,
// and an entry of an unlisted host is then a file.
bool IsFolderEntry(const unz_file_info64& info, wchar_t lastChar) {
  if (lastChar == L'/' || lastChar == L'\\') return true;
  if (IsDosHost(info.version)) return (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Unix hosts put the mode in the upper 16 bits: 0x41ED0010 >> 16 is 040755, so a folder.
  if ((info.version >> 8) == kUnixHost)
    return ((info.external_fa >> 16) & kUnixTypeMask) == kUnixFolderBits;
  return false;
}

unzFile OpenZip(const std::wstring& path) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  std::wstring apiPath = ToFileApiPath(path);
  return unzOpen2_64(apiPath.c_str(), &io);
}

int GoToEntry(unzFile zip, uint64_t directoryOffset, uint64_t entryNumber, unz_file_info64* info) {
  unz64_file_pos position = {directoryOffset, entryNumber};
  if (unzGoToFilePos64(zip, &position) != UNZ_OK) return 2;
  // The null buffers skip name, extra field and comment, leaving just the fixed record. Code 3
  // tells an unreadable record from a position that could not be reached, code 2.
  if (unzGetCurrentFileInfo64(zip, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 3;
  return 0;
}

EntryProblem OpenCurrent(unzFile zip, const unz_file_info64& info) {
  if (unzOpenCurrentFile(zip) == UNZ_OK) return EntryProblem::kNone;
  // Stored (0) and deflated entries use methods that can be read, so their failure to open is put
  // down to the data.
  return info.compression_method != 0 && info.compression_method != Z_DEFLATED ? EntryProblem::kUnsupported
                                                                                : EntryProblem::kData;
}

bool HasNoData(const unz_file_info64& info, wchar_t lastChar) {
  return IsFolderEntry(info, lastChar) || (info.flag & 1);
}

int Fail(ArchiveReader::Result* result, int code, EntryProblem problem, uint32_t error) {
  result->problem = problem;
  result->error = error;
  return code;
}

}  // namespace archive_zip
}  // namespace quill
