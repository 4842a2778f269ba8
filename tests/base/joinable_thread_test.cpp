// JoinableThread: the body runs on a thread of its own and is waited for;
// a start the system refuses reports false and never runs the body.
#include "base/joinable_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(JoinableThread, RunsTheBodyElsewhereAndWaitsForIt) {
  DWORD ranOn = 0;
  nbase::JoinableThread thread;
  EXPECT_FALSE(thread.Joinable());
  thread.Join();  // nothing started: nothing to wait for
  ASSERT_TRUE(thread.Start([&] {
    ::Sleep(50);
    ranOn = ::GetCurrentThreadId();
  }));
  EXPECT_TRUE(thread.Joinable());
  EXPECT_FALSE(thread.Start([] {})) << "one thread at a time";
  thread.Join();
  EXPECT_FALSE(thread.Joinable());
  EXPECT_NE(ranOn, 0u);
  EXPECT_NE(ranOn, ::GetCurrentThreadId());

  // Moved, a thread is still waited for, by its new owner.
  std::atomic<bool> done{false};
  {
    nbase::JoinableThread first;
    ASSERT_TRUE(first.Start([&] {
      ::Sleep(50);
      done = true;
    }));
    nbase::JoinableThread second = std::move(first);
    EXPECT_FALSE(first.Joinable());
    EXPECT_TRUE(second.Joinable());
  }
  EXPECT_TRUE(done);
}

TEST(JoinableThread, AStartTheSystemRefusesReportsFalse) {
  std::atomic<int> ran{0};
  nbase::FailThreadStartsForTest(1);
  {
    nbase::JoinableThread allowed, refused;
    EXPECT_TRUE(allowed.Start([&] { ++ran; }));
    EXPECT_FALSE(refused.Start([&] { ++ran; }));
    EXPECT_FALSE(refused.Joinable());
  }
  nbase::FailThreadStartsForTest(-1);
  EXPECT_EQ(ran, 1);
  nbase::JoinableThread again;
  EXPECT_TRUE(again.Start([&] { ++ran; }));
  again.Join();
  EXPECT_EQ(ran, 2);
}

}  // namespace
