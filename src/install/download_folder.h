// DownloadFolder: the run's own folder in the temporary folder, which holds
// the downloaded package (and the HTTP component's partial file beside it).
// The temporary folder is anyone's to write, so the folder gets a fresh,
// unpredictable name and is made new (a name that is taken is not used), the
// package is created new inside it, and nothing there is deleted by name
// without being judged first. A lock file, held open while the run lives,
// tells a later run which folders are stale: it removes those, and only
// the installer's own files in them.
#pragma once

#include <string>

#include "base/scoped_handle.h"

namespace quill {

class DownloadFolder {
 public:
  DownloadFolder() = default;
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  // Makes "<temp><product>-Setup-<random>\" and its lock. False when none can
  // be made.
  bool Create();

  // "<folder>Quillmere.zip"; empty before Create.
  const std::wstring& archivePath() const { return archivePath_; }
  const std::wstring& folder() const { return folder_; }

  // Deletes the package, the lock and the folder (after a success).
  void Remove();

  // Removes the folders that earlier runs left (after a close or a failure),
  // but not one whose run still holds its lock; a link there is left alone.
  static void RemoveStale();

 private:
  std::wstring folder_;
  std::wstring archivePath_;
  nbase::ScopedFile lock_;
};

}  // namespace quill
