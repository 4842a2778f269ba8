#include "kit/image_loader.h"

#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "base/com.h"
#include "base/file_util.h"
#include "base/thread_stack.h"
#include "kit/png_reader.h"

namespace ui {
namespace {

// How long the thread waits for a next file before it ends. Under Wine a
// live thread holds about 1 MB and the codecs more; a window's pictures
// come in bursts (its first frame, its set-up), each a few milliseconds
// after the last. Longer, the thread was still alive at a user's first
// clicks, when the installer starts its own threads.
constexpr auto kLinger = std::chrono::milliseconds(300);

// The platform codecs, started on the decoding thread for the first file
// the toolkit's own reader leaves to them.
class PlatformCodecs {
 public:
  explicit PlatformCodecs(DWORD apartment) : apartment_(apartment) {}
  IWICImagingFactory* Factory() {
    if (!started_) {
      started_ = true;
      com_ = std::make_unique<nbase::ScopedComInit>(apartment_);
      ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                         factory_.PutVoid());
    }
    return factory_.Get();
  }

 private:
  DWORD apartment_;
  bool started_ = false;
  std::unique_ptr<nbase::ScopedComInit> com_;
  nbase::ComPtr<IWICImagingFactory> factory_;  // released before COM ends
};

// A bitmap of GDI+'s own memory, or null when there is none: GDI+'s
// allocator answers null where a new-expression would construct at null,
// and a picture too large for the memory left counts as one that cannot be
// decoded (the caller also checks the bitmap's status, which tells whether
// its pixels could be had).
std::unique_ptr<Gdiplus::Bitmap> NewBitmap(INT width, INT height, Gdiplus::PixelFormat format) {
  void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::Bitmap));
  if (!memory) return nullptr;
  return std::unique_ptr<Gdiplus::Bitmap>(::new (memory) Gdiplus::Bitmap(width, height, format));
}

std::unique_ptr<Gdiplus::Bitmap> DecodeWithOwnReader(const std::wstring& path) {
  constexpr uint64_t kMaxBytes = 64 << 20;  // far beyond any picture of a skin
  std::string bytes;
  PngReader png;
  if (!nbase::ReadWholeFile(path, &bytes, kMaxBytes) || !png.Open(bytes)) return nullptr;
  // An opaque picture (a page's background) keeps three bytes a pixel: a
  // quarter less memory, at the moment a page change holds two of them.
  const bool opaque = png.Opaque();
  const Gdiplus::PixelFormat format = opaque ? PixelFormat24bppRGB : PixelFormat32bppPARGB;
  std::unique_ptr<Gdiplus::Bitmap> bitmap = NewBitmap(png.width(), png.height(), format);
  Gdiplus::BitmapData data;
  Gdiplus::Rect rect(0, 0, png.width(), png.height());
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok ||
      bitmap->LockBits(&rect, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok) {
    return nullptr;
  }
  auto* rows = static_cast<uint8_t*>(data.Scan0);
  bool decoded = opaque ? png.DecodeOpaque(rows, data.Stride) : png.Decode(rows, data.Stride);
  bitmap->UnlockBits(&data);
  return decoded ? std::move(bitmap) : nullptr;
}

// Decodes a picture into a premultiplied 32-bit bitmap through WIC, the
// platform codec GDI+ uses too; GDI+'s own loader also reads every metadata
// block of the file, which costs several times the decoding itself.
std::unique_ptr<Gdiplus::Bitmap> DecodeWithWic(IWICImagingFactory* factory, const std::wstring& path) {
  if (!factory) return nullptr;
  nbase::ComPtr<IWICBitmapDecoder> decoder;
  nbase::ComPtr<IWICBitmapFrameDecode> frame;
  nbase::ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(factory->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height))) {
    return nullptr;
  }
  constexpr UINT kMaxSide = 16384;  // a damaged or hostile file must not take the memory
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap =
      NewBitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppPARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok ||
      bitmap->LockBits(&rect, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
    return nullptr;
  }
  HRESULT copied = converter->CopyPixels(nullptr, static_cast<UINT>(data.Stride),
                                         static_cast<UINT>(data.Stride) * height, static_cast<BYTE*>(data.Scan0));
  bitmap->UnlockBits(&data);
  return SUCCEEDED(copied) ? std::move(bitmap) : nullptr;
}

