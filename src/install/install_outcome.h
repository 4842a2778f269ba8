// Why an installation did not complete, in the few kinds a user can act on,
// and the rules that sort system error numbers into them. Pure logic: no
// Windows headers, so it also builds natively and serves every front end
// (the failure page, the log, the exit code of an unattended run).
#pragma once

#include <cstdint>
#include <string>

namespace quill {

enum class FailureKind {
  kNone,         // installed
  kDownload,     // the package did not arrive
  kDamaged,      // the package arrived but cannot be read completely
  kDiskFull,     // the install folder's disk has no room for the files
  kNotWritable,  // the install folder or a file in it cannot be written
  kLinkInTheWay, // a link stands where the installer would write in the install folder
  kNotSigned,    // the program or the uninstaller is not signed by the publisher's key
};

enum class DownloadProblem {
  kUnknown,       // the HTTP component did not say
  kNoConnection,  // no answer, or the connection broke off
  kServerError,   // the server answered with an error status
  kCertificate,   // the server's certificate is not trusted
  kProxyLogin,    // the proxy asked for a login that the system could not give (HTTP 407)
};

struct InstallFailure {
  FailureKind kind = FailureKind::kNone;
  DownloadProblem download = DownloadProblem::kUnknown;
  unsigned httpStatus = 0;
  // Bytes the package's files take once extracted (disk full).
  uint64_t spaceNeeded = 0;
  // The folder that ran out of room when it was not the install folder (the
  // temporary folder during the download), UTF-8; then `spaceNeeded` is the
  // size of the package.
  std::string fullFolder;
};

// How an entry of the package failed to be written.
enum class EntryProblem {
  kNone,
  kWrite,        // the target could not be created or written; a system error says why
  kData,         // the stored data is damaged or cut short (CRC, inflate)
  kUnsupported,  // encrypted, or a method or directory this reader cannot handle
};

// A download judged failed: what the component reported, sorted. `error` is
// its Win32/WinHTTP error (0 for none) and `httpStatus` the status of its last
// answer (0 when none came).
DownloadProblem ClassifyDownload(uint32_t error, uint32_t httpStatus);

// A system error that says the disk or the user's quota is full.
bool IsDiskFullError(uint32_t win32Error);

// An entry that could not be written: a full disk or quota, else a folder
// that cannot be written.
FailureKind ClassifyEntryFailure(EntryProblem problem, uint32_t win32Error);

// The failure shown when several entries failed: a full disk explains the
// most, then a folder that cannot be written, then damaged data.
FailureKind MoreTelling(FailureKind a, FailureKind b);

// "197 MB", "1.5 GB", "880 KB": a size as a person reads it (units of 1024).
std::string SizeText(uint64_t bytes);

// A short English name of the outcome, for the log: "installed",
// "download failed", "package damaged", "disk full", "folder not writable",
// "not signed by the publisher".
const char* FailureKindName(FailureKind kind);

}  // namespace quill
