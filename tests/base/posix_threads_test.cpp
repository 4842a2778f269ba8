// The run-time's POSIX thread calls as the shipped files link them
// (base/posix_threads.cpp, base/posix_thread_start.cpp), exercised through
// the C++ library that calls them.
#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Exercises mutexes, condition variables, timed waits, one-time initialisation, thread-specific
// keys, clocks and detached threads, mostly through the standard C++ classes and in places by
// direct pthread calls. Most tests start threads, let them work on shared counters and compare the
// totals after joining them; the join is what makes plain variables readable afterwards. The
// detached threads cannot be joined, so there a count under a lock takes its place.
TEST(PosixThreads, MutexesExcludeEachOther) {
  static std::mutex plain;  // Statically initialised: made on first lock.
  std::recursive_mutex recursive;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        std::lock_guard<std::mutex> hold(plain);
        std::lock_guard<std::recursive_mutex> outer(recursive);
        // The same thread locks the recursive mutex a second time while holding it; an ordinary
        // mutex would deadlock here.
        std::lock_guard<std::recursive_mutex> inner(recursive);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The counter is a plain long, so two threads inside the lock at once could lose an increment
  // and leave it below 80000.
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(PosixThreads, ConditionHandsEveryItemOver) {
  // One producer, three consumers, signals and broadcasts: no item is lost
  // and no consumer is left waiting.
  std::mutex lock;
  std::condition_variable changed;
  int queued = 0, taken = 0;
  bool done = false;
  std::vector<std::thread> consumers;
  for (int i = 0; i < 3; ++i) {
    consumers.emplace_back([&] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        changed.wait(hold, [&] { return queued > 0 || done; });
        // Leaving depends on the queue being empty, not on done: if done is set with three items
        // queued, those three are still taken first.
        if (queued == 0) return;
        --queued;
        ++taken;
      }
    });
  }
  for (int n = 0; n < 5000; ++n) {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++queued;
    }
    // Broadcasts go out for n = 0, 7, 14 and so on, 715 of the 5000 items; the others wake a
    // single consumer.
    if (n % 7 == 0) {
      changed.notify_all();
    } else {
      changed.notify_one();
    }
  }
  {
    // Setting done under the lock keeps it from slipping in between a consumer's check and its
    // sleep, where the final broadcast would be missed.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  changed.notify_all();
  for (std::thread& consumer : consumers) consumer.join();
  EXPECT_EQ(taken, 5000);
  EXPECT_EQ(queued, 0);
}

TEST(PosixThreads, TimedWaitsEndAtTheirDeadline) {
  std::mutex lock;
  std::condition_variable never;
  static constexpr struct {
    int milliseconds;
  } kCases[] = {{0}, {1}, {30}, {120}};
  // Nobody notifies this condition, so the deadline has to end the wait. With 0 ms it has already
  // passed when the wait begins.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.milliseconds);
    std::unique_lock<std::mutex> hold(lock);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.milliseconds);
    EXPECT_EQ(never.wait_until(hold, until), std::cv_status::timeout);
    EXPECT_GE(std::chrono::steady_clock::now(), until);
    // A wait that times out must take the mutex again before it returns, just as a signalled one
    // does.
    EXPECT_TRUE(hold.owns_lock());
  }
}

TEST(PosixThreads, SignalEndsATimedWait) {
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> hold(lock);
    ready = true;
    changed.notify_one();
  });
  std::unique_lock<std::mutex> hold(lock);
  // The predicate covers a waker that finishes before this wait starts: ready is then already true
  // and no signal is needed. The five minutes are only a ceiling for a lost signal, which would
  // make this false.
  EXPECT_TRUE(changed.wait_for(hold, std::chrono::minutes(5), [&] { return ready; }));
  hold.unlock();
  waker.join();
}

TEST(PosixThreads, OnceRunsOnceForAllThreads) {
  static std::once_flag flag;
  static std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      std::call_once(flag, [] {
        // The pause keeps the first call unfinished while other threads arrive, so they have to
        // wait for it rather than run it again or pass by.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++runs;
      });
      static int made = ++runs;  // A thread-safe static: also once.
      (void)made;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // One increment comes from call_once and one from the static, however many of the eight threads
  // compete.
  EXPECT_EQ(runs.load(), 2);
}

// Counted by both the key destructor and Tracked, so the test resets it before each part that
// counts afresh.
std::atomic<int> destroyed{0};
void* destroyedValue = nullptr;

void CountDestruction(void* value) {
  destroyedValue = value;
  ++destroyed;
}

struct Tracked {
  ~Tracked() { ++destroyed; }
};

TEST(PosixThreads, KeyDestructorsRunAtThreadExit) {
  pthread_key_t key;
  ASSERT_EQ(pthread_key_create(&key, CountDestruction), 0);
  static int value;
  destroyed = 0;
  std::thread([&] {
    // A key has a separate value in each thread, and a new thread starts with null.
    EXPECT_EQ(pthread_getspecific(key), nullptr);
    ASSERT_EQ(pthread_setspecific(key, &value), 0);
    EXPECT_EQ(pthread_getspecific(key), &value);
  }).join();
  // The destructor runs as part of the thread's exit, so the count must be complete once join
  // returns.
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(destroyedValue, &value);

  // A thread that set nothing calls no destructor; thread_local objects are
  // destroyed at their thread's exit as well.
  destroyed = 0;
  std::thread([] {}).join();
  EXPECT_EQ(destroyed.load(), 0);
  std::thread([] {
    static thread_local Tracked tracked;
    (void)&tracked;
  }).join();
  // This thread never set the key, so the single count comes from Tracked alone.
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(pthread_key_delete(key), 0);
}

TEST(PosixThreads, KeysKeepTheLastError) {
  pthread_key_t key;
  ASSERT_EQ(pthread_key_create(&key, nullptr), 0);
  // TlsGetValue clears the last error when it succeeds, so key calls built on it have to put the
  // caller's value back. A nonzero error set beforehand makes a lost one visible.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(pthread_setspecific(key, &key), 0);
  EXPECT_EQ(pthread_getspecific(key), &key);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(pthread_key_delete(key), 0);
}

TEST(PosixThreads, ClocksAndSleeping) {
  // The system clock is the calendar's; the steady one never goes back.
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // The two clocks are read one after the other and in whole seconds, so a small difference is
  // allowed.
  EXPECT_LE(std::llabs(static_cast<long long>(now - std::time(nullptr))), 2);
  auto before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));
  // Nanoseconds may go up to 999999999; one more makes the time invalid, and nanosleep must refuse
  // it instead of sleeping a second.
  timespec bad{0, 1000000000L};
  EXPECT_EQ(nanosleep(&bad, nullptr), -1);
  EXPECT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID + 40, &bad), -1);
  EXPECT_GE(std::thread::hardware_concurrency(), 1u);
}

TEST(PosixThreads, DetachedThreadsRunToTheirEnd) {
  // Static: the last thread may still be leaving the lock as the test ends.
  static std::mutex lock;
  static std::condition_variable changed;
  static int finished = 0;
  for (int i = 0; i < 4; ++i) {
    std::thread([] {
      std::lock_guard<std::mutex> hold(lock);
      ++finished;
      changed.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> hold(lock);
  // The count is checked under the lock, so it does not matter whether the threads finish before
  // or during the wait.
  EXPECT_TRUE(changed.wait_for(hold, std::chrono::minutes(5), [&] { return finished == 4; }));
}

}  // namespace
