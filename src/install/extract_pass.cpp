#include "install/extract_pass.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/joinable_thread.h"
#include "base/thread_stack.h"
#include "install/entry_name.h"
#include "install/install_changes.h"
#include "install/install_paths.h"

namespace quill {
namespace {

// Measured on the 200 MB, 5,000-file package under Wine: one writer 2.2 s,
// two 1.5 s, three 1.2 s, four 1.1 s. Each thread costs about 0.6 MB of
// stacks: three keep the pass within half a megabyte of one writer with
// its read-ahead thread.
constexpr int kMaxWriters = 3;

// Whether entry `name` may be written: after cleaning, a name that still
// steps out of the install folder, names a drive or a stream, or resolves
// outside it is skipped, and so is one that names the installer's own files
// there.
bool MayWrite(const InstallChanges& changes, const std::wstring& name) {
  return IsSafeEntryName(name) && ResolvesInside(changes.installDir(), changes.installDir() + name) &&
         !changes.IsReserved(name);
}

// A name as the file system compares it (backslashes, upper case as the
// invariant locale folds it, no trailing separator), hashed.
uint64_t NameHash(const std::wstring& name, size_t length) {
  std::wstring key = name.substr(0, length);
  while (!key.empty() && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
  for (wchar_t& c : key)
    if (c == L'/') c = L'\\';
  if (!key.empty())
    ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.c_str(), static_cast<int>(key.size()), &key[0],
                   static_cast<int>(key.size()));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : key) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  }
  return hash;
}

