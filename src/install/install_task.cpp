#include "install/install_task.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/file_util.h"
#include "install/archive_reader.h"
#include "install/download_folder.h"
#include "install/extract_pass.h"
#include "install/install_changes.h"
#include "install/install_log.h"
#include "install/install_paths.h"
#include "install/publisher_check.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "profile/profile.h"
#include "util/program.h"
#include "util/stamp.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr int64_t kMinimumPackageSize = 512;
constexpr DWORD kDownloadPollMs = 50;

// Contexts handed to the HTTP component live until the process ends: the
// component may still call back after the window and the task are gone. One
// install per process keeps this to one small object.
void KeepForDownload(const std::shared_ptr<InstallContext>& context) {
  static std::mutex* lock = new std::mutex;
  static auto* kept = new std::vector<std::shared_ptr<InstallContext>>;
  std::lock_guard<std::mutex> guard(*lock);
  kept->push_back(context);
}

// The install whose download was started last. The completion callback finds
// its flag here, not through its own arguments: the HTTP component is an
// outside one, and what it hands back there may not be ours. The contexts
// kept above stay alive, so a late call still finds a live flag.
std::atomic<InstallContext*> downloadingInstall{nullptr};

void SendEvent(const InstallContext& context, const char* node) {
  if (context.sendEvent) context.sendEvent(node, "install");
}

void PostProgress(const InstallContext& context, int percent) {
  if (context.postProgress) context.postProgress(percent);
}

// The end of a failed install: the install folder goes back to what it was,
// the reason is kept and logged, then the report, then the flag, then the
// end page with the reason on it.
void EndFailed(InstallContext& context, InstallChanges& changes, const InstallFailure& failure) {
  changes.Rollback();
  context.failure = failure;
  InstallLog& log = TheInstallLog();
  log.Write("outcome: failed, %s", FailureKindName(failure.kind));
  log.Flush();
  SendEvent(context, "error");
  context.installDone = true;
  if (context.showFailure) context.showFailure(failure);
  if (context.showEndPage) context.showEndPage();
}

InstallFailure Failure(FailureKind kind) {
  InstallFailure failure;
  failure.kind = kind;
  return failure;
}

const char* ResultText(bool ok) { return ok ? "done" : "incomplete"; }

const char* ProblemText(EntryProblem problem) {
  switch (problem) {
    case EntryProblem::kData: return "damaged data";
    case EntryProblem::kUnsupported: return "unsupported entry (encrypted or unknown method)";
    case EntryProblem::kWrite: return "write error";
    case EntryProblem::kNone: break;
  }
  return "failed";
}

// The entries that did not end up complete in the install folder, by name,
// and what explains them best.
class EntryFailures {
 public:
  void Add(const std::wstring& name, const ArchiveReader& reader) { Add(name, reader.LastResult()); }
  void Add(const std::wstring& name, const ArchiveReader::Result& result) {
    kind_ = MoreTelling(kind_, ClassifyEntryFailure(result.problem, result.error));
    if (result.problem == EntryProblem::kWrite && result.error == kErrorLinkInTheWay) {
      TheInstallLog().Write("extract: %s failed: a link stands in the install folder in its way",
                            WideToUtf8(name).c_str());
    } else if (result.problem == EntryProblem::kWrite) {
      TheInstallLog().Write("extract: %s failed: write error %s", WideToUtf8(name).c_str(),
                            SystemErrorText(result.error).c_str());
    } else {
      TheInstallLog().Write("extract: %s failed: %s", WideToUtf8(name).c_str(), ProblemText(result.problem));
    }
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  }
  // A later extraction of the same entry that succeeded.
  void Clear(const std::wstring& name) { names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end()); }

  bool empty() const { return names_.empty(); }
  size_t size() const { return names_.size(); }
  FailureKind kind() const { return kind_; }

 private:
  std::vector<std::wstring> names_;
  FailureKind kind_ = FailureKind::kNone;
};

enum class PassResult { kDone, kAbandoned, kNotAnArchive, kNoSpace, kFailed };

// Room the package's files need beyond their own size: folders, the
// journal, and file systems whose clusters are larger than 4 KiB.
constexpr uint64_t kSpaceMargin = 1 << 20;

