// The one-second ticker of an installation: the elapsed-time line and the
// feature carousel. It runs on a detached thread of its own and reads only
// flags it shares with the window (they outlive the window), never the
// window itself.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quill {

struct InstallContext;

struct TickerSink {
  // Posts a carousel change (page 1-3, display scale) to the UI thread.
  std::function<void(int page, int scale)> showFeature;
  // Posts the time line text to the UI thread.
  std::function<void(const std::wstring& text)> showTime;
  // Reads the display scale.
  std::function<int()> scale;
  // Waits one second (tests replace it to run without sleeping).
  std::function<void()> sleepOneSecond;
};

// Runs until the context's closeRequested or installDone is set, checking
// them after each one-second wait.
void TickerLoop(std::shared_ptr<const InstallContext> flags, const TickerSink& sink);

}  // namespace quill
