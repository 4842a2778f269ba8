// The toolkit's picture cache and its picture thread: pictures decoded once
// (looked up in the skin folder, then the theme folder), large ones given
// back when nothing shows them, scaled copies kept for the most recent few
// dozen sizes, and the thread that decodes ahead and runs other first-frame
// work. Fonts are in kit/fonts.cpp, the resampling in kit/resample.cpp.
#include "kit/resources.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "base/processors.h"
#include "kit/global_manager.h"
#include "kit/image_loader.h"
#include "kit/resample.h"

namespace ui {
namespace {

struct State {
  std::map<std::wstring, std::unique_ptr<Gdiplus::Bitmap>> images;
  struct Scaled {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    unsigned long long lastUse = 0;
  };
  // By source picture, part and size.
  std::map<std::tuple<Gdiplus::Bitmap*, int, int, int, int, int, int>, Scaled> scaledImages;
  unsigned long long scaledUses = 0;
  std::map<std::wstring, bool> reportedImages;
  std::set<std::wstring> unreadableImages;
  ImageLoader loader;
};

State& S() {
  static State state;
  return state;
}

// Pictures worth giving back when nothing shows them: page backgrounds and
// the progress page's feature pictures (128 KB and more). Buttons and icons
// are kept; decoding them again would cost more than they hold.
bool IsLarge(Gdiplus::Bitmap& bitmap) { return bitmap.GetWidth() * bitmap.GetHeight() >= 32 * 1024; }

// The file GetImage reads for `file`: in the skin folder first, then in the
// theme folder. Empty when neither has it.
std::wstring FindImage(const std::wstring& file, const std::wstring& skinFolder) {
  State& s = S();
  for (const std::wstring& folder : {skinFolder, GlobalManager::GetThemeDir()}) {
    if (folder.empty()) continue;
    std::wstring path = folder + file;
    if (s.images.count(path)) return path;
    if (s.unreadableImages.count(path) || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    return path;
  }
  return std::wstring();
}

}  // namespace

Gdiplus::Bitmap* GetImage(const std::wstring& file, const std::wstring& skinFolder) {
  State& s = S();
  if (file.empty() || !GlobalManager::IsStarted()) return nullptr;
  // A file that cannot be decoded is passed over for the next folder.
  for (std::wstring path; !(path = FindImage(file, skinFolder)).empty();) {
    auto it = s.images.find(path);
    if (it != s.images.end()) return it->second.get();
    // Decoded once into a premultiplied copy: drawing is faster and the file
    // is not kept open.
    std::unique_ptr<Gdiplus::Bitmap> bitmap = s.loader.Take(path);
    if (!bitmap) {
      s.unreadableImages.insert(path);  // tried once, not at every paint
      continue;
    }
    Gdiplus::Bitmap* result = bitmap.get();
    s.images[path] = std::move(bitmap);
    return result;
  }
  if (!s.reportedImages[skinFolder + L"|" + file]) {
    s.reportedImages[skinFolder + L"|" + file] = true;
    GlobalManager::Report(L"image not found: " + file);
  }
  return nullptr;
}

Gdiplus::Bitmap* GetScaledImage(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, int width, int height) {
  constexpr size_t kKeptCopies = 32;
  State& s = S();
  if (!source || width <= 0 || height <= 0) return nullptr;
  auto key = std::make_tuple(source, part.X, part.Y, part.Width, part.Height, width, height);
  auto it = s.scaledImages.find(key);
  if (it == s.scaledImages.end()) {
    std::unique_ptr<Gdiplus::Bitmap> scaled = ResampleImage(source, part, width, height);
    if (!scaled) return nullptr;
    if (s.scaledImages.size() >= kKeptCopies) {
      auto oldest = s.scaledImages.begin();
      for (auto e = s.scaledImages.begin(); e != s.scaledImages.end(); ++e) {
        if (e->second.lastUse < oldest->second.lastUse) oldest = e;
      }
      s.scaledImages.erase(oldest);
    }
    it = s.scaledImages.emplace(key, State::Scaled{std::move(scaled), 0}).first;
  }
  it->second.lastUse = ++s.scaledUses;
  return it->second.bitmap.get();
}

bool HoldsLargeImage(const std::wstring& file, const std::wstring& skinFolder) {
  State& s = S();
  for (const std::wstring& folder : {skinFolder, GlobalManager::GetThemeDir()}) {
    auto it = folder.empty() || file.empty() ? s.images.end() : s.images.find(folder + file);
    if (it != s.images.end()) return IsLarge(*it->second);
  }
  return false;
}

size_t ReleaseImagesExcept(const std::vector<std::wstring>& files, const std::wstring& skinFolder) {
  State& s = S();
  if (!GlobalManager::IsStarted()) return 0;
  size_t released = 0;
  std::set<std::wstring> kept;
  for (const std::wstring& file : files) {
    if (!file.empty()) kept.insert(FindImage(file, skinFolder));
  }
  for (auto it = s.images.begin(); it != s.images.end();) {
    Gdiplus::Bitmap* bitmap = it->second.get();
    if (kept.count(it->first) || !IsLarge(*bitmap)) {
      ++it;
      continue;
    }
    // Scaled copies are keyed by the source's address, which a later picture may reuse.
    for (auto scaled = s.scaledImages.begin(); scaled != s.scaledImages.end();) {
      scaled = std::get<0>(scaled->first) == bitmap ? s.scaledImages.erase(scaled) : std::next(scaled);
    }
    it = s.images.erase(it);
    ++released;
  }
  return released;
}

void PrefetchImages(const std::vector<std::wstring>& files, const std::wstring& skinFolder) {
  State& s = S();
  if (!GlobalManager::IsStarted()) return;
  std::vector<std::wstring> paths;
  for (const std::wstring& file : files) {
    if (file.empty()) continue;
    std::wstring path = FindImage(file, skinFolder);
    if (!path.empty() && !s.images.count(path) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
  s.loader.Prefetch(paths);
}

bool RunAhead(std::function<void()> task) {
  State& s = S();
  if (!GlobalManager::IsStarted() || nbase::UsableProcessorCount() < nbase::kProcessorsForWorkAhead) return false;
  return s.loader.RunAhead(std::move(task));
}

void WaitForWorkAhead() { S().loader.WaitForTasksAhead(); }

void StartPictureThread() { S().loader.Start(); }

void StopPictureThread() { S().loader.Stop(); }

void FreeResources() {
  State& s = S();
  FreeFonts();
  s.scaledImages.clear();
  s.images.clear();
  s.reportedImages.clear();
  s.unreadableImages.clear();
}

}  // namespace ui
