// The installer window's rules without a window: scale bands and image
// names, the carousel and the progress texts, and the ticker driven without
// real sleeping.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "install/install_task.h"
#include "kit/dpi.h"
#include "profile/profile.h"
#include "ui/exe_page_wnd.h"
#include "ui/page_logic.h"
#include "ui/ticker.h"

namespace quill {
namespace {

TEST(ScaleBands, ImageNamesOfEveryBand) {
  static const struct {
    int scale;
    int band;
    const wchar_t* progress;
    const wchar_t* opening;
    const wchar_t* closing;
    const wchar_t* carousel[3];
  } kCases[] = {
      {100, 0, L"22.png", L"file='23.png' dest='168,4,180,16'", L"file='20.png' dest='168,4,180,16'",
       {L"1.png", L"2.png", L"3.png"}},
      {101, 25, L"2225.png", L"file='2325.png' dest='168,4,180,16'", L"file='2025.png' dest='168,4,180,16'",
       {L"125.png", L"225.png", L"325.png"}},
      {125, 25, L"2225.png", L"file='2325.png' dest='168,4,180,16'", L"file='2025.png' dest='168,4,180,16'",
       {L"125.png", L"225.png", L"325.png"}},
      {126, 50, L"2250.png", L"file='2350.png' dest='168,4,180,16'", L"file='2050.png' dest='168,4,180,16'",
       {L"150.png", L"250.png", L"350.png"}},
      {150, 50, L"2250.png", L"file='2350.png' dest='168,4,180,16'", L"file='2050.png' dest='168,4,180,16'",
       {L"150.png", L"250.png", L"350.png"}},
      {151, 75, L"2275.png", L"file='2375.png' dest='168,4,180,16'", L"file='2075.png' dest='168,4,180,16'",
       {L"175.png", L"275.png", L"375.png"}},
      {175, 75, L"2275.png", L"file='2375.png' dest='168,4,180,16'", L"file='2075.png' dest='168,4,180,16'",
       {L"175.png", L"275.png", L"375.png"}},
      {176, 0, L"22.png", L"file='23.png' dest='168,4,180,16'", L"file='20.png' dest='168,4,180,16'",
       {L"1.png", L"2.png", L"3.png"}},
      {200, 0, L"22.png", L"file='23.png' dest='168,4,180,16'", L"file='20.png' dest='168,4,180,16'",
       {L"1.png", L"2.png", L"3.png"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " %");
    EXPECT_EQ(ImageBand(c.scale), c.band);
    EXPECT_EQ(BandImageName(22, c.scale), c.progress);
    EXPECT_EQ(SettingsArrowImage(true, c.scale), c.opening);
    EXPECT_EQ(SettingsArrowImage(false, c.scale), c.closing);
    for (int page = 1; page <= 3; ++page) EXPECT_EQ(FeatureImageName(page, c.scale), c.carousel[page - 1]);
  }
}

TEST(Carousel, PagesTwoThreeOneEveryTwoSecondsWithTheirSentences) {
  const int kExpected[13] = {1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3, 0, 1};
  for (int n = 0; n <= 12; ++n) EXPECT_EQ(CarouselPageAt(n), kExpected[n]) << "second " << n;
  EXPECT_EQ(FeaturePageInfo(1).width, 201);
  EXPECT_EQ(FeaturePageInfo(1).height, 240);
  EXPECT_EQ(FeaturePageInfo(2).width, 208);
  EXPECT_EQ(FeaturePageInfo(3).height, 259);
  EXPECT_STREQ(FeaturePageInfo(1).sentence, L"Supports file recovery from the Recycle Bin or formatted hard drive.");
  EXPECT_STREQ(FeaturePageInfo(2).sentence,
               L"Support to recover photos, videos, audios, Word, Excel, PPT, ZIP or other files.");
  EXPECT_STREQ(FeaturePageInfo(3).sentence,
               L"Safety, fast scanning of the computer for recoverable files, one-click recovery.");
}

TEST(Carousel, SizesScaleWithMultiplyDivideRounding) {
  static const struct {
    bool adapting;
    int scale;
    int width, height;  // page 3: 203 x 259
  } kCases[] = {
      {true, 100, 203, 259}, {true, 150, 305, 389}, {true, 125, 254, 324}, {true, 200, 406, 518},
      {false, 150, 203, 259},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.adapting ? " adapting" : " not adapting"));
    ui::DpiManager::InitForTest(c.adapting, c.scale);
    EXPECT_EQ(ScaleLength(FeaturePageInfo(3).width), c.width);
    EXPECT_EQ(ScaleLength(FeaturePageInfo(3).height), c.height);
    EXPECT_EQ(GetDisplayScale(), c.adapting ? c.scale : 100);
  }
  ui::DpiManager::InitForTest(false, 100);
}

TEST(ProgressTexts, TimeLineAndPercents) {
  static const struct {
    int seconds;
    const wchar_t* text;
  } kTimes[] = {
      {1, L"Downloading (00m 01s left)"},   {9, L"Downloading (00m 09s left)"},
      {10, L"Downloading (00m 10s left)"},  {75, L"Downloading (01m 15s left)"},
      {600, L"Downloading (10m 00s left)"}, {6000, L"Downloading (100m 00s left)"},
  };
  for (const auto& c : kTimes) EXPECT_EQ(TimeLineText(c.seconds), c.text) << c.seconds << " s";

  static const struct {
    double percent;
    const wchar_t* text;
  } kDownload[] = {{2.0, L"2%"}, {25.0, L"25%"}, {49.4, L"49%"}, {50.0, L"50%"}, {99.4, L"99%"},
                   {100.0, L"100%"}, {130.0, L"100%"}};
  for (const auto& c : kDownload) EXPECT_EQ(DownloadPercentText(c.percent), c.text) << c.percent;

  static const struct {
    int percent;
    const wchar_t* text;
  } kWhole[] = {{50, L"50%"}, {94, L"94%"}, {97, L"97%"}, {100, L"100%"}, {250, L"100%"}};
  for (const auto& c : kWhole) EXPECT_EQ(WholePercentText(c.percent), c.text) << c.percent;
}

// ---- The ticker, with sleeps that only count -----------------------------------------

struct TickerRun {
  std::vector<std::pair<int, int>> features;  // (second, page)
  std::vector<std::wstring> times;
};

// Runs TickerLoop; `onSleep(n)` runs during the n-th one-second wait and may
// set the flags.
template <typename OnSleep>
TickerRun RunTicker(int scale, OnSleep onSleep) {
  auto context = std::make_shared<InstallContext>();
  TickerRun run;
  int sleeps = 0;
  TickerSink sink;
  sink.showFeature = [&](int page, int s) {
    EXPECT_EQ(s, scale);
    run.features.emplace_back(sleeps, page);
  };
  sink.showTime = [&](const std::wstring& text) { run.times.push_back(text); };
  sink.scale = [scale] { return scale; };
  sink.sleepOneSecond = [&] {
    ++sleeps;
    onSleep(sleeps, *context);
    if (sleeps > 1000) context->closeRequested = true;  // never hang the test
  };
  TickerLoop(context, sink);
  return run;
}

TEST(FailurePage, EachCauseGetsItsSentence) {
  static const struct {
    uint32_t error, status;  // what the HTTP component reported
    FailureKind kind;
    uint64_t spaceNeeded;
    const char* fullFolder;
    const wchar_t* id;
    const wchar_t* fill;
    const wchar_t* fill2;
  } kCases[] = {
      {12029, 0, FailureKind::kDownload, 0, "", L"fail_offline", L"", L""},      // refused
      {12007, 0, FailureKind::kDownload, 0, "", L"fail_offline", L"", L""},      // no such host
      {12030, 200, FailureKind::kDownload, 0, "", L"fail_offline", L"", L""},    // cut off mid-body
      {0, 404, FailureKind::kDownload, 0, "", L"fail_server", L"404", L""},
      {0, 500, FailureKind::kDownload, 0, "", L"fail_server", L"500", L""},
      {12152, 0, FailureKind::kDownload, 0, "", L"fail_server", L"0", L""},
      {12157, 0, FailureKind::kDownload, 0, "", L"fail_certificate", L"", L""},  // Wine's untrusted authority
      {12175, 0, FailureKind::kDownload, 0, "", L"fail_certificate", L"", L""},
      {12045, 0, FailureKind::kDownload, 0, "", L"fail_certificate", L"", L""},
      {5, 0, FailureKind::kDownload, 0, "", L"fail_download", L"", L""},         // a local error
      {0, 0, FailureKind::kDamaged, 0, "", L"fail_damaged", L"", L""},
      {0, 0, FailureKind::kNotWritable, 0, "", L"fail_write", L"", L""},
      {0, 0, FailureKind::kDiskFull, 206569472, "", L"fail_disk", L"197 MB", L""},
      {0, 0, FailureKind::kDiskFull, 3u << 30, "", L"fail_disk", L"3.0 GB", L""},
      {0, 407, FailureKind::kDownload, 0, "", L"fail_proxy_login", L"", L""},  // the proxy wants a login
      // The temporary folder ran out during the download.
      {112, 200, FailureKind::kDiskFull, 3u << 20, "C:\\users\\q\\Temp\\", L"fail_disk_download", L"3.0 MB",
       L"C:\\users\\q\\Temp\\"},
      {0, 0, FailureKind::kNotSigned, 0, "", L"fail_publisher", L"Brindlewick PTE.LTD", L""},  // the sentence adds the stop
      {0, 0, FailureKind::kLinkInTheWay, 0, "", L"fail_link", L"", L""},
  };
  for (const auto& c : kCases) {
    InstallFailure failure;
    failure.kind = c.kind;
    failure.download = ClassifyDownload(c.error, c.status);
    failure.httpStatus = c.status;
    failure.spaceNeeded = c.spaceNeeded;
    failure.fullFolder = c.fullFolder;
    FailureText text = FailureSentence(failure);
    EXPECT_STREQ(text.id, c.id) << c.error << " / " << c.status;
    EXPECT_EQ(text.fill, c.fill) << c.error << " / " << c.status;
    EXPECT_EQ(text.fill2, c.fill2) << c.error << " / " << c.status;
  }
}

TEST(FailurePage, EntryFailuresAndWhichExplainsMost) {
  static const struct {
    EntryProblem problem;
    uint32_t error;
    FailureKind kind;
  } kEntries[] = {
      {EntryProblem::kWrite, 112, FailureKind::kDiskFull},   {EntryProblem::kWrite, 39, FailureKind::kDiskFull},
      {EntryProblem::kWrite, 1295, FailureKind::kDiskFull},  {EntryProblem::kWrite, 5, FailureKind::kNotWritable},
      {EntryProblem::kWrite, 19, FailureKind::kNotWritable}, {EntryProblem::kWrite, 32, FailureKind::kNotWritable},
      {EntryProblem::kWrite, 206, FailureKind::kNotWritable}, {EntryProblem::kData, 0, FailureKind::kDamaged},
      {EntryProblem::kUnsupported, 0, FailureKind::kDamaged}, {EntryProblem::kNone, 0, FailureKind::kNone},
  };
  for (const auto& c : kEntries)
    EXPECT_EQ(ClassifyEntryFailure(c.problem, c.error), c.kind) << static_cast<int>(c.problem) << " " << c.error;

  EXPECT_EQ(MoreTelling(FailureKind::kDamaged, FailureKind::kDiskFull), FailureKind::kDiskFull);
  EXPECT_EQ(MoreTelling(FailureKind::kDiskFull, FailureKind::kNotWritable), FailureKind::kDiskFull);
  EXPECT_EQ(MoreTelling(FailureKind::kNotWritable, FailureKind::kDamaged), FailureKind::kNotWritable);
  EXPECT_EQ(MoreTelling(FailureKind::kNone, FailureKind::kDamaged), FailureKind::kDamaged);

  static const struct {
    uint64_t bytes;
    const char* text;
  } kSizes[] = {{0, "0 bytes"},        {1023, "1023 bytes"}, {1024, "1.0 KB"}, {1025, "1.1 KB"},
                {10 * 1024, "10 KB"}, {1536u << 20, "1.5 GB"}, {(200u << 20) + 1, "201 MB"}};
  for (const auto& c : kSizes) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(Ticker, CountsUpAndTurnsTheCarouselUntilTheCloseRequest) {
  TickerRun run = RunTicker(150, [](int n, InstallContext& c) {
    if (n == 8) c.closeRequested = true;
  });
  // Nothing at all for the second during which the close request came.
  std::vector<std::pair<int, int>> pages = {{2, 2}, {4, 3}, {6, 1}};
  EXPECT_EQ(run.features, pages);
  ASSERT_EQ(run.times.size(), 7u);
  EXPECT_EQ(run.times.front(), L"Downloading (00m 01s left)");
  EXPECT_EQ(run.times.back(), L"Downloading (00m 07s left)");
}

TEST(Ticker, StopsWhenTheInstallEndsKeepingTheLastCarouselChange) {
  // The end comes during the fourth second: its carousel change is still
  // posted, its time line is not.
  TickerRun run = RunTicker(100, [](int n, InstallContext& c) {
    if (n == 4) c.installDone = true;
  });
  std::vector<std::pair<int, int>> pages = {{2, 2}, {4, 3}};
  EXPECT_EQ(run.features, pages);
  EXPECT_EQ(run.times.size(), 3u);
}

TEST(Ticker, DoesNotStartAfterTheCloseRequest) {
  auto context = std::make_shared<InstallContext>();
  context->closeRequested = true;
  int calls = 0;
  TickerSink sink;
  sink.showFeature = [&](int, int) { ++calls; };
  sink.showTime = [&](const std::wstring&) { ++calls; };
  sink.sleepOneSecond = [&] { ++calls; };
  TickerLoop(context, sink);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quill
