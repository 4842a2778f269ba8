/*
 * Gives a run a private folder under the temporary folder and clears it away afterwards. Create
 * makes the folder and keeps a lock file in it open without sharing; Remove deletes the package,
 * releases the lock and then takes away the folder. RemoveStale finds folders of other runs by the
 * common name prefix and tries to delete each lock, which fails while its run holds it open.
 */
#include "install/download_folder.h"

#include <windows.h>

#include "base/file_util.h"
#include "install/install_log.h"
#include "install/install_paths.h"
#include "profile/profile.h"
#include "util/stamp.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr wchar_t kLockName[] = L"run.lock";

// Create and RemoveStale must build the same prefix, or leftover folders would not be found.
std::wstring Prefix() { return std::wstring(kProductFolderName) + L"-Setup-"; }

// Removes the installer's own files in the stale folder `folder` (ending with
// a backslash, judged against `folderFinal`) and the folder; false when its
// run still holds the lock.
bool RemoveStaleFolder(const std::wstring& folder, const std::wstring& folderFinal) {
  // The lock first: a live run holds it open, and its folder stays.
  std::wstring lock = folder + kLockName;
  if (JudgePath(lock, folderFinal + L"\\" + kLockName) == PathKind::kLink) return false;
  // A missing lock is accepted, so a folder whose lock is already gone can still be cleared.
  if (!::DeleteFileW(lock.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  for (const wchar_t* name : {L"", L".part"}) {
    std::wstring file = folder + kProductFolderName + L".zip" + name;
    if (JudgePath(file, folderFinal + L"\\" + kProductFolderName + L".zip" + name) == PathKind::kPlain)
      ::DeleteFileW(file.c_str());
  }
  return ::RemoveDirectoryW(folder.c_str()) != 0;  // only when nothing else is in it
}

}  // namespace

bool DownloadFolder::Create() {
  const std::wstring temp = nbase::GetTempDir();
  if (temp.empty()) return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::wstring folder = temp + Prefix() + Utf8ToWide(RandomNumberText().substr(2)) + L"\\";
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;  // taken: never used
      return false;
    }
    // Share mode 0 is what makes another run's DeleteFileW fail while this handle is open.
    lock_.reset(::CreateFileW((folder + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // Without its lock the folder could be taken for a stale one, so it is given up and another
    // name tried.
    if (!lock_) {
      ::RemoveDirectoryW(folder.c_str());
      continue;
    }
    // Set only once folder and lock both exist, because Remove treats an empty folder_ as nothing
    // to do.
    folder_ = folder;
    archivePath_ = folder + kProductFolderName + L".zip";
    return true;
  }
  return false;
}

void DownloadFolder::Remove() {
  if (folder_.empty()) return;
  if (JudgePath(archivePath_, ExpectedFinalPath(archivePath_)) == PathKind::kPlain) ::DeleteFileW(archivePath_.c_str());
  // The handle must close first: while it is open the lock cannot be deleted, and the folder would
  // not be empty.
  lock_.reset();
  ::DeleteFileW((folder_ + kLockName).c_str());
  ::RemoveDirectoryW(folder_.c_str());
  folder_.clear();
}

void DownloadFolder::RemoveStale() {
  const std::wstring temp = nbase::GetTempDir();
  if (temp.empty()) return;
  const std::wstring tempFinal = FinalPathOf(temp);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((temp + Prefix() + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  int removed = 0;
  do {
    // Plain files and reparse points that match the prefix are passed over before any path is
    // built from them.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    std::wstring folder = temp + found.cFileName + L"\\";
    std::wstring expected = tempFinal.empty() ? std::wstring() : tempFinal + L"\\" + found.cFileName;
    if (JudgePath(folder, expected) != PathKind::kPlain) continue;
    // Counts only folders that are really gone; one holding other files stays and is left out of
    // the log.
    if (RemoveStaleFolder(folder, expected.empty() ? FinalPathOf(folder) : expected)) ++removed;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  if (removed) TheInstallLog().Write("download: %d package folders of earlier runs removed", removed);
}

}  // namespace quill
