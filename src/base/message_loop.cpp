#include "base/message_loop.h"

#include <utility>

namespace nbase {
namespace {

thread_local MessageLoop* currentLoop = nullptr;

// ---- Plain task loop --------------------------------------------------------

class DefaultMessageLoop : public MessageLoop {
 public:
  DefaultMessageLoop() : MessageLoop(MessageLoopKind::kDefault) {}

 protected:
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    cv_.notify_one();
  }

  void RunLoop() override {
    for (;;) {
      if (!RunPendingTasks()) return;
      std::unique_lock<std::mutex> lock(mutex_);
      if (woken_) {
        woken_ = false;
        continue;
      }
      lock.unlock();
      TimePoint due;
      bool hasDue = NextDueTime(&due);
      lock.lock();
      if (hasDue) {
        cv_.wait_until(lock, due, [this] { return woken_; });
      } else {
        cv_.wait(lock, [this] { return woken_; });
      }
      woken_ = false;
    }
  }

 private:
  std::condition_variable cv_;
  bool woken_ = false;
};

// ---- User-interface loop ------------------------------------------------------

// A message-only window receives the wake-up message and the one timer that
// stands for the earliest delayed task. Modal loops dispatch both, so tasks
// keep running while a message box or the folder browser is open.
class UiMessageLoop : public MessageLoop {
 public:
  UiMessageLoop() : MessageLoop(MessageLoopKind::kUi) {
    static const wchar_t kClass[] = L"nbase_task_window";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &UiMessageLoop::WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ::RegisterClassExW(&wc);  // fails harmlessly when already registered
    window_ = ::CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~UiMessageLoop() override {
    if (window_) ::DestroyWindow(window_);
  }

 protected:
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (wakePending_) return;
      wakePending_ = true;
    }
    ::PostMessageW(window_, kWakeMessage, 0, 0);
  }

  void RunLoop() override {
    // Tasks posted before the loop started (for instance from Init) run first.
    OnWake();
    MSG msg;
    while (!quitRequested_) {
      BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) return;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Our own quit message is still queued when the quit task ran at the top
    // level; take it so it cannot end a later loop on this thread.
    ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

 private:
  static constexpr UINT kWakeMessage = WM_APP + 1;
  static constexpr UINT_PTR kTimerId = 1;

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UiMessageLoop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == kWakeMessage) {
      // Posted messages come before input, so a thread that posts without
      // pause would keep clicks and keys waiting. With input queued, the
      // tasks run from the timer instead, which comes after it; the wake
      // stays pending meanwhile, so nobody posts another.
      if (HIWORD(::GetQueueStatus(QS_INPUT)) != 0) {
        ::SetTimer(hwnd, kTimerId, USER_TIMER_MINIMUM, nullptr);
        return 0;
      }
      self->OnWake();
      return 0;
    }
    if (self && message == WM_TIMER && wParam == kTimerId) {
      self->OnWake();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void OnWake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wakePending_ = false;
    }
    if (!RunPendingTasks()) {
      ::KillTimer(window_, kTimerId);
      // Ends the outermost GetMessage loop even when the quit ran in a
      // nested one.
      ::PostQuitMessage(0);
      return;
    }
    TimePoint due;
    if (NextDueTime(&due)) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Now()).count();
      if (wait < 0) wait = 0;
      ::SetTimer(window_, kTimerId, static_cast<UINT>(wait) + 1, nullptr);
    } else {
      ::KillTimer(window_, kTimerId);
    }
  }

  HWND window_ = nullptr;
  bool wakePending_ = false;
};

}  // namespace

std::unique_ptr<MessageLoop> MessageLoop::Create(MessageLoopKind kind) {
  if (kind == MessageLoopKind::kUi) return std::unique_ptr<MessageLoop>(new UiMessageLoop());
  return std::unique_ptr<MessageLoop>(new DefaultMessageLoop());
}

MessageLoop* MessageLoop::Current() { return currentLoop; }

MessageLoop::MessageLoop(MessageLoopKind kind) : kind_(kind) {
  previousCurrent_ = currentLoop;
  currentLoop = this;
}

MessageLoop::~MessageLoop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  if (currentLoop == this) currentLoop = previousCurrent_;
}

bool MessageLoop::PostTask(Closure task) { return Enqueue(std::move(task), false); }

bool MessageLoop::PostDelayedTask(Closure task, Delay delay) {
  if (delay.count() <= 0) return PostTask(std::move(task));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    delayed_.push(Delayed{Now() + delay, sequence_++, std::move(task)});
  }
  Wake();
  return true;
}

bool MessageLoop::PostQuit() { return Enqueue(nullptr, true); }

bool MessageLoop::Enqueue(Closure task, bool isQuit) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    queue_.push_back(Item{std::move(task), isQuit});
  }
  Wake();
  return true;
}

void MessageLoop::MoveDueTasks(TimePoint now) {
  while (!delayed_.empty() && delayed_.top().due <= now) {
    // priority_queue::top is const; the task is moved out before pop.
    Closure task = std::move(const_cast<Delayed&>(delayed_.top()).task);
    delayed_.pop();
    queue_.push_back(Item{std::move(task), false});
  }
}

bool MessageLoop::RunPendingTasks() {
  if (quitRequested_) return false;
  size_t batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    MoveDueTasks(Now());
    batch = queue_.size();
  }
  // One task at a time, so a task that opens a modal loop lets the next
  // tasks run inside it in order. Only the tasks queued now: what is posted
  // meanwhile waits for the next wake, so a busy poster cannot keep the
  // thread from its other work (a window's input, say).
  for (;; --batch) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (queue_.empty()) return true;
      if (batch == 0) {
        lock.unlock();
        Wake();
        return true;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      if (item.isQuit) {
        quitRequested_ = true;
        ended_ = true;
        queue_.clear();
        while (!delayed_.empty()) delayed_.pop();
        return false;
      }
    }
    if (item.task) item.task();
    if (quitRequested_) return false;
  }
}

MessageLoop::TimePoint MessageLoop::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void MessageLoop::SetClockForTesting(std::function<TimePoint()> clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

bool MessageLoop::NextDueTime(TimePoint* due) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (delayed_.empty()) return false;
  *due = delayed_.top().due;
  return true;
}

void MessageLoop::Run() {
  if (quitRequested_) return;
  RunLoop();
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
}

}  // namespace nbase
