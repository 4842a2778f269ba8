#include "ui/ticker.h"

#include "base/thread_stack.h"
#include "install/install_task.h"
#include "ui/page_logic.h"

namespace quill {

void TickerLoop(std::shared_ptr<const InstallContext> flags, const TickerSink& sink) {
  nbase::ReleaseUnusedStack();
  int n = 0;
  while (!flags->closeRequested.load()) {
    ++n;
    sink.sleepOneSecond();
    if (flags->closeRequested.load()) return;
    int scale = sink.scale ? sink.scale() : 100;
    if (int page = CarouselPageAt(n)) sink.showFeature(page, scale);
    std::wstring text = TimeLineText(n);
    if (flags->installDone.load()) return;
    sink.showTime(text);
    if (flags->installDone.load()) return;
  }
}

}  // namespace quill
