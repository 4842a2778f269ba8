// ReleaseUnusedStack on threads: what the calling frames hold survives, and
// the stack below them is whole again for the thread's later calls.
#include "base/thread_stack.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Fills `size` bytes of its own frame and checks them back: the pages the
// release handed back serve again as ordinary stack.
__attribute__((noinline)) bool DeepFrameWorks(size_t size) {
  volatile unsigned char* block = static_cast<volatile unsigned char*>(__builtin_alloca(size));
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
  for (size_t i = 0; i < size; ++i)
    if (block[i] != static_cast<unsigned char>(i * 7)) return false;
  return true;
}

struct Probe {
  size_t deepBytes;
  bool heldSurvived = false;
  bool deepWorked = false;
};

__attribute__((noinline)) void ReleaseFromInside() { nbase::ReleaseUnusedStack(); }

DWORD WINAPI Body(void* parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  // A frame above the release holds data it must keep.
  volatile unsigned char held[8192];
  for (size_t i = 0; i < sizeof held; ++i) held[i] = static_cast<unsigned char>(i ^ 0x5a);
  ReleaseFromInside();
  bool same = true;
  for (size_t i = 0; i < sizeof held; ++i) same &= held[i] == static_cast<unsigned char>(i ^ 0x5a);
  probe->heldSurvived = same;
  probe->deepWorked = DeepFrameWorks(probe->deepBytes);
  // Twice on one thread, deeper in its frames, changes nothing either.
  ReleaseFromInside();
  probe->deepWorked &= DeepFrameWorks(probe->deepBytes);
  return 0;
}

TEST(ThreadStack, CallersKeepTheirFramesAndTheStackServesAgain) {
  static constexpr struct {
    SIZE_T reserve;  // asked of CreateThread; 0: the program's own size
    size_t deepBytes;
  } kCases[] = {{0, 512 * 1024}, {256 * 1024, 128 * 1024}, {4 * 1024 * 1024, 2 * 1024 * 1024}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "reserve " << c.reserve << ", deep " << c.deepBytes);
    Probe probe{c.deepBytes};
    HANDLE thread = ::CreateThread(nullptr, c.reserve, &Body, &probe, c.reserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0,
                                   nullptr);
    ASSERT_TRUE(thread);
    ASSERT_EQ(::WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(probe.heldSurvived);
    EXPECT_TRUE(probe.deepWorked);
  }
}

TEST(ThreadStack, TheMainThreadToo) {
  Probe probe{256 * 1024};
  Body(&probe);
  EXPECT_TRUE(probe.heldSurvived);
  EXPECT_TRUE(probe.deepWorked);
}

}  // namespace