// Whether two entries of the package could touch the same path: a name
// twice, or a name that another entry needs as a folder on its way. Which
// of them wins depends on their order, so such a package is extracted on one
// thread, in order. Hashes that merely collide only cost that speed.
bool NamesMeet(const ArchiveReader& reader) {
  std::vector<uint64_t> names, folders;
  names.reserve(reader.EntryCount());
  for (int i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring name = reader.EntryName(i);
    names.push_back(NameHash(name, name.size()));
    // Every folder on the way, each one once per entry.
    for (size_t cut = name.find_first_of(L"\\/"); cut != std::wstring::npos && cut + 1 < name.size();
         cut = name.find_first_of(L"\\/", cut + 1))
      folders.push_back(NameHash(name, cut));
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // A folder entry that others lie in is what they need; a file there is
  // not. Folder entries end with a separator in every packer's output; one
  // that does not counts as a file here, which only costs speed.
  for (int i = 0; i < reader.EntryCount(); ++i) {
    const std::wstring name = reader.EntryName(i);
    if (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) continue;
    if (std::binary_search(folders.begin(), folders.end(), NameHash(name, name.size()))) return true;
  }
  return false;
}

template <typename Extractor>
EntryOutcome ExtractOne(const ArchiveReader& reader, InstallChanges& changes, int index, Extractor& extractor) {
  EntryOutcome outcome;
  const std::wstring name = reader.EntryName(index);
  if (!MayWrite(changes, name)) return outcome;
  outcome.written = true;
  outcome.code = extractor.Extract(index, changes.installDir() + name, changes);
  outcome.result = extractor.LastResult();
  return outcome;
}

// The reader itself as an extractor, with its read-ahead.
struct SerialExtractor {
  ArchiveReader& reader;
  int Extract(int index, const std::wstring& target, InstallChanges& changes) {
    return reader.Extract(index, target, changes);
  }
  const ArchiveReader::Result& LastResult() const { return reader.LastResult(); }
};

bool ExtractSerially(ArchiveReader& reader, InstallChanges& changes, const std::function<bool()>& stop,
                     const std::function<bool(int, const EntryOutcome&)>& done) {
  SerialExtractor extractor{reader};
  for (int i = 0; i < reader.EntryCount(); ++i) {
    if (stop()) return false;
    EntryOutcome outcome = ExtractOne(reader, changes, i, extractor);
    if (!done(i, outcome) || outcome.code != 0) return false;
  }
  return true;
}

// Writers take the entries in order, one at a time, and leave each outcome
// in its slot. The calling thread reads the slots in order and, while the
// next one is not ready, takes entries too: it is one of the writers, so a
// pass costs one thread fewer (under Wine each thread keeps about 1 MB).
class ParallelPass {
 public:
  ParallelPass(ArchiveReader& reader, InstallChanges& changes, const std::function<bool()>& stop)
      : reader_(reader), changes_(changes), stop_(stop), own_(reader), slots_(reader.EntryCount()) {}

  ~ParallelPass() { Join(); }

  // Opens the calling thread's way into the archive and starts up to
  // `helpers` more writers; false when the calling thread has none.
  bool Start(int helpers) {
    if (!own_.Open()) return false;
    for (int i = 0; i < helpers; ++i) {
      cursors_.push_back(std::make_unique<ArchiveReader::Cursor>(reader_));
      ArchiveReader::Cursor* cursor = cursors_.back().get();
      if (!cursor->Open()) break;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++active_;
      }
      writers_.emplace_back();
      if (!writers_.back().Start([this, cursor] {
            nbase::ReleaseUnusedStack();
            Write(*cursor);
          })) {
        // No thread for it: the others do its share.
        writers_.pop_back();
        std::lock_guard<std::mutex> hold(lock_);
        --active_;
        break;
      }
    }
    return true;
  }

  bool Run(const std::function<bool(int, const EntryOutcome&)>& done) {
    int end = 0;
    const bool whole = Consume(done, &end);
    Join();
    if (!whole) TakeBack(end);
    return whole;
  }

 private:
  struct Slot {
    bool ready = false;
    EntryOutcome outcome;
  };

  // Hands the outcomes to `done` in order; `end` is then the first entry
  // that was not handed over.
  bool Consume(const std::function<bool(int, const EntryOutcome&)>& done, int* end) {
    const int count = reader_.EntryCount();
    for (int i = 0; i < count; ++i) {
      *end = i;
      if (stop_()) return false;
      EntryOutcome outcome;
      if (!Await(i, &outcome)) return false;
      *end = i + 1;
      if (!done(i, outcome) || outcome.code != 0) return false;
    }
    *end = count;
    return true;
  }

  // The outcome of entry `index`, extracting entries meanwhile; false when
  // no one will extract it (a writer saw the stop or a failure).
  bool Await(int index, EntryOutcome* outcome) {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (slots_[index].ready) break;
      }
      if (TakeOne(own_)) continue;
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return slots_[index].ready || active_ == 0; });
      if (!slots_[index].ready) return false;
      break;
    }
    std::lock_guard<std::mutex> hold(lock_);
    *outcome = slots_[index].outcome;
    return true;
  }

  // Takes the next entry and extracts it; false when there is none to take.
  bool TakeOne(ArchiveReader::Cursor& cursor) {
    if (halt_ || stop_()) return false;
    const int index = next_++;
    if (index >= reader_.EntryCount()) return false;
    EntryOutcome outcome = ExtractOne(reader_, changes_, index, cursor);
    {
      std::lock_guard<std::mutex> hold(lock_);
      slots_[index].outcome = outcome;
      slots_[index].ready = true;
    }
    // The pass ends at the first failure: later entries would only be
    // undone.
    if (outcome.code != 0) halt_ = true;
    changed_.notify_all();
    return true;
  }

  void Write(ArchiveReader::Cursor& cursor) {
    while (TakeOne(cursor)) {
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      --active_;
    }
    changed_.notify_all();
  }

  void Join() {
    halt_ = true;
    for (nbase::JoinableThread& writer : writers_) writer.Join();
    writers_.clear();
  }

  // Files that writers made for entries from `end` on, which one thread
  // going in order would not have reached, are removed again, so that what
  // the install folder holds, and what a rollback finds, is the same.
  void TakeBack(int end) {
    for (int i = end; i < reader_.EntryCount(); ++i) {
      const EntryOutcome& outcome = slots_[i].outcome;
      if (slots_[i].ready && outcome.written && outcome.code == 0 && outcome.result.writtenSize >= 0)
        changes_.DiscardFile(changes_.installDir() + reader_.EntryName(i));
    }
  }

  ArchiveReader& reader_;
  InstallChanges& changes_;
  const std::function<bool()>& stop_;
  ArchiveReader::Cursor own_;  // the calling thread's
  std::vector<std::unique_ptr<ArchiveReader::Cursor>> cursors_;
  std::vector<nbase::JoinableThread> writers_;
  std::atomic<int> next_{0};  // the next entry to take
  std::atomic<bool> halt_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;  // under lock_ until the writers are joined
  int active_ = 0;           // helper threads still taking entries; under lock_
};

}  // namespace

int ExtractionWriters() {
  DWORD_PTR process = 0, system = 0;
  int processors = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    for (; process; process &= process - 1) ++processors;
  }
  if (processors == 0) {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    processors = static_cast<int>(info.dwNumberOfProcessors);
  }
  return std::max(1, std::min(processors, kMaxWriters));
}

bool ExtractEntries(ArchiveReader& reader, InstallChanges& changes, int writers, const std::function<bool()>& stop,
                    const std::function<bool(int index, const EntryOutcome& outcome)>& done) {
  if (writers > 1 && reader.EntryCount() > 1 && !NamesMeet(reader)) {
    ParallelPass pass(reader, changes, stop);
    if (pass.Start(writers - 1)) return pass.Run(done);
  }
  return ExtractSerially(reader, changes, stop, done);
}

}  // namespace quill
