// Needs a display: the user-interface loop inside a message box.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/framework_thread.h"
#include "base/thread_manager.h"

namespace nbase {
namespace {

constexpr int kUiId = 40;

class UiThread : public FrameworkThread {
 public:
  explicit UiThread(std::function<void()> body) : FrameworkThread("test ui"), body_(std::move(body)) {}

 protected:
  void Init() override {
    ThreadManager::RegisterThread(kUiId);
    body_();
  }
  void Cleanup() override { ThreadManager::UnregisterThread(); }

 private:
  std::function<void()> body_;
};

TEST(MessageLoop, UiLoopRunsTasksInsideAModalLoop) {
  // A modal loop (here: a message box) must not block posted tasks: the
  // task closes the box it is running inside.
  std::vector<std::string> log;
  UiThread ui([&] {
    ThreadManager::PostTask(kUiId, [&] {
      log.push_back("box opens");
      ThreadManager::PostDelayedTask(kUiId, [&] {
        log.push_back("task inside the box");
        HWND box = ::FindWindowW(nullptr, L"modal loop test");
        if (box) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        else log.push_back("no box");
      }, 200);
      ::MessageBoxW(nullptr, L"posted tasks keep running", L"modal loop test", MB_OK);
      log.push_back("box closed");
      ThreadManager::PostQuit(kUiId);
    });
  });
  ui.RunOnCurrentThreadWithLoop(MessageLoopKind::kUi);
  std::vector<std::string> expected = {"box opens", "task inside the box", "box closed"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(ThreadManager::CurrentThread(), -1);
}

}  // namespace
}  // namespace nbase
