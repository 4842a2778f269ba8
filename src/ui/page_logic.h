// The installer window's pure rules: scale bands and image names, the
// carousel and the progress texts.
// No Windows headers, so these build natively and are tested as tables.
#pragma once

#include <string>

#include "install/install_outcome.h"

namespace quill {

// Image bands of the display scale: 25 for 101-125 %, 50 for 126-150 %, 75
// for 151-175 %, and 0 (the skin's own images) at 100 % or less and above
// 175 %.
int ImageBand(int scalePercent);
// "<number><band>.png" for a band, "<number>.png" for band 0.
std::wstring BandImageName(int number, int scalePercent);

// The folder-row button's image: the opening (23) or closing (20) arrow for
// the scale, at its fixed place inside the button.
std::wstring SettingsArrowImage(bool rowOpen, int scalePercent);

// Carousel: the page (1-3) shown after `seconds` of the install, or 0 when
// that second changes nothing.
int CarouselPageAt(int seconds);
struct FeaturePage {
  int width;   // 100 % units
  int height;
  const wchar_t* sentence;
};
const FeaturePage& FeaturePageInfo(int page);  // page 1-3
std::wstring FeatureImageName(int page, int scalePercent);

// "Downloading (MMm SSs left)" counting up from the install start.
std::wstring TimeLineText(int seconds);

// The failure page's sentence: the id of its text in the language file and
// what goes in for its "{0}" and "{1}" (empty when it has none).
struct FailureText {
  const wchar_t* id;
  std::wstring fill;
  std::wstring fill2 = {};
};
FailureText FailureSentence(const InstallFailure& failure);

// Percent texts of the progress page: "100%" at 100 or more.
std::wstring DownloadPercentText(double percent);
std::wstring WholePercentText(int percent);

}  // namespace quill
