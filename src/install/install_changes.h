// InstallChanges: the one owner of every change an installation makes in
// its install folder. It creates the folder, the package's folders and
// files, keeps each existing file aside before a new one takes its place,
// parks files in use, and at the outcome either removes what was kept aside
// (Commit) or puts the folder back as it was (Rollback). Each change goes
// into a journal in the install folder first, so a run that is killed or
// loses power is undone by the next run before it starts (Recover).
//
//   InstallChanges changes;
//   if (!changes.Begin(installDir)) ...;        // recovers, makes the folder
//   nbase::ScopedFile file = changes.CreateNewFile(target, index, &error);
//   ...
//   if (ok) { changes.Commit(); ...outcome...; changes.CleanUp(); } else changes.Rollback();
//
// Files kept aside are renamed into a folder of the run's own inside the
// install folder (same volume: nothing is copied) under their own relative
// path; a folder of the earlier installation goes there whole, in one move,
// when nothing in it is open.
//
// Begin, Commit, CleanUp and Rollback are called on one thread, with no
// other call under way. In between, several threads may create folders and
// files, each thread its own paths: the bookkeeping and the journal are
// shared under one lock, so records keep the order in which the changes
// were made, and each change's record is in the journal before anything
// is written through the handle it hands out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/scoped_handle.h"
#include "install/change_journal.h"
#include "install/install_paths.h"

namespace quill {

struct InstallPlace;

// A set of texts kept end to end in one buffer and found through a table of
// indices: thousands of names at a handful of allocations, where one string
// each would be scattered over the heap between the buffers of the threads
// that extract (under Wine that costs megabytes).
class PackedNameSet {
 public:
  bool Contains(std::wstring_view name) const;
  // Adds `name` unless it is there already.
  void Insert(std::wstring_view name);

 private:
  std::wstring_view At(uint32_t index) const;
  // The slot that holds `name`, or the empty one where it would go.
  size_t SlotOf(std::wstring_view name) const;
  void Grow();

  std::wstring chars_;
  std::vector<uint32_t> ends_;   // where each text ends in chars_
  std::vector<uint32_t> slots_;  // a text's index + 1; 0 for an empty slot
};

class InstallChanges {
 public:
  InstallChanges() = default;
  InstallChanges(const InstallChanges&) = delete;
  InstallChanges& operator=(const InstallChanges&) = delete;
  // Leaves the disk as it is: an installation that reached no outcome is
  // undone by the next run, from its journal.
  ~InstallChanges() = default;

  // The name of the journal inside the install folder.
  static const wchar_t kJournalName[];

  // Undoes what an earlier run that did not reach its outcome left in
  // `installDir` (ending with a backslash), as its journal says, or finishes
  // its clean-up when it had reached success. Nothing to do without a
  // journal. What it did goes to the install log.
  static void Recover(const std::wstring& installDir);

  // Recovers, then makes `installDir` and its missing parents and starts
  // the journal. False when the folder cannot be made or the journal cannot
  // be written; `error` then holds the system's error, read before anything
  // else could change it.
  bool Begin(const std::wstring& installDir, uint32_t* error);

  const std::wstring& installDir() const { return installDir_; }

  // Whether `relativeName` names one of the installer's own files in the
  // install folder (the journal, the keep folder), which no entry may write.
  bool IsReserved(const std::wstring& relativeName) const;

  // Makes the folder `path` (absolute, inside the install folder) and its
  // missing parents. False with the system's error when it cannot.
  bool CreateFolder(const std::wstring& path, uint32_t* error);

  // A new file at `path` (absolute, inside the install folder; its folder
  // exists), open for writing with exclusive access. A file already there
  // is kept aside first, or, when it is in use and cannot be renamed where
  // the rest goes, parked as a file in use (`entryIndex` names its parked
  // copy). A file this run wrote there already is simply replaced. An
  // invalid handle and the system's error when none can be made.
  nbase::ScopedFile CreateNewFile(const std::wstring& path, int entryIndex, uint32_t* error);

  // What stands at `path` (absolute, inside the install folder), judged on
  // a handle: a link, anything that resolves outside where the install
  // folder does, is never written through.
  PathKind Judge(const std::wstring& path) const;

  // Removes a file this run made (a partial one, or one written again).
  void DiscardFile(const std::wstring& path);

  // Sets the attributes of a file this run made.
  void SetAttributes(const std::wstring& path, uint32_t attributes);

  // The installation is complete: from here on it is not undone. Files of
  // a folder kept aside whole that the package did not replace go back.
  void Commit();

  // After Commit, once the outcome is out: what was kept aside is removed (a
  // file still in use is parked in the temporary folder and deleted at the
  // next restart) and the journal ends. Removing a large earlier
  // installation takes a while, and no one need wait for it; a run that dies
  // before it ends leaves the journal, and the next run finishes it.
  void CleanUp();

  // The installation failed or was abandoned (before Commit): what the run
  // made is removed, every file and folder kept aside or parked goes back
  // under its own name, a folder it made that is now empty is removed, and
  // the journal ends. What it did goes to the install log.
  void Rollback();

  // Files and folders kept aside or parked so far (for the log and tests).
  size_t KeptCount() const;

 private:
  bool Append(const JournalRecord& record, bool durable);
  bool EnsureKeepFolder();
  bool KeepAside(const std::wstring& path, uint32_t* error);
  bool Park(const std::wstring& path, int entryIndex, uint32_t* error);
  bool CreateFolderTree(const std::wstring& folder, uint32_t* error);
  std::wstring Relative(const std::wstring& path) const;
  InstallPlace Place() const;
  void EndJournal();

  // Guards everything below but the three paths fixed by Begin.
  mutable std::mutex lock_;
  std::wstring installDir_;
  std::wstring rootFinal_;  // where the install folder resolves to; empty when unknown
  std::wstring journalPath_;
  nbase::ScopedFile journal_;
  bool rootCreated_ = false;
  bool committed_ = false;
  std::vector<std::wstring> createdParents_;  // outside the install folder, outermost first
  // The records as journaled, in order, for a rollback: the path of each
  // end to end in one buffer; the few records with more than a path whole.
  // Released at Commit, when no rollback can come any more.
  struct StoredRecord {
    JournalRecord::Kind kind;
    uint32_t pathEnd;  // in recordPaths_, where the previous record's ends it begins
    uint32_t whole;    // index in wholeRecords_ + 1, or 0
  };
  void StoreRecord(const JournalRecord& record);
  void DropLastRecord();
  std::vector<JournalRecord> Records() const;
  std::vector<StoredRecord> records_;
  std::wstring recordPaths_;
  std::vector<JournalRecord> wholeRecords_;
  std::wstring keepFolder_;                    // relative; empty until the first file is kept
  std::unordered_set<std::wstring> knownFolders_;  // upper-cased, without a trailing separator
  PackedNameSet ownFiles_;                         // upper-cased relative names this run made
  std::vector<int> keptIndex_;                     // entry index of each kept relative name
  std::vector<std::wstring> keptNames_;            // relative names kept aside, in order
  size_t keptCount_ = 0;
};

}  // namespace quill