// Whether the install folder's disk has room for the package. Files kept
// aside keep their room until the outcome, so the whole package must fit.
bool HasRoomFor(const std::wstring& installDir, uint64_t needed, uint64_t* available) {
  ULARGE_INTEGER free = {};
  if (!::GetDiskFreeSpaceExW(ToFileApiPath(installDir).c_str(), &free, nullptr, nullptr)) {
    TheInstallLog().Write("space: the free space of the install folder's disk is not known (%s); extracting anyway",
                          SystemErrorText(::GetLastError()).c_str());
    return true;
  }
  *available = free.QuadPart;
  return free.QuadPart >= needed + kSpaceMargin;
}

// The first pass: every entry in order, until one fails. The rest would
// only be undone: a failed entry fails the install.
PassResult FirstPass(InstallContext& context, InstallChanges& changes, const std::wstring& archivePath,
                     std::vector<std::wstring>* retryList, EntryFailures* failures, uint64_t* spaceNeeded) {
  ArchiveReader reader;
  if (!reader.Open(archivePath)) return PassResult::kNotAnArchive;
  const int count = reader.EntryCount();
  if (count == 0) return PassResult::kNotAnArchive;
  *spaceNeeded = reader.SizeOnDisk();
  TheInstallLog().Write("extract: %d entries, %s once extracted", count, SizeText(reader.ExtractedSize()).c_str());
  uint64_t available = 0;
  if (!HasRoomFor(context.installDir, *spaceNeeded, &available)) {
    TheInstallLog().Write("space: the package needs %s on disk, the install folder's disk has %s free",
                          SizeText(*spaceNeeded).c_str(), SizeText(available).c_str());
    return PassResult::kNoSpace;
  }
  // Entries are written by several threads at once; their outcomes come
  // back here in entry order, so the retry list, the failure and the
  // progress are what one thread writing them in order would give.
  bool failed = false;
  bool whole = ExtractEntries(
      reader, changes, ExtractionWriters(), [&context] { return context.closeRequested.load(); },
      [&](int i, const EntryOutcome& outcome) {
        const std::wstring name = reader.EntryName(i);
        if (!outcome.written) {
          TheInstallLog().Write("extract: skipped %s: the name leads out of the install folder",
                                WideToUtf8(name).c_str());
        } else if (outcome.code != 0) {
          failures->Add(name, outcome.result);
          failed = true;
          return false;
        } else {
          // The size the reader wrote is the size on disk; only what it did
          // not write (a folder) is asked of the file system.
          int64_t size = outcome.result.writtenSize;
          if (size < 0) size = nbase::QueryFileSize(ToFileApiPath(context.installDir + name));
          if (size == 0) retryList->push_back(name);
        }
        PostProgress(context, static_cast<int>(static_cast<double>(i) / count * 45 + 50));
        return true;
      });
  if (failed) return PassResult::kFailed;
  return whole ? PassResult::kDone : PassResult::kAbandoned;
}

void RetryPass(const InstallContext& context, InstallChanges& changes, const std::wstring& archivePath,
               const std::vector<std::wstring>& retryList, EntryFailures* failures) {
  ArchiveReader reader;
  if (!reader.Open(archivePath)) {
    // The entries it would have written again stay as the first pass left them.
    TheInstallLog().Write("extract: the package could not be opened again for the retry pass");
    return;
  }
  for (int i = 0; i < reader.EntryCount(); ++i) {
    std::wstring name = reader.EntryName(i);
    if (std::find(retryList.begin(), retryList.end(), name) == retryList.end()) continue;
    std::wstring target = context.installDir + name;
    changes.DiscardFile(target);
    if (reader.Extract(i, target, changes) != 0) {
      failures->Add(name, reader);
    } else {
      failures->Clear(name);
    }
  }
}