// GDI+'s loader, for the formats and systems WIC does not serve.
std::unique_ptr<Gdiplus::Bitmap> DecodeWithGdiplus(const std::wstring& path) {
  Gdiplus::Bitmap loaded(path.c_str());
  if (loaded.GetLastStatus() != Gdiplus::Ok) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> copy = NewBitmap(static_cast<INT>(loaded.GetWidth()),
                                                     static_cast<INT>(loaded.GetHeight()), PixelFormat32bppPARGB);
  if (!copy || copy->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Graphics g(copy.get());
  g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  g.DrawImage(&loaded, 0, 0, static_cast<INT>(loaded.GetWidth()), static_cast<INT>(loaded.GetHeight()));
  return copy;
}

// The toolkit's reader first (a skin's pictures are 8-bit PNG files), then
// WIC, then GDI+'s loader.
std::unique_ptr<Gdiplus::Bitmap> Decode(PlatformCodecs* codecs, const std::wstring& path) {
  if (std::unique_ptr<Gdiplus::Bitmap> bitmap = DecodeWithOwnReader(path)) return bitmap;
  if (std::unique_ptr<Gdiplus::Bitmap> bitmap = DecodeWithWic(codecs->Factory(), path)) return bitmap;
  return DecodeWithGdiplus(path);
}

}  // namespace

void ImageLoader::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  started_ = true;
  stopping_ = false;
}

void ImageLoader::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    started_ = false;
    stopping_ = true;
    waiting_.clear();
    ahead_.clear();
  }
  changed_.notify_all();
  // An idle thread may have ended already; it is joined all the same.
  thread_.Join();
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  done_.clear();
}

bool ImageLoader::HasThread() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

bool ImageLoader::EnsureThread() {
  if (running_) return true;
  if (!started_) return false;
  // A thread that ended when idle decided so under the lock and takes it no
  // more: joining it here cannot wait on us.
  thread_.Join();
  // Without a thread, pictures are decoded on the caller as they are asked for.
  running_ = thread_.Start([this] { Run(); });
  return running_;
}

bool ImageLoader::RunAhead(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_ || !EnsureThread()) return false;
    ahead_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

void ImageLoader::WaitForTasksAhead() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return (ahead_.empty() && !taskBusy_) || !running_; });
}

bool ImageLoader::Known(const std::wstring& path) const {
  return busy_ == path || done_.count(path) || std::find(waiting_.begin(), waiting_.end(), path) != waiting_.end();
}

void ImageLoader::Prefetch(const std::vector<std::wstring>& paths) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    waiting_.clear();
    for (const std::wstring& path : paths) {
      if (!Known(path)) waiting_.push_back(path);
    }
    if (!waiting_.empty() && !EnsureThread()) waiting_.clear();
  }
  changed_.notify_all();
}

std::unique_ptr<Gdiplus::Bitmap> ImageLoader::Take(const std::wstring& path) {
  std::unique_lock<std::mutex> hold(lock_);
  // Without a live thread the picture is decoded here (see the header).
  if (!done_.count(path) && busy_ != path && !running_) {
    hold.unlock();
    PlatformCodecs codecs(COINIT_APARTMENTTHREADED);
    return Decode(&codecs, path);
  }
  if (!Known(path)) {
    waiting_.push_front(path);
    changed_.notify_all();
  } else if (busy_ != path && !done_.count(path)) {
    // Asked for now: ahead of the files only expected.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), path));
    waiting_.push_front(path);
  }
  changed_.wait(hold, [&] { return done_.count(path) || stopping_; });
  auto it = done_.find(path);
  if (it == done_.end()) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap = std::move(it->second);
  done_.erase(it);
  return bitmap;
}

void ImageLoader::Run() {
  nbase::ReleaseUnusedStack();
  // Its own apartment, if any: nothing decoded here is handed over but plain
  // bitmaps.
  PlatformCodecs codecs(COINIT_MULTITHREADED);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!changed_.wait_for(hold, kLinger, [&] { return stopping_ || !waiting_.empty() || !ahead_.empty(); })) {
      // Decided under the lock: a file asked for from now on starts a new thread.
      running_ = false;
      break;
    }
    if (stopping_) break;
    if (!ahead_.empty()) {
      std::function<void()> task = std::move(ahead_.front());
      ahead_.pop_front();
      taskBusy_ = true;
      hold.unlock();
      task();
      hold.lock();
      taskBusy_ = false;
      changed_.notify_all();
      continue;
    }
    busy_ = waiting_.front();
    waiting_.pop_front();
    std::wstring path = busy_;
    hold.unlock();
    std::unique_ptr<Gdiplus::Bitmap> bitmap = Decode(&codecs, path);
    hold.lock();
    busy_.clear();
    done_[path] = std::move(bitmap);
    changed_.notify_all();
  }
}

}  // namespace ui
