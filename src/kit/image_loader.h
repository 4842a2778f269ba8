// Decodes the toolkit's pictures on a thread of its own. A window names the
// pictures of its first frame before the system makes it, and they are
// decoded while it is made and set up. With more than one processor,
// other work of the first frame (its fonts) runs there first. PNG files of the common kinds are
// read by the toolkit itself (kit/png_reader.h); the platform codecs (COM,
// the imaging library) start only for other files, on the thread that needs
// them. The thread ends once nothing has been asked of it for a moment. The
// next window's first frame starts a new one; a single picture asked for in
// between (a hover state, a page's next picture) is decoded by the caller,
// which costs less than a new thread. Internal to the toolkit.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/joinable_thread.h"
#include "kit/render.h"

namespace ui {

class ImageLoader {
 public:
  ImageLoader() = default;
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;
  ~ImageLoader() { Stop(); }

  // Makes the loader ready; Prefetch starts a thread, and a new one when
  // the last has ended. GDI+ must be running. Whenever no thread is alive,
  // Take decodes on the caller.
  void Start();
  // Ends the thread and frees what was decoded and never taken; call before
  // GDI+ shuts down.
  void Stop();
  // Whether a thread is alive now (it ends by itself when idle).
  bool HasThread();

  // Runs `task` on the thread, ahead of any picture, starting the thread
  // when none is alive. False when there is no thread to run it (before
  // Start, after Stop, or when none can be made): the caller does the work
  // itself when it needs it. A task must not ask the loader for anything.
  bool RunAhead(std::function<void()> task);
  // Waits until every task given to RunAhead has run (or Stop dropped it).
  void WaitForTasksAhead();

  // Decodes these files (full paths) in this order, ahead of Take. Replaces
  // the files still waiting from an earlier call: the window's first frame
  // may change its pictures before it is painted.
  void Prefetch(const std::vector<std::wstring>& paths);

  // The picture at `path` as a premultiplied 32-bit bitmap, or null when it
  // cannot be decoded. Waits for a live thread when it has the file in hand,
  // else puts the file first in its queue; with no thread alive, decodes
  // here.
  std::unique_ptr<Gdiplus::Bitmap> Take(const std::wstring& path);

 private:
  void Run();
  bool Known(const std::wstring& path) const;
  // With `lock_` held: a thread for the waiting files, unless one is alive.
  bool EnsureThread();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::wstring> waiting_;
  std::deque<std::function<void()>> ahead_;
  bool taskBusy_ = false;
  std::wstring busy_;
  std::map<std::wstring, std::unique_ptr<Gdiplus::Bitmap>> done_;  // null: cannot be decoded
  bool stopping_ = false;
  bool started_ = false;  // between Start and Stop
  bool running_ = false;  // a thread is alive and will look at `waiting_` again
  nbase::JoinableThread thread_;
};

}  // namespace ui
