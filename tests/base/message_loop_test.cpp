#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/framework_thread.h"
#include "base/thread_manager.h"

namespace nbase {
namespace {

constexpr int kWorkerId = 41;

// Wine makes a process whose first window appears on a thread other than the
// main one wait about ten seconds for its desktop; one window made (and
// dropped) on the main thread first spares every test that wait.
class DesktopFirst : public ::testing::Environment {
 public:
  void SetUp() override {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window) ::DestroyWindow(window);
  }
};
::testing::Environment* const desktopFirst = ::testing::AddGlobalTestEnvironment(new DesktopFirst);

// A worker that registers itself, as the product's threads do.
class Worker : public FrameworkThread {
 public:
  explicit Worker(int id) : FrameworkThread("test worker"), id_(id) {}
  ~Worker() override { Stop(); }

 protected:
  void Init() override { ThreadManager::RegisterThread(id_); }
  void Cleanup() override { ThreadManager::UnregisterThread(); }

 private:
  int id_;
};

struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
  }
};

TEST(MessageLoop, TasksRunInPostingOrderOnTheTargetThread) {
  for (MessageLoopKind kind : {MessageLoopKind::kDefault, MessageLoopKind::kUi}) {
    SCOPED_TRACE(kind == MessageLoopKind::kUi ? "ui loop" : "plain loop");
    Worker worker(kWorkerId);
    ASSERT_TRUE(worker.Start(kind));
    Log log;
    std::atomic<DWORD> ranOn{0};
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(ThreadManager::PostTask(kWorkerId, [&log, &ranOn, i] {
        ranOn = ::GetCurrentThreadId();
        log.Add(std::to_string(i));
      }));
    }
    worker.Stop();  // runs every task posted before the quit
    ASSERT_EQ(log.entries.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(log.entries[i], std::to_string(i));
    EXPECT_EQ(ranOn.load(), worker.thread_id());
    EXPECT_NE(ranOn.load(), ::GetCurrentThreadId());
    // The number is free again once the thread has ended.
    EXPECT_FALSE(ThreadManager::PostTask(kWorkerId, [] {}));
  }
}

