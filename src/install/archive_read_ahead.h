// The read-ahead of the archive reader (not part of its public face): once
// entries are asked for in order, a thread of its own inflates the next
// ones while the caller writes the current one.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "install/archive_zip.h"

namespace quill {

// Entries inflated in order on a thread of their own, from a first index on,
// at most a few pieces ahead of the caller. The pieces are allocated once,
// so memory stays flat. An entry the caller has moved past is abandoned.
class ArchiveReader::ReadAhead {
 public:
  struct Piece {
    int index = -1;
    bool first = false;  // the entry's first piece: `info`, `headerFailure` and `openProblem` hold
    bool last = false;   // no piece of the entry follows: `readFailed` and `closed` hold
    int headerFailure = 0;
    unz_file_info64 info = {};
    EntryProblem openProblem = EntryProblem::kNone;
    bool readFailed = false;
    bool closed = false;
    std::unique_ptr<char[]> data;
    int size = 0;

    void Reset(int entryIndex, bool isFirst) {
      index = entryIndex;
      first = isFirst;
      last = false;
      headerFailure = 0;
      info = {};
      openProblem = EntryProblem::kNone;
      readFailed = false;
      closed = false;
      size = 0;
    }
  };

  ReadAhead(ArchiveReader& reader, int start);
  ~ReadAhead();

  // The first piece of entry `index` once it is inflated, pieces of earlier
  // entries dropped; null when the read-ahead has passed the entry or ended.
  Piece* Begin(int index);

  // Done with the front piece, which is not its entry's last: the next piece
  // of entry `index`, once inflated.
  Piece* Next(int index);

  // Done with entry `index`: its pieces are dropped and no more are made.
  void Finish(int index);

 private:
  static constexpr int kPieceSize = 64 * 1024;

  // With `lock_` held.
  void Recycle();
  void DropBelow(int index);

  // A free piece for entry `index`; null once the caller has moved past the
  // entry or the read-ahead stops.
  Piece* Acquire(int index, bool first);
  void Publish(Piece* piece);
  void Drop(Piece* piece);
  bool Stopping();
  int Floor();

  void Run(int start);

  ArchiveReader& reader_;
  Piece pieces_[4];
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Piece*> ready_;  // in the order made
  std::vector<Piece*> free_;
  int floor_;  // entries below it are not wanted any more
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

// One entry's pieces from the read-ahead, on the caller's thread.
class ArchiveReader::ReadAheadSource : public DataSource {
 public:
  ReadAheadSource(ReadAhead& ahead, ReadAhead::Piece* first);
  ~ReadAheadSource() override;

  int Header(unz_file_info64* info) override;
  EntryProblem Open(const unz_file_info64&) override;
  int Read(const char** data) override;
  bool Close() override;

 private:
  ReadAhead& ahead_;
  ReadAhead::Piece* piece_;  // the front of the read-ahead while it is ours
  const int index_;
  bool served_ = false;  // piece_'s data has been handed out
};

}  // namespace quill
