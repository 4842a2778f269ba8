// The read-ahead of the archive reader: see archive_read_ahead.h.
#include "install/archive_read_ahead.h"

#include <algorithm>

#include "base/thread_stack.h"

namespace quill {

ArchiveReader::ReadAhead::ReadAhead(ArchiveReader& reader, int start) : reader_(reader), floor_(start) {
  for (auto& piece : pieces_) {
    piece.data.reset(new char[kPieceSize]);
    free_.push_back(&piece);
  }
  thread_ = std::thread([this, start] { Run(start); });
}

ArchiveReader::ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

ArchiveReader::ReadAhead::Piece* ArchiveReader::ReadAhead::Begin(int index) {
  std::unique_lock<std::mutex> hold(lock_);
  floor_ = std::max(floor_, index);
  for (;;) {
    DropBelow(index);
    if (!ready_.empty()) {
      Piece* front = ready_.front();
      return front->index == index && front->first ? front : nullptr;
    }
    if (ended_) return nullptr;
    changed_.wait(hold);
  }
}

ArchiveReader::ReadAhead::Piece* ArchiveReader::ReadAhead::Next(int index) {
  std::unique_lock<std::mutex> hold(lock_);
  Recycle();
  changed_.wait(hold, [&] { return !ready_.empty() || ended_; });
  return !ready_.empty() && ready_.front()->index == index ? ready_.front() : nullptr;
}

void ArchiveReader::ReadAhead::Finish(int index) {
  std::lock_guard<std::mutex> hold(lock_);
  floor_ = std::max(floor_, index + 1);
  DropBelow(index + 1);
}

void ArchiveReader::ReadAhead::Recycle() {
  free_.push_back(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
}

void ArchiveReader::ReadAhead::DropBelow(int index) {
  while (!ready_.empty() && ready_.front()->index < index) Recycle();
}

ArchiveReader::ReadAhead::Piece* ArchiveReader::ReadAhead::Acquire(int index, bool first) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return !free_.empty() || stop_ || floor_ > index; });
  if (stop_ || floor_ > index) return nullptr;
  Piece* piece = free_.back();
  free_.pop_back();
  piece->Reset(index, first);
  return piece;
}

void ArchiveReader::ReadAhead::Publish(Piece* piece) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(piece);
  }
  changed_.notify_all();
}

void ArchiveReader::ReadAhead::Drop(Piece* piece) {
  std::lock_guard<std::mutex> hold(lock_);
  free_.push_back(piece);
}

bool ArchiveReader::ReadAhead::Stopping() {
  std::lock_guard<std::mutex> hold(lock_);
  return stop_;
}

int ArchiveReader::ReadAhead::Floor() {
  std::lock_guard<std::mutex> hold(lock_);
  return floor_;
}

void ArchiveReader::ReadAhead::Run(int start) {
  nbase::ReleaseUnusedStack();
  unzFile zip = archive_zip::AsZip(reader_.zip_);
  for (int i = start; i < reader_.EntryCount() && !Stopping(); ++i) {
    i = std::max(i, Floor());
    if (i >= reader_.EntryCount()) break;
    Piece* piece = Acquire(i, true);
    if (!piece) continue;
    const Entry& entry = reader_.entries_[i];
    piece->headerFailure = archive_zip::GoToEntry(zip, entry.directoryOffset, entry.entryNumber, &piece->info);
    bool opened = !piece->headerFailure && !archive_zip::HasNoData(piece->info, reader_.LastNameChar(entry)) &&
                  (piece->openProblem = archive_zip::OpenCurrent(zip, piece->info)) == EntryProblem::kNone;
    if (!opened) {
      piece->last = true;
      Publish(piece);
      continue;
    }
    for (;;) {
      int got = unzReadCurrentFile(zip, piece->data.get() + piece->size, kPieceSize - piece->size);
      if (got <= 0) {
        piece->readFailed = got < 0;
        break;
      }
      piece->size += got;
      if (piece->size < kPieceSize) continue;
      Publish(piece);
      if (!(piece = Acquire(i, false))) break;  // abandoned
    }
    bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
    if (!piece) continue;
    piece->closed = closed;
    piece->last = true;
    Publish(piece);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

ArchiveReader::ReadAheadSource::ReadAheadSource(ReadAhead& ahead, ReadAhead::Piece* first)
    : ahead_(ahead), piece_(first), index_(first->index) {}

ArchiveReader::ReadAheadSource::~ReadAheadSource() { ahead_.Finish(index_); }

int ArchiveReader::ReadAheadSource::Header(unz_file_info64* info) {
  if (piece_->headerFailure) return piece_->headerFailure;
  *info = piece_->info;
  return 0;
}

EntryProblem ArchiveReader::ReadAheadSource::Open(const unz_file_info64&) { return piece_->openProblem; }

int ArchiveReader::ReadAheadSource::Read(const char** data) {
  for (;;) {
    if (!piece_) return -1;
    if (!served_) {
      served_ = true;
      if (piece_->size > 0) {
        *data = piece_->data.get();
        return piece_->size;
      }
    }
    if (piece_->last) return piece_->readFailed ? -1 : 0;
    piece_ = ahead_.Next(index_);
    served_ = false;
  }
}

bool ArchiveReader::ReadAheadSource::Close() { return piece_ && piece_->last && piece_->closed; }

}  // namespace quill
