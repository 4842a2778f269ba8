#include "ui/page_logic.h"

#include "base/number_text.h"
#include "base/string_util.h"
#include "profile/profile.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr FeaturePage kFeaturePages[3] = {
    {201, 240, L"Supports file recovery from the Recycle Bin or formatted hard drive."},
    {208, 240, L"Support to recover photos, videos, audios, Word, Excel, PPT, ZIP or other files."},
    {203, 259, L"Safety, fast scanning of the computer for recoverable files, one-click recovery."},
};

std::wstring TwoDigits(int value) { return (value < 10 ? L"0" : L"") + nbase::WideDecimalText(value); }

}  // namespace

int ImageBand(int scalePercent) {
  if (scalePercent <= 100 || scalePercent > 175) return 0;
  if (scalePercent <= 125) return 25;
  if (scalePercent <= 150) return 50;
  return 75;
}

std::wstring BandImageName(int number, int scalePercent) {
  int band = ImageBand(scalePercent);
  return nbase::WideDecimalText(number) + (band ? nbase::WideDecimalText(band) : std::wstring()) + L".png";
}

std::wstring SettingsArrowImage(bool rowOpen, int scalePercent) {
  return L"file='" + BandImageName(rowOpen ? 23 : 20, scalePercent) + L"' dest='168,4,180,16'";
}

int CarouselPageAt(int seconds) {
  switch (seconds % 6) {
    case 0: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
  }
}

const FeaturePage& FeaturePageInfo(int page) {
  if (page < 1 || page > 3) page = 1;
  return kFeaturePages[page - 1];
}

std::wstring FeatureImageName(int page, int scalePercent) {
  if (page < 1 || page > 3) page = 1;
  return BandImageName(page, scalePercent);
}

std::wstring TimeLineText(int seconds) {
  return L"Downloading (" + TwoDigits(seconds / 60) + L"m " + TwoDigits(seconds % 60) + L"s left)";
}

std::wstring DownloadPercentText(double percent) {
  if (percent >= 100) return L"100%";
  char buffer[64];
  nbase::FormatInto(buffer, sizeof buffer, "%.0f%%", percent);
  return nbase::AsciiToWide(buffer);
}

std::wstring WholePercentText(int percent) {
  if (percent >= 100) return L"100%";
  return nbase::WideDecimalText(percent) + L"%";
}

FailureText FailureSentence(const InstallFailure& failure) {
  switch (failure.kind) {
    case FailureKind::kDownload:
      switch (failure.download) {
        case DownloadProblem::kNoConnection: return {L"fail_offline", {}};
        case DownloadProblem::kServerError: return {L"fail_server", nbase::WideDecimalText(failure.httpStatus)};
        case DownloadProblem::kCertificate: return {L"fail_certificate", {}};
        case DownloadProblem::kProxyLogin: return {L"fail_proxy_login", {}};
        case DownloadProblem::kUnknown: break;
      }
      return {L"fail_download", {}};
    case FailureKind::kDamaged:
      return {L"fail_damaged", {}};
    case FailureKind::kDiskFull: {
      std::string size = SizeText(failure.spaceNeeded);
      if (!failure.fullFolder.empty()) {
        return {L"fail_disk_download", std::wstring(size.begin(), size.end()), Utf8ToWide(failure.fullFolder)};
      }
      return {L"fail_disk", std::wstring(size.begin(), size.end())};
    }
    case FailureKind::kNotWritable:
      return {L"fail_write", {}};
    case FailureKind::kLinkInTheWay:
      return {L"fail_link", {}};
    case FailureKind::kNotSigned: {
      // The sentence ends with its own full stop; a name that ends with
      // one ("PTE.LTD.") does not get a second.
      std::string publisher = kPublisher;  // ASCII
      if (!publisher.empty() && publisher.back() == '.') publisher.pop_back();
      return {L"fail_publisher", std::wstring(publisher.begin(), publisher.end())};
    }
    case FailureKind::kNone:
      break;
  }
  return {L"fail_download", {}};
}

}  // namespace quill
