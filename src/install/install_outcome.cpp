#include "install/install_outcome.h"

#include <cmath>

#include "base/string_util.h"

namespace quill {
namespace {

// The system's numbers, spelled out here so that this file needs no Windows
// headers.
constexpr uint32_t kErrorHandleDiskFull = 39;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorNotEnoughQuota = 1816;
constexpr uint32_t kErrorDiskQuotaExceeded = 1295;
constexpr uint32_t kErrorStoppedOnSymlink = 681;  // what the installer reports for a link in its way

bool IsCertificateError(uint32_t error) {
  switch (error) {
    case 12037:  // certificate date invalid
    case 12038:  // certificate name invalid
    case 12044:  // client certificate needed
    case 12045:  // authority not trusted
    case 12057:  // revocation check failed
    case 12157:  // secure channel error (Wine reports untrusted certificates so)
    case 12169:  // invalid certificate
    case 12170:  // certificate revoked
    case 12175:  // secure failure
    case 12179:  // certificate of the wrong usage
      return true;
    default:
      return false;
  }
}

bool IsConnectionError(uint32_t error) {
  switch (error) {
    case 64:     // network name no longer available
    case 1231:   // network location unreachable
    case 10054:  // connection reset
    case 10060:  // timed out
    case 10061:  // refused
    case 12002:  // timeout
    case 12007:  // name not resolved
    case 12029:  // cannot connect
    case 12030:  // connection broke off
    case 12031:  // connection reset
      return true;
    default:
      return false;
  }
}

int Rank(FailureKind kind) {
  switch (kind) {
    case FailureKind::kDiskFull: return 4;
    case FailureKind::kLinkInTheWay: return 3;
    case FailureKind::kNotWritable: return 3;
    case FailureKind::kDamaged: return 2;
    case FailureKind::kDownload: return 1;
    case FailureKind::kNone: return 0;
    case FailureKind::kNotSigned: return 0;  // judged after the extraction, never an entry's failure
  }
  return 0;
}

}  // namespace

DownloadProblem ClassifyDownload(uint32_t error, uint32_t httpStatus) {
  if (IsCertificateError(error)) return DownloadProblem::kCertificate;
  if (httpStatus == 407) return DownloadProblem::kProxyLogin;
  if (httpStatus != 0 && httpStatus != 200 && httpStatus != 206) return DownloadProblem::kServerError;
  if (IsConnectionError(error)) return DownloadProblem::kNoConnection;
  // An answer that was not HTTP at all comes from the server's side.
  if (error == 12152) return DownloadProblem::kServerError;
  return DownloadProblem::kUnknown;
}

FailureKind ClassifyEntryFailure(EntryProblem problem, uint32_t win32Error) {
  switch (problem) {
    case EntryProblem::kNone:
      return FailureKind::kNone;
    case EntryProblem::kData:
    case EntryProblem::kUnsupported:
      return FailureKind::kDamaged;
    case EntryProblem::kWrite:
      break;
  }
  if (win32Error == kErrorStoppedOnSymlink) return FailureKind::kLinkInTheWay;
  return IsDiskFullError(win32Error) ? FailureKind::kDiskFull : FailureKind::kNotWritable;
}

bool IsDiskFullError(uint32_t win32Error) {
  switch (win32Error) {
    case kErrorHandleDiskFull:
    case kErrorDiskFull:
    case kErrorNotEnoughQuota:
    case kErrorDiskQuotaExceeded:
      return true;
    default:
      return false;
  }
}

FailureKind MoreTelling(FailureKind a, FailureKind b) { return Rank(b) > Rank(a) ? b : a; }

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  // Round up: a size that says how much room is needed must not say too little.
  char text[32];
  if (value < 10) {
    nbase::FormatInto(text, sizeof text, "%.1f %s", std::ceil(value * 10 - 1e-9) / 10, kUnits[unit]);
  } else {
    nbase::FormatInto(text, sizeof text, "%.0f %s", std::ceil(value - 1e-9), kUnits[unit]);
  }
  return text;
}

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone: return "installed";
    case FailureKind::kDownload: return "download failed";
    case FailureKind::kDamaged: return "package damaged";
    case FailureKind::kDiskFull: return "disk full";
    case FailureKind::kNotWritable: return "folder not writable";
    case FailureKind::kLinkInTheWay: return "a link in the install folder";
    case FailureKind::kNotSigned: return "not signed by the publisher";
  }
  return "unknown";
}

}  // namespace quill