// What the component says about the download that just ended, logged; the
// failure it explains when the file is judged bad.
InstallFailure JudgeDownload(const InstallContext& context, const std::wstring& archivePath, bool* usable) {
  const int64_t size = ::GetFileAttributesW(archivePath.c_str()) == INVALID_FILE_ATTRIBUTES
                           ? -1
                           : nbase::QueryFileSize(archivePath);
  *usable = size >= kMinimumPackageSize;
  unsigned error = 0, status = 0;
  double received = 0;
  auto result = context.sdk ? context.sdk->Get<HttpDownloadResultFn>(HTTP_DOWNLOAD_RESULT_NAME) : nullptr;
  bool told = result && result(&error, &status, &received) == 0;
  InstallLog& log = TheInstallLog();
  if (told) {
    log.Write("download: ended with HTTP status %u, error %s, %.0f bytes received of %.0f", status,
              error ? SystemErrorText(error).c_str() : "none", received, context.downloadTotal.load());
  } else {
    log.Write("download: ended (the HTTP component gives no details)");
  }
  log.Write("download: file %s", size < 0 ? "missing" : (std::to_string(size) + " bytes").c_str());

  InstallFailure failure;
  if (*usable) return failure;
  if (told && IsDiskFullError(error)) {
    // The partial file could not grow: the temporary folder is full.
    failure.kind = FailureKind::kDiskFull;
    const double total = context.downloadTotal.load();
    failure.spaceNeeded = static_cast<uint64_t>(total > received ? total : received);
    // The run's own folder lies in the temporary folder, which is what ran out.
    failure.fullFolder = WideToUtf8(nbase::GetTempDir());
    log.Write("download: not enough disk space in %s: the package needs %s", failure.fullFolder.c_str(),
              SizeText(failure.spaceNeeded).c_str());
    return failure;
  }
  if (told && ClassifyDownload(error, status) == DownloadProblem::kProxyLogin) {
    log.Write("download: the proxy asked for a login (HTTP 407)");
  }
  // A transfer the component calls complete that still left no usable file
  // brought something that is not the package.
  bool arrived = told && error == 0 && (status == 200 || status == 206);
  failure.kind = arrived ? FailureKind::kDamaged : FailureKind::kDownload;
  failure.download = told ? ClassifyDownload(error, status) : DownloadProblem::kUnknown;
  failure.httpStatus = status;
  return failure;
}

}  // namespace

void OnDownloadProgress(void* context, double total, double received) {
  auto* install = static_cast<InstallContext*>(context);
  if (!install || total == 0) return;
  if (install->closeRequested) return;
  install->downloadTotal = total;
  double percent = received / total * 50;
  if (percent < 2) percent = 2;
  if (install->postDownloadProgress) install->postDownloadProgress(percent);
}

void OnDownloadDone(void*, int) {
  if (InstallContext* install = downloadingInstall.load()) install->downloadDone = true;
}

