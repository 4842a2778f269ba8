// Task loops: a plain one for worker threads and a user-interface one that
// also pumps Windows messages.
//
// Ordering guarantees, for every loop kind:
//  - Tasks posted with PostTask run one at a time, in posting order (one
//    queue per loop, shared by every posting thread).
//  - A delayed task runs no sooner than its delay after it was posted. When
//    it becomes due it joins the end of the same queue, so it runs after
//    every task posted before that moment. Delayed tasks that fall due
//    together run in order of their due time, then in posting order.
//  - A quit request runs like a task: tasks posted before it run first; the
//    loop ends after it, and tasks still queued are dropped without running.
//  - Tasks posted to a loop that has ended are dropped.
// The user-interface loop wakes through a hidden message window, so posted
// and due tasks also run inside modal loops (message boxes, the folder
// browser). No timer runs while no delayed task waits.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "base/callback.h"

namespace nbase {

enum class MessageLoopKind {
  kDefault,  // plain task loop, no windows
  kUi,       // Windows messages and posted tasks
};

class MessageLoop {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Delay = std::chrono::milliseconds;

  static std::unique_ptr<MessageLoop> Create(MessageLoopKind kind);
  // The loop running (or being built) on the calling thread; null if none.
  static MessageLoop* Current();

  virtual ~MessageLoop();
  MessageLoopKind kind() const { return kind_; }

  // Thread-safe. False when the loop has ended and the task was dropped.
  bool PostTask(Closure task);
  bool PostDelayedTask(Closure task, Delay delay);
  // Ends Run() after the tasks posted before this call.
  bool PostQuit();

  // Runs on the owning thread until a quit request arrives.
  void Run();

  // For tests of the ordering rules without real waiting: the clock the loop
  // reads (steady_clock by default), and one pass over the due and queued
  // tasks on the owning thread, as Run() makes when woken. False once a quit
  // request has run. A loop on a test clock is driven by these, not by Run().
  void SetClockForTesting(std::function<TimePoint()> clock);
  bool RunPendingTasksForTesting() { return RunPendingTasks(); }

 protected:
  explicit MessageLoop(MessageLoopKind kind);

  // Wakes the owning thread; called with the lock not held.
  virtual void Wake() = 0;
  // Blocks until woken or until `until` (plain loop) / pumps messages (UI).
  virtual void RunLoop() = 0;
  // Runs queued tasks and moves due delayed tasks; false once quit ran.
  bool RunPendingTasks();
  // Time of the earliest delayed task, or false when there is none.
  bool NextDueTime(TimePoint* due);
  // The loop's clock: steady_clock, or the test clock.
  TimePoint Now() const;

  std::mutex mutex_;
  bool quitRequested_ = false;  // a quit task ran: Run() must return

 private:
  struct Delayed {
    TimePoint due;
    uint64_t sequence;
    Closure task;
    bool operator>(const Delayed& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };
  bool Enqueue(Closure task, bool isQuit);
  void MoveDueTasks(TimePoint now);  // lock held

  struct Item {
    Closure task;
    bool isQuit;
  };
  const MessageLoopKind kind_;
  std::deque<Item> queue_;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<Delayed>> delayed_;
  uint64_t sequence_ = 0;
  std::function<TimePoint()> clock_;  // empty: steady_clock
  bool ended_ = false;  // no further tasks are accepted
  MessageLoop* previousCurrent_ = nullptr;
};

}  // namespace nbase