TEST(MessageLoop, DelayedTasksRunByDueTimeThenPostingOrder) {
  for (MessageLoopKind kind : {MessageLoopKind::kDefault, MessageLoopKind::kUi}) {
    SCOPED_TRACE(kind == MessageLoopKind::kUi ? "ui loop" : "plain loop");
    Worker worker(kWorkerId);
    ASSERT_TRUE(worker.Start(kind));
    Log log;
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD start = ::GetTickCount();
    std::atomic<DWORD> lateStart{0};
    ThreadManager::PostDelayedTask(kWorkerId, [&] { log.Add("late"); lateStart = ::GetTickCount() - start; }, 120);
    ThreadManager::PostDelayedTask(kWorkerId, [&] { log.Add("early-a"); }, 30);
    ThreadManager::PostDelayedTask(kWorkerId, [&] { log.Add("early-b"); }, 30);
    ThreadManager::PostTask(kWorkerId, [&] { log.Add("now"); });
    ThreadManager::PostDelayedTask(kWorkerId, [&] { ::SetEvent(done); }, 150);
    ASSERT_EQ(::WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    worker.Stop();
    ::CloseHandle(done);
    std::vector<std::string> expected = {"now", "early-a", "early-b", "late"};
    EXPECT_EQ(log.entries, expected);
    EXPECT_GE(lateStart.load(), 110u);  // never earlier than its delay (timer granularity aside)
  }
}

TEST(MessageLoop, DelayedTaskOrderOnATestClock) {
  // A loop on this thread, on a clock the test moves: no real waiting.
  std::unique_ptr<MessageLoop> loop = MessageLoop::Create(MessageLoopKind::kDefault);
  MessageLoop::TimePoint now{};
  loop->SetClockForTesting([&now] { return now; });
  std::vector<std::string> log;
  auto add = [&log](const char* entry) { return [&log, entry] { log.push_back(entry); }; };
  using std::chrono::milliseconds;
  loop->PostDelayedTask(add("b@20"), milliseconds(20));
  loop->PostDelayedTask(add("a@10"), milliseconds(10));
  loop->PostDelayedTask(add("c@20"), milliseconds(20));
  loop->PostDelayedTask(add("zero delay"), milliseconds(0));  // an ordinary task
  loop->PostTask(add("plain"));
  static constexpr struct {
    int advanceMs;
    const char* ranAfter;  // the log after the pass, joined with spaces
  } kSteps[] = {
      {0, "zero delay plain"},
      {9, "zero delay plain"},                    // nothing runs early
      {1, "zero delay plain a@10"},
      {9, "zero delay plain a@10"},
      {1, "zero delay plain a@10 b@20 c@20"},    // due together: posting order
  };
  for (const auto& step : kSteps) {
    now += milliseconds(step.advanceMs);
    EXPECT_TRUE(loop->RunPendingTasksForTesting());
    std::string joined;
    for (const std::string& entry : log) joined += (joined.empty() ? "" : " ") + entry;
    EXPECT_EQ(joined, step.ranAfter) << "after +" << step.advanceMs << " ms";
  }
  // A quit ends the loop after the tasks before it; the rest is dropped.
  loop->PostDelayedTask(add("late"), milliseconds(5));
  loop->PostTask(add("before quit"));
  loop->PostQuit();
  loop->PostTask(add("after quit"));
  now += milliseconds(5);
  EXPECT_FALSE(loop->RunPendingTasksForTesting());
  EXPECT_EQ(log.back(), "before quit");
  EXPECT_FALSE(loop->PostTask(add("ended")));
  EXPECT_FALSE(loop->PostDelayedTask(add("ended"), milliseconds(1)));
}

TEST(MessageLoop, QuitDropsLaterTasksAndPostsToAnEndedLoopFail) {
  Worker worker(kWorkerId);
  ASSERT_TRUE(worker.Start());
  HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ran{0};
  ThreadManager::PostTask(kWorkerId, [&] { ::WaitForSingleObject(gate, INFINITE); ++ran; });
  ThreadManager::PostQuit(kWorkerId);
  ThreadManager::PostTask(kWorkerId, [&] { ran += 100; });
  ThreadManager::PostDelayedTask(kWorkerId, [&] { ran += 1000; }, 1);
  ::SetEvent(gate);
  worker.Stop();
  ::CloseHandle(gate);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(worker.IsRunning());
}

TEST(MessageLoop, RunSequenceOrderAndRegistrationBeforeStartReturns) {
  struct Sequenced : FrameworkThread {
    Log* log;
    explicit Sequenced(Log* l) : FrameworkThread("sequenced"), log(l) {}
    ~Sequenced() override { Stop(); }
    void Init() override {
      log->Add("init");
      ThreadManager::RegisterThread(kWorkerId);
    }
    void Cleanup() override {
      log->Add("cleanup");
      ThreadManager::UnregisterThread();
    }
  };
  Log log;
  Sequenced thread(&log);
  ASSERT_TRUE(thread.Start());
  // Start returned after Init: the number can be posted to at once.
  EXPECT_TRUE(ThreadManager::PostTask(kWorkerId, [&] { log.Add("task"); }));
  thread.Stop();
  std::vector<std::string> expected = {"init", "task", "cleanup"};
  EXPECT_EQ(log.entries, expected);
}

TEST(WeakCallback, TaskAimedAtADestroyedObjectIsDropped) {
  struct Target : SupportWeakCallback {
    int* hits;
    explicit Target(int* h) : hits(h) {}
    void Hit() { ++*hits; }
  };
  int hits = 0;
  auto target = std::make_unique<Target>(&hits);
  Closure live = target->ToWeakCallback([t = target.get()] { t->Hit(); });
  Closure dropped = target->ToWeakCallback([t = target.get()] { t->Hit(); });
  auto withResult = target->ToWeakCallback([](int x) { return x * 2; });
  live();
  EXPECT_EQ(withResult(21), 42);
  target.reset();
  dropped();
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(withResult(21), 0);  // a dropped call answers the default value

  // Through a worker: the object dies before the worker takes the task.
  Worker worker(kWorkerId);
  ASSERT_TRUE(worker.Start());
  HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ThreadManager::PostTask(kWorkerId, [gate] { ::WaitForSingleObject(gate, INFINITE); });
  auto victim = std::make_unique<Target>(&hits);
  ThreadManager::PostTask(kWorkerId, victim->ToWeakCallback([t = victim.get()] { t->Hit(); }));
  victim.reset();
  ::SetEvent(gate);
  worker.Stop();
  ::CloseHandle(gate);
  EXPECT_EQ(hits, 1);
}

TEST(ThreadManager, RegistrationRules) {
  EXPECT_FALSE(ThreadManager::RegisterThread(kWorkerId)) << "no loop on this thread";
  EXPECT_FALSE(ThreadManager::PostTask(12345, [] {}));
  Worker first(kWorkerId);
  ASSERT_TRUE(first.Start());
  Worker second(kWorkerId);  // same number: its registration fails
  ASSERT_TRUE(second.Start());
  std::atomic<DWORD> ranOn{0};
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ThreadManager::PostTask(kWorkerId, [&] { ranOn = ::GetCurrentThreadId(); ::SetEvent(done); });
  ::WaitForSingleObject(done, 10000);
  EXPECT_EQ(ranOn.load(), first.thread_id());
  second.Stop();
  first.Stop();
  ::CloseHandle(done);
}

}  // namespace
}  // namespace nbase