void RunInstall(const std::shared_ptr<InstallContext>& shared) {
  InstallContext& context = *shared;
  InstallLog& log = TheInstallLog();
  // Every change in the install folder from here on can be undone until the
  // outcome, and is undone by every end but success.
  InstallChanges changes;
  uint32_t folderError = 0;
  if (!changes.Begin(context.installDir, &folderError)) {
    log.Write("install: the folder %s cannot be made or written: %s", WideToUtf8(context.installDir).c_str(),
              SystemErrorText(folderError).c_str());
    EndFailed(context, changes, Failure(ClassifyEntryFailure(EntryProblem::kWrite, folderError)));
    return;
  }
  // Packages that earlier runs left behind go; this run's goes into a folder
  // that nothing could have been planted in.
  DownloadFolder::RemoveStale();
  DownloadFolder downloads;
  if (!downloads.Create()) {
    log.Write("download: no folder of its own can be made in the temporary folder %s",
              WideToUtf8(nbase::GetTempDir()).c_str());
    EndFailed(context, changes, Failure(FailureKind::kDownload));
    return;
  }
  const std::wstring archivePath = downloads.archivePath();
  context.archivePath = archivePath;
  context.downloadDone = false;

  auto download = context.sdk ? context.sdk->Get<HttpDownloadFileFn>(HTTP_DOWNLOAD_FILE_NAME)
                              : nullptr;
  log.Write("download: %s to %s", UrlWithoutQuery(kPackageUrl).c_str(), WideToUtf8(archivePath).c_str());
  if (download) {
    KeepForDownload(shared);
    downloadingInstall.store(&context);
    download(kPackageUrl, WideToAnsi(archivePath).c_str(), &OnDownloadDone, &OnDownloadProgress,
             0, &context, 0);
  } else {
    log.Write("download: the HTTP component has no download function; waiting for the window to close");
  }
  log.Flush();
  while (!context.downloadDone) {
    if (context.closeRequested) {
      changes.Rollback();
      log.Write("outcome: abandoned during the download (window closed)");
      log.Flush();
      return;
    }
    ::Sleep(kDownloadPollMs);
  }

  bool usable = false;
  InstallFailure downloadFailure = JudgeDownload(context, archivePath, &usable);
  if (!usable) {
    EndFailed(context, changes, downloadFailure);
    return;
  }

  std::vector<std::wstring> retryList;
  EntryFailures failures;
  uint64_t spaceNeeded = 0;
  switch (FirstPass(context, changes, archivePath, &retryList, &failures, &spaceNeeded)) {
    case PassResult::kAbandoned:
      changes.Rollback();
      log.Write("outcome: abandoned during the extraction (window closed)");
      log.Flush();
      return;
    case PassResult::kNotAnArchive:
      log.Write("extract: the package is not a readable archive");
      EndFailed(context, changes, Failure(FailureKind::kDamaged));
      return;
    case PassResult::kNoSpace: {
      InstallFailure failure = Failure(FailureKind::kDiskFull);
      failure.spaceNeeded = spaceNeeded;
      EndFailed(context, changes, failure);
      return;
    }
    case PassResult::kFailed:
    case PassResult::kDone:
      break;
  }
  if (failures.empty() && !retryList.empty()) RetryPass(context, changes, archivePath, retryList, &failures);

  if (!failures.empty()) {
    log.Write("extract: %u entries did not install", static_cast<unsigned>(failures.size()));
    InstallFailure failure = Failure(failures.kind());
    failure.spaceNeeded = spaceNeeded;
    EndFailed(context, changes, failure);
    return;
  }

  const std::wstring programPath = context.installDir + kAppExeName;
  if (nbase::QueryFileSize(programPath) < 0) {
    // The package did not bring the program: there is nothing to register,
    // link or start.
    log.Write("extract: the package holds no %s", WideToUtf8(kAppExeName).c_str());
    EndFailed(context, changes, Failure(FailureKind::kDamaged));
    return;
  }
  // Nothing downloaded is registered, linked or started unless it is the
  // maker's own: both programs signed with a pinned key.
  if (!(context.checkPublisher ? context.checkPublisher(context.installDir)
                               : InstalledProgramsArePublishers(context.installDir))) {
    EndFailed(context, changes, Failure(FailureKind::kNotSigned));
    return;
  }

  // The install record is written into the folder after the outcome, when
  // nothing can be undone any more: a link in its place fails the install now.
  if (changes.Judge(context.installDir + L"main.ini") == PathKind::kLink) {
    log.Write("step: install record: a link stands at %smain.ini", WideToUtf8(context.installDir).c_str());
    EndFailed(context, changes, Failure(FailureKind::kLinkInTheWay));
    return;
  }

  // Complete: from here on the installation is not undone.
  if (changes.KeptCount() > 0)
    log.Write("extract: %u files and folders of the earlier installation replaced",
              static_cast<unsigned>(changes.KeptCount()));
  changes.Commit();

  downloads.Remove();
  log.Write("step: delete the package: %s",
            ResultText(::GetFileAttributesW(archivePath.c_str()) == INVALID_FILE_ATTRIBUTES));
  log.Write("step: uninstall entry: %s", ResultText(RegisterUninstall(context.installDir)));
  log.Write("step: install record: %s", ResultText(WriteInstallRecord(context.installDir, context.codes)));
  PostProgress(context, 96);
  log.Write("step: shortcuts: %s", ResultText(CreateShortcuts(context.installDir)));
  PostProgress(context, 97);
  if (context.startProgram) {
    // A failed start is not reported: the installation itself is complete.
    log.Write("step: start %s: %s", WideToUtf8(programPath).c_str(), StartRouteText(StartProgram(programPath)));
  } else {
    log.Write("step: start %s: not started (unattended)", WideToUtf8(programPath).c_str());
  }
  if (context.showEndPage) context.showEndPage();
  context.installDone = true;
  log.Write("outcome: installed");
  log.Flush();
  SendEvent(context, "succeed");
  if (context.showSavePath) context.showSavePath();
  // What the earlier installation had here goes for good, once no one
  // waits for the outcome any more.
  changes.CleanUp();
  if (changes.KeptCount() > 0) log.Write("clean-up: what the earlier installation had here is removed");
  log.Flush();
}

}  // namespace quill
