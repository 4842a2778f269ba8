#include "install/install_changes.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "base/file_util.h"
#include "base/number_text.h"
#include "install/install_log.h"
#include "install/install_paths.h"
#include "profile/profile.h"
#include "util/stamp.h"
#include "util/text.h"

namespace quill {

const wchar_t InstallChanges::kJournalName[] = L"~Quillmere-Setup.journal";

// The install folder as paths in it are judged: its path, and
// the final path it resolves to (empty where the system cannot tell).
struct InstallPlace {
  std::wstring dir;
  std::wstring final;

  explicit InstallPlace(const std::wstring& installDir) : dir(installDir), final(FinalPathOf(installDir)) {}
  InstallPlace(const std::wstring& installDir, const std::wstring& finalPath) : dir(installDir), final(finalPath) {}

  // What stands at `path` (inside the folder): a link there is neither
  // followed nor deleted through.
  PathKind Judge(const std::wstring& path) const {
    return JudgePath(path, final.empty() ? std::wstring() : final + L"\\" + path.substr(std::min(path.size(), dir.size())));
  }
};

namespace {

// A journal is a few hundred bytes per entry; anything far larger is not one.
constexpr uint64_t kMaxJournalBytes = 64ull << 20;
// Restored files named one by one in the log; the rest are counted.
constexpr int kNamedInLog = 50;

std::wstring Api(const std::wstring& path) { return ToFileApiPath(path); }

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(Api(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(Api(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The key under which the file system sees a name: backslashes, upper case
// as the invariant locale folds it.
std::wstring FoldKey(const std::wstring& path) {
  std::wstring key = WithoutTrailingSeparators(path);
  for (wchar_t& c : key)
    if (c == L'/') c = L'\\';
  if (!key.empty())
    ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.c_str(), static_cast<int>(key.size()), &key[0],
                   static_cast<int>(key.size()));
  return key;
}

bool StartsWithFolded(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && FoldKey(text.substr(0, prefix.size())) == FoldKey(prefix);
}

// Deletes a file of the run's, read-only or not; true when none is there now.
bool RemoveFile(const std::wstring& path) {
  std::wstring api = Api(path);
  if (::DeleteFileW(api.c_str())) return true;
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  DWORD attributes = ::GetFileAttributesW(api.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  ::SetFileAttributesW(api.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return ::DeleteFileW(api.c_str()) != 0;
}

// "<folder><random number><index>.del", as files in use are parked.
std::wstring ParkingName(const std::wstring& folder, int index) {
  return folder + Utf8ToWide(RandomNumberText()) + nbase::WideDecimalText(index) + L".del";
}

// Moves a file in use out of the way: renamed inside the install folder,
// then moved to the temporary folder and marked for deletion at the next
// restart. Where it ended up, or empty when it could not even be renamed.
std::wstring ParkInTemp(const std::wstring& path, const std::wstring& renamed, const std::wstring& parked,
                        uint32_t* error) {
  if (!::MoveFileExW(Api(path).c_str(), Api(renamed).c_str(), 0)) {
    if (error) *error = ::GetLastError();
    return {};
  }
  bool moved = ::MoveFileW(Api(renamed).c_str(), Api(parked).c_str()) != 0;
  // Without the rights for it the request has no effect; the file then
  // stays in the temporary folder.
  ::MoveFileExW(Api(parked).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return moved ? parked : renamed;
}

// Calls `visit` with the path of every file below `folder` relative to it,
// and then removes each folder below it that is empty afterwards, deepest
// first. Links to folders are not followed: they are removed as entries.
void WalkAndPrune(const std::wstring& folder, const std::wstring& relative,
                  const std::function<void(const std::wstring&)>& visit) {
  WIN32_FIND_DATAW found;
  std::wstring base = folder + (relative.empty() ? L"" : relative + L"\\");
  HANDLE search = ::FindFirstFileW(Api(base + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> subfolders;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folderEntry && !link) {
      subfolders.push_back(child);
    } else if (!folderEntry) {
      visit(child);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::wstring& sub : subfolders) {
    WalkAndPrune(folder, sub, visit);
    ::RemoveDirectoryW(Api(folder + sub).c_str());  // only when empty
  }
}

// The entries of `folder` (absolute, ending with a backslash) but "." and
// "..": name and whether it is a folder to descend into (not a link).
std::vector<std::pair<std::wstring, bool>> ListFolder(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, bool>> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Api(folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    bool descend = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                   !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entries.emplace_back(name, descend);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

// Puts back, under their own names, the files and folders kept aside in
// `keepFolder` (absolute, ending with a backslash; `relative` is where in it
// this call is), replacing what the run wrote there. A folder kept aside
// whole goes back in one move when nothing of the run's stands in its place.
// Returns how many entries went back.
int RestoreKept(const InstallPlace& install, const std::wstring& keepFolder, const std::wstring& relative,
                int* named) {
  InstallLog& log = TheInstallLog();
  int restored = 0;
  for (const auto& entry : ListFolder(keepFolder + relative)) {
    const std::wstring name = relative + entry.first;
    const std::wstring source = keepFolder + name;
    const std::wstring target = install.dir + name;
    if (!ResolvesInside(install.dir, target)) continue;
    if (install.Judge(source) == PathKind::kLink || install.Judge(target) == PathKind::kLink) {
      // Planted meanwhile by another program: neither followed nor removed.
      log.Write("rollback: a link stands at %s; %s stays in %s", WideToUtf8(name).c_str(), WideToUtf8(name).c_str(),
                WideToUtf8(keepFolder).c_str());
      continue;
    }
    DWORD attributes = ::GetFileAttributesW(Api(target).c_str());
    bool there = attributes != INVALID_FILE_ATTRIBUTES;
    bool folderThere = there && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (entry.second && folderThere) {
      // Something of the run's is still in it: the earlier files go back one by one.
      restored += RestoreKept(install, keepFolder, name + L"\\", named);
      ::RemoveDirectoryW(Api(source).c_str());
      continue;
    }
    // What stands there now is the run's own.
    if (folderThere) {
      ::RemoveDirectoryW(Api(target).c_str());
    } else if (there) {
      RemoveFile(target);
    }
    if (::MoveFileExW(Api(source).c_str(), Api(target).c_str(), entry.second ? 0 : MOVEFILE_REPLACE_EXISTING)) {
      ++restored;
      if ((*named)++ < kNamedInLog)
        log.Write("rollback: restored %s%s", WideToUtf8(name).c_str(), entry.second ? "\\ (folder)" : "");
    } else {
      log.Write("rollback: %s could not be put back (%s); it stays in %s", WideToUtf8(name).c_str(),
                SystemErrorText(::GetLastError()).c_str(), WideToUtf8(keepFolder).c_str());
    }
  }
  if (relative.empty()) ::RemoveDirectoryW(Api(WithoutTrailingSeparators(keepFolder)).c_str());
  return restored;
}

// Once the package is complete: the files and folders of a folder kept aside
// whole that the package does not replace (a user's own, or ones the new
// version no longer has) go back where they were, so that only what the
// package replaced stays in the keep folder.
void MergeBack(const InstallPlace& install, const std::wstring& keepFolder, const std::wstring& relative) {
  for (const auto& entry : ListFolder(keepFolder + relative)) {
    const std::wstring name = relative + entry.first;
    const std::wstring target = install.dir + name;
    if (!ResolvesInside(install.dir, target)) continue;
    DWORD attributes = ::GetFileAttributesW(Api(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Only what moves is judged: what the package replaced stays where it is.
      if (install.Judge(keepFolder + name) == PathKind::kLink) continue;
      if (!::MoveFileExW(Api(keepFolder + name).c_str(), Api(target).c_str(), 0))
        TheInstallLog().Write("clean-up: %s could not be put back (%s)", WideToUtf8(name).c_str(),
                              SystemErrorText(::GetLastError()).c_str());
    } else if (entry.second && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && install.Judge(target) == PathKind::kPlain) {
      MergeBack(install, keepFolder, name + L"\\");
    }
  }
}

// Removes what was kept aside once the installation is complete; a file
// still in use is parked and deleted at the next restart.
void RemoveKept(const InstallPlace& install, const std::wstring& keepFolder,
                const std::unordered_map<std::wstring, int>& entryIndex) {
  InstallLog& log = TheInstallLog();
  WalkAndPrune(keepFolder, L"", [&](const std::wstring& relative) {
    std::wstring kept = keepFolder + relative;
    if (install.Judge(kept) == PathKind::kLink) {
      log.Write("clean-up: a link stands at %s; left alone", WideToUtf8(kept).c_str());
      return;
    }
    if (RemoveFile(kept)) return;
    auto found = entryIndex.find(FoldKey(relative));
    int index = found == entryIndex.end() ? 0 : found->second;
    std::wstring where = ParkInTemp(kept, ParkingName(install.dir, index),
                                    ParkingName(nbase::GetTempDir(), index), nullptr);
    if (where.empty()) {
      log.Write("clean-up: the earlier %s could not be removed; it stays in %s", WideToUtf8(relative).c_str(),
                WideToUtf8(keepFolder).c_str());
    } else {
      log.Write("extract: %s was in use; parked as %s", WideToUtf8(install.dir + relative).c_str(),
                WideToUtf8(where).c_str());
    }
  });
  ::RemoveDirectoryW(Api(WithoutTrailingSeparators(keepFolder)).c_str());
}

// A parked file's two places are the installer's own: a plain ".del" name
// in the install folder and one in the temporary folder.
bool IsParkingPlace(const JournalRecord& park) {
  auto plainDel = [](const std::wstring& name) {
    return name.size() > 4 && name.find_first_of(L"\\/") == std::wstring::npos &&
           FoldKey(name.substr(name.size() - 4)) == L".DEL";
  };
  std::wstring temp = nbase::GetTempDir();
  return plainDel(park.renamed) && !temp.empty() && StartsWithFolded(park.parked, temp) &&
         plainDel(park.parked.substr(temp.size()));
}

// Undoes `records` (a run's changes, in order) in reverse.
void Undo(const InstallPlace& install, const std::vector<JournalRecord>& records,
          const std::function<void()>& endJournal) {
  InstallLog& log = TheInstallLog();
  int removed = 0, restored = 0, named = 0;
  bool rootCreated = false;
  std::vector<std::wstring> parents;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const std::wstring path = install.dir + record->path;
    switch (record->kind) {
      case JournalRecord::Kind::kFile:
        if (!ResolvesInside(install.dir, path)) break;
        switch (install.Judge(path)) {
          case PathKind::kMissing: continue;
          case PathKind::kLink:
            log.Write("rollback: a link stands at %s; left alone", WideToUtf8(record->path).c_str());
            continue;
          case PathKind::kPlain: break;
        }
        if (RemoveFile(path)) {
          ++removed;
        } else {
          log.Write("rollback: %s could not be removed (%s)", WideToUtf8(record->path).c_str(),
                    SystemErrorText(::GetLastError()).c_str());
        }
        break;
      case JournalRecord::Kind::kFolder:
        // The run made it, so what is still in it is the run's too: a file
        // made just before the run was killed, before its record was written.
        if (!ResolvesInside(install.dir, path) || install.Judge(path) != PathKind::kPlain) break;
        WalkAndPrune(path + L"\\", L"", [&](const std::wstring& relative) {
          const std::wstring file = path + L"\\" + relative;
          if (install.Judge(file) == PathKind::kPlain && RemoveFile(file)) ++removed;
        });
        ::RemoveDirectoryW(Api(path).c_str());
        break;
      case JournalRecord::Kind::kKeepFolder:
        if (ResolvesInside(install.dir, path) && install.Judge(path) != PathKind::kLink)
          restored += RestoreKept(install, path + L"\\", L"", &named);
        break;
      case JournalRecord::Kind::kPark: {
        if (!ResolvesInside(install.dir, path) || !IsParkingPlace(*record)) break;
        const InstallPlace temp(nbase::GetTempDir());
        std::wstring source = Exists(record->parked) ? record->parked
                              : Exists(install.dir + record->renamed) ? install.dir + record->renamed
                                                                     : std::wstring();
        if (source.empty()) break;  // it never moved
        bool sourceLinked = (source == record->parked ? temp.Judge(source) : install.Judge(source)) == PathKind::kLink;
        PathKind target = install.Judge(path);
        if (sourceLinked || target == PathKind::kLink) {
          log.Write("rollback: a link stands at %s or %s; left alone", WideToUtf8(record->path).c_str(),
                    WideToUtf8(source).c_str());
          break;
        }
        if (target == PathKind::kPlain) RemoveFile(path);
        if (::MoveFileExW(Api(source).c_str(), Api(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
          ++restored;
          log.Write("rollback: restored %s (it was in use)", WideToUtf8(record->path).c_str());
        } else {
          log.Write("rollback: %s could not be put back from %s (%s)", WideToUtf8(record->path).c_str(),
                    WideToUtf8(source).c_str(), SystemErrorText(::GetLastError()).c_str());
        }
        break;
      }
      case JournalRecord::Kind::kRootCreated:
        rootCreated = true;
        break;
      case JournalRecord::Kind::kParentCreated:
        // Only a folder above the install folder, made on the way to it.
        if (StartsWithFolded(install.dir, WithoutTrailingSeparators(record->path) + L"\\"))
          parents.push_back(record->path);
        break;
      case JournalRecord::Kind::kCommit:
        break;
    }
  }
  if (named > kNamedInLog) log.Write("rollback: and %d more files restored", named - kNamedInLog);
  endJournal();
  bool folderRemoved = rootCreated && ::RemoveDirectoryW(Api(WithoutTrailingSeparators(install.dir)).c_str());
  if (folderRemoved) {
    // Read in reverse, the innermost come first.
    for (const std::wstring& parent : parents) ::RemoveDirectoryW(Api(parent).c_str());
  }
  log.Write("rollback: %d files of this run removed, %d earlier files and folders put back%s", removed, restored,
            folderRemoved ? ", the install folder it made removed" : "");
}

}  // namespace

namespace {

size_t HashOf(std::wstring_view text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (wchar_t c : text) hash = (hash ^ static_cast<uint16_t>(c)) * 16777619u;
  return hash;
}

}  // namespace

std::wstring_view PackedNameSet::At(uint32_t index) const {
  const uint32_t start = index ? ends_[index - 1] : 0;
  return std::wstring_view(chars_).substr(start, ends_[index] - start);
}

size_t PackedNameSet::SlotOf(std::wstring_view name) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = HashOf(name) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || At(slots_[slot] - 1) == name) return slot;
  }
}

bool PackedNameSet::Contains(std::wstring_view name) const {
  return !slots_.empty() && slots_[SlotOf(name)] != 0;
}

void PackedNameSet::Grow() {
  std::vector<uint32_t> slots(slots_.empty() ? 64 : slots_.size() * 2, 0);
  slots_.swap(slots);
  for (uint32_t index = 0; index < ends_.size(); ++index) slots_[SlotOf(At(index))] = index + 1;
}

void PackedNameSet::Insert(std::wstring_view name) {
  // At most half full, so that a search meets an empty slot soon.
  if ((ends_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t slot = SlotOf(name);
  if (slots_[slot] != 0) return;
  chars_.append(name.data(), name.size());
  ends_.push_back(static_cast<uint32_t>(chars_.size()));
  slots_[slot] = static_cast<uint32_t>(ends_.size());
}

bool InstallChanges::IsReserved(const std::wstring& relativeName) const {
  std::wstring key = FoldKey(relativeName);
  if (key == FoldKey(kJournalName)) return true;
  std::lock_guard<std::mutex> hold(lock_);
  if (keepFolder_.empty()) {
    // The keep folder gets a fresh name; a name of its form is refused
    // before it exists, so that no entry can take that place.
    std::wstring prefix = FoldKey(std::wstring(L"~") + kProductFolderName + L"-Setup-");
    return key.compare(0, prefix.size(), prefix) == 0;
  }
  std::wstring keep = FoldKey(keepFolder_);
  return key == keep || key.compare(0, keep.size() + 1, keep + L"\\") == 0;
}

void InstallChanges::Recover(const std::wstring& installDir) {
  if (installDir.empty()) return;
  const std::wstring journalPath = installDir + kJournalName;
  if (!Exists(journalPath)) return;
  InstallLog& log = TheInstallLog();
  const InstallPlace place(installDir);
  if (place.Judge(journalPath) == PathKind::kLink) {
    log.Write("recovery: a link stands at %s; left alone", WideToUtf8(journalPath).c_str());
    return;
  }
  std::string text;
  {
    // Opened for this process alone: a run that is still going holds its
    // journal open, and its changes are not undone under it.
    nbase::ScopedFile journal(::CreateFileW(Api(journalPath).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!journal) {
      log.Write("recovery: the journal in %s cannot be read (%s); left as it is", WideToUtf8(installDir).c_str(),
                SystemErrorText(::GetLastError()).c_str());
      return;
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(journal.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kMaxJournalBytes) {
      size.QuadPart = 0;
    }
    text.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!text.empty() && (!::ReadFile(journal.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr)))
      got = 0;
    text.resize(got);
  }
  std::vector<JournalRecord> records;
  if (!ParseJournal(text, &records)) {
    // Nothing in it says what to undo; under the installer's own name it
    // would only stop every later installation here.
    RemoveFile(journalPath);
    log.Write("recovery: %s is not a journal of this installer; removed", WideToUtf8(journalPath).c_str());
    return;
  }
  auto endJournal = [&journalPath] { RemoveFile(journalPath); };
  bool committed = std::any_of(records.begin(), records.end(),
                               [](const JournalRecord& r) { return r.kind == JournalRecord::Kind::kCommit; });
  if (committed) {
    // It had installed completely and was removing what it had kept aside.
    log.Write("recovery: an earlier run in %s ended before its clean-up; finishing it",
              WideToUtf8(installDir).c_str());
    for (const JournalRecord& record : records) {
      if (record.kind != JournalRecord::Kind::kKeepFolder || !ResolvesInside(installDir, installDir + record.path) ||
          place.Judge(installDir + record.path) == PathKind::kLink)
        continue;
      MergeBack(place, installDir + record.path + L"\\", L"");
      RemoveKept(place, installDir + record.path + L"\\", {});
    }
    endJournal();
  } else {
    log.Write("recovery: an earlier run in %s did not finish; undoing its changes", WideToUtf8(installDir).c_str());
    Undo(place, records, endJournal);
  }
  log.Flush();
}

bool InstallChanges::Begin(const std::wstring& installDir, uint32_t* error) {
  installDir_ = installDir;
  if (installDir_.empty() || (installDir_.back() != L'\\' && installDir_.back() != L'/')) installDir_ += L'\\';
  journalPath_ = installDir_ + kJournalName;
  Recover(installDir_);

  // The folders missing on the way, innermost first.
  std::vector<std::wstring> missing;
  for (std::wstring folder = WithoutTrailingSeparators(installDir_); !folder.empty() && !Exists(folder);) {
    missing.push_back(folder);
    size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 3) break;  // a drive root is not made
    folder = folder.substr(0, cut);
  }
  for (size_t i = missing.size(); i-- > 0;) {
    if (!::CreateDirectoryW(Api(missing[i]).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = ::GetLastError();
      // Take back the folders made before the one that failed.
      for (size_t made = i + 1; made < missing.size(); ++made) ::RemoveDirectoryW(Api(missing[made]).c_str());
      return false;
    }
  }
  if (!IsFolder(installDir_)) {
    *error = ERROR_DIRECTORY;
    return false;
  }
  rootCreated_ = !missing.empty();

  journal_.reset(::CreateFileW(Api(journalPath_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr));
  bool started = static_cast<bool>(journal_);
  if (started) {
    std::string header = std::string(kJournalHeader) + "\n";
    DWORD put = 0;
    started = ::WriteFile(journal_.get(), header.data(), static_cast<DWORD>(header.size()), &put, nullptr) &&
              put == header.size();
  }
  if (started && rootCreated_) started = Append({JournalRecord::Kind::kRootCreated, {}, {}, {}}, false);
  for (size_t i = missing.size(); started && i-- > 1;)
    started = Append({JournalRecord::Kind::kParentCreated, missing[i], {}, {}}, false);
  if (started) started = ::FlushFileBuffers(journal_.get()) != 0;
  if (!started) {
    *error = ::GetLastError();
    journal_.reset();
    RemoveFile(journalPath_);
    if (rootCreated_)
      for (const std::wstring& folder : missing) ::RemoveDirectoryW(Api(folder).c_str());
    return false;
  }
  knownFolders_.insert(FoldKey(installDir_));
  // The folder itself is taken as it is, a link among its parents too: only
  // what lies below it is judged against where it resolves to.
  rootFinal_ = FinalPathOf(installDir_);
  TheInstallLog().Write("install: folder %s %s", WideToUtf8(installDir_).c_str(),
                        rootCreated_ ? "made" : "already there");
  return true;
}

InstallPlace InstallChanges::Place() const { return InstallPlace(installDir_, rootFinal_); }

PathKind InstallChanges::Judge(const std::wstring& path) const { return Place().Judge(path); }

std::wstring InstallChanges::Relative(const std::wstring& path) const {
  return path.substr(std::min(path.size(), installDir_.size()));
}

bool InstallChanges::Append(const JournalRecord& record, bool durable) {
  std::string line = FormatJournalRecord(record);
  if (line.empty()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  DWORD put = 0;
  if (!journal_ || !::WriteFile(journal_.get(), line.data(), static_cast<DWORD>(line.size()), &put, nullptr) ||
      put != line.size()) {
    if (put != line.size() && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (durable) ::FlushFileBuffers(journal_.get());
  StoreRecord(record);
  return true;
}

void InstallChanges::StoreRecord(const JournalRecord& record) {
  uint32_t whole = 0;
  if (!record.renamed.empty() || !record.parked.empty()) {
    wholeRecords_.push_back(record);
    whole = static_cast<uint32_t>(wholeRecords_.size());
  } else {
    recordPaths_ += record.path;
  }
  records_.push_back({record.kind, static_cast<uint32_t>(recordPaths_.size()), whole});
}

void InstallChanges::DropLastRecord() {
  if (records_.empty()) return;
  const StoredRecord last = records_.back();
  records_.pop_back();
  if (last.whole) {
    wholeRecords_.pop_back();
  } else {
    recordPaths_.resize(records_.empty() ? 0 : records_.back().pathEnd);
  }
}

std::vector<JournalRecord> InstallChanges::Records() const {
  std::vector<JournalRecord> records;
  records.reserve(records_.size());
  uint32_t start = 0;
  for (const StoredRecord& stored : records_) {
    if (stored.whole) {
      records.push_back(wholeRecords_[stored.whole - 1]);
    } else {
      records.push_back({stored.kind, recordPaths_.substr(start, stored.pathEnd - start), {}, {}});
    }
    start = stored.pathEnd;
  }
  return records;
}

bool InstallChanges::CreateFolder(const std::wstring& path, uint32_t* error) {
  std::lock_guard<std::mutex> hold(lock_);
  return CreateFolderTree(WithoutTrailingSeparators(path), error);
}

size_t InstallChanges::KeptCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return keptCount_;
}

bool InstallChanges::CreateFolderTree(const std::wstring& folder, uint32_t* error) {
  std::wstring key = FoldKey(folder);
  if (key.empty() || knownFolders_.count(key)) return true;
  // Parents first, so that a folder of the earlier installation is met
  // before anything of this run's is put into it. Never above the install
  // folder: that one is known, so a parent outside it means it has gone.
  size_t cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 < installDir_.size()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (!CreateFolderTree(folder.substr(0, cut), error)) return false;

  const std::wstring api = Api(folder);
  bool made = ::CreateDirectoryW(api.c_str(), nullptr) != 0;
  DWORD failure = made ? 0 : ::GetLastError();
  // Something stands there already (a drive root or share answers "access
  // denied" and similar; it exists when its attributes can be read).
  const bool folderThere = !made && IsFolder(folder);
  if (!made && (failure == ERROR_ALREADY_EXISTS || folderThere) && !ownFiles_.Contains(FoldKey(Relative(folder)))) {
    if (Judge(folder) == PathKind::kLink) {
      *error = kErrorLinkInTheWay;
      return false;
    }
    // What the earlier installation had there is kept aside: a file where
    // this one has a folder like any file the package replaces, a folder
    // whole, in one move, so that the package fills a new one and no file in
    // it needs a move of its own.
    uint32_t keepError = 0;
    if (KeepAside(folder, &keepError)) {
      keptNames_.push_back(FoldKey(Relative(folder)));
      keptIndex_.push_back(0);
      made = ::CreateDirectoryW(api.c_str(), nullptr) != 0;
      failure = made ? 0 : ::GetLastError();
    } else if (folderThere) {
      // One that cannot move (a file in it is open) stays, and its files
      // are kept aside one by one.
      knownFolders_.insert(key);
      return true;
    } else {
      *error = keepError;
      return false;
    }
  }
  if (!made) {
    *error = failure == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : failure;
    return false;
  }
  if (!Append({JournalRecord::Kind::kFolder, Relative(folder), {}, {}}, false)) {
    *error = ::GetLastError();
    ::RemoveDirectoryW(api.c_str());
    return false;
  }
  knownFolders_.insert(key);
  return true;
}

bool InstallChanges::EnsureKeepFolder() {
  if (!keepFolder_.empty()) return true;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string random = RandomNumberText();  // "1.dddddd"
    std::wstring name = std::wstring(L"~") + kProductFolderName + L"-Setup-" + Utf8ToWide(random.substr(2));
    // Journaled before it is made, and made new: nothing may wait there.
    if (!Append({JournalRecord::Kind::kKeepFolder, name, {}, {}}, true)) return false;
    if (::CreateDirectoryW(Api(installDir_ + name).c_str(), nullptr)) {
      ::SetFileAttributesW(Api(installDir_ + name).c_str(), FILE_ATTRIBUTE_HIDDEN);
      keepFolder_ = name;
      return true;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    // Taken: the journal's record of it is dropped again, so a rollback
    // leaves that folder alone.
    DropLastRecord();
  }
  return false;
}

bool InstallChanges::KeepAside(const std::wstring& path, uint32_t* error) {
  if (!EnsureKeepFolder()) {
    *error = ::GetLastError();
    return false;
  }
  std::wstring relative = Relative(path);
  std::wstring kept = installDir_ + keepFolder_ + L"\\" + relative;
  size_t cut = kept.find_last_of(L"\\/");
  std::wstring keptFolder = kept.substr(0, cut);
  // Kept under the name it has on disk, which may differ in case from the
  // package's, so that a rollback gives it back exactly.
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Api(path).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    ::FindClose(search);
    if (FoldKey(found.cFileName) == FoldKey(kept.substr(cut + 1))) kept = keptFolder + L"\\" + found.cFileName;
  }
  // The keep folder's own tree is not journaled: it goes as a whole.
  std::wstring keptKey = FoldKey(keptFolder);
  if (!knownFolders_.count(keptKey)) {
    std::vector<std::wstring> missing;
    const size_t keepLength = installDir_.size() + keepFolder_.size();
    for (std::wstring f = keptFolder; f.size() > keepLength && !IsFolder(f);) {
      missing.push_back(f);
      f = f.substr(0, f.find_last_of(L"\\/"));
    }
    for (auto f = missing.rbegin(); f != missing.rend(); ++f) ::CreateDirectoryW(Api(*f).c_str(), nullptr);
    knownFolders_.insert(keptKey);
  }
  if (!::MoveFileExW(Api(path).c_str(), Api(kept).c_str(), 0)) {
    *error = ::GetLastError();
    return false;
  }
  ++keptCount_;
  return true;
}

bool InstallChanges::Park(const std::wstring& path, int entryIndex, uint32_t* error) {
  std::wstring renamed = ParkingName(installDir_, entryIndex);
  std::wstring parked = ParkingName(nbase::GetTempDir(), entryIndex);
  JournalRecord record{JournalRecord::Kind::kPark, Relative(path), Relative(renamed), parked};
  if (!Append(record, true)) {
    *error = ::GetLastError();
    return false;
  }
  std::wstring where = ParkInTemp(path, renamed, parked, error);
  if (where.empty()) return false;
  ++keptCount_;
  TheInstallLog().Write("extract: %s was in use; parked as %s", WideToUtf8(path).c_str(), WideToUtf8(where).c_str());
  return true;
}

nbase::ScopedFile InstallChanges::CreateNewFile(const std::wstring& path, int entryIndex, uint32_t* error) {
  const std::wstring api = Api(path);
  const std::wstring relative = Relative(path);
  const std::wstring key = FoldKey(relative);
  auto create = [&api] {
    return nbase::ScopedFile(
        ::CreateFileW(api.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  // A fresh installation finds nothing there: one call does. The path is
  // the calling thread's alone, so the call needs no lock; what it found
  // there is dealt with under the lock.
  nbase::ScopedFile file = create();
  const DWORD createError = file ? 0 : ::GetLastError();
  std::lock_guard<std::mutex> hold(lock_);
  if (!file) {
    DWORD failure = createError;
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
      *error = failure;
      return file;
    }
    if (ownFiles_.Contains(key)) {
      RemoveFile(path);  // written by this run already (the retry pass, a name twice)
    } else if (Judge(path) != PathKind::kPlain) {
      // A link, or a name that is there and resolves to nothing.
      *error = kErrorLinkInTheWay;
      return file;
    } else if (IsFolder(path)) {
      *error = ERROR_DIRECTORY;
      return file;
    } else {
      uint32_t keepError = 0;
      if (!KeepAside(path, &keepError) && !Park(path, entryIndex, error)) {
        if (keepError) *error = keepError;  // the first refusal says best why
        return file;
      }
      keptIndex_.push_back(entryIndex);
      keptNames_.push_back(key);
    }
    file = create();
    if (!file) {
      *error = ::GetLastError();
      return file;
    }
  }
  if (!ownFiles_.Contains(key)) {
    if (!Append({JournalRecord::Kind::kFile, relative, {}, {}}, false)) {
      *error = ::GetLastError();
      file.reset();
      ::DeleteFileW(api.c_str());
      return file;
    }
    ownFiles_.Insert(key);
  }
  return file;
}

void InstallChanges::DiscardFile(const std::wstring& path) { RemoveFile(path); }

void InstallChanges::SetAttributes(const std::wstring& path, uint32_t attributes) {
  // A failure leaves plain attributes.
  ::SetFileAttributesW(Api(path).c_str(), attributes);
}

void InstallChanges::EndJournal() {
  journal_.reset();
  RemoveFile(journalPath_);
}

void InstallChanges::Commit() {
  std::lock_guard<std::mutex> hold(lock_);
  if (journalPath_.empty() || committed_) return;
  Append({JournalRecord::Kind::kCommit, {}, {}, {}}, true);
  committed_ = true;
  // Nothing is rolled back any more: the records kept for it (a path for
  // every file of the package) go before the closing steps and the end page
  // need memory of their own.
  std::vector<StoredRecord>().swap(records_);
  std::wstring().swap(recordPaths_);
  std::vector<JournalRecord>().swap(wholeRecords_);
  if (!keepFolder_.empty()) MergeBack(Place(), installDir_ + keepFolder_ + L"\\", L"");
}

void InstallChanges::CleanUp() {
  std::lock_guard<std::mutex> hold(lock_);
  if (journalPath_.empty() || !committed_) return;
  if (!keepFolder_.empty()) {
    std::unordered_map<std::wstring, int> entryIndex;
    for (size_t i = 0; i < keptNames_.size(); ++i) entryIndex[keptNames_[i]] = keptIndex_[i];
    RemoveKept(Place(), installDir_ + keepFolder_ + L"\\", entryIndex);
  }
  EndJournal();
  journalPath_.clear();
}

void InstallChanges::Rollback() {
  std::lock_guard<std::mutex> hold(lock_);
  if (journalPath_.empty() || committed_) return;
  Undo(Place(), Records(), [this] { EndJournal(); });
  journalPath_.clear();
}

}  // namespace quill
