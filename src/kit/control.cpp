#include "kit/control.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/attributes.h"
#include "kit/box.h"
#include "kit/dpi.h"
#include "kit/global_manager.h"
#include "kit/image_description.h"
#include "kit/pixels.h"
#include "kit/render.h"
#include "kit/resources.h"
#include "kit/window.h"

namespace ui {
namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using Setter = bool (*)(Control&, const std::wstring&);
struct AttributeEntry {
  const wchar_t* name;
  Setter set;
};

bool SetSize(const std::wstring& v, int* out) {
  if (v == L"auto") {
    *out = Control::kAuto;
    return true;
  }
  return ParseLength(v, out) && *out >= 0;
}

// The attribute table of every control kind. Lengths are skin lengths.
const AttributeEntry kControlAttributes[] = {
    {L"name", [](Control& c, const std::wstring& v) { c.SetName(v); return true; }},
    {L"width", [](Control& c, const std::wstring& v) { int n; return SetSize(v, &n) && (c.SetFixedWidth(n), true); }},
    {L"height", [](Control& c, const std::wstring& v) { int n; return SetSize(v, &n) && (c.SetFixedHeight(n), true); }},
    {L"minwidth", [](Control& c, const std::wstring& v) { int n; return ParseLength(v, &n) && (c.SetMinWidth(n), true); }},
    {L"maxwidth", [](Control& c, const std::wstring& v) { int n; return ParseLength(v, &n) && (c.SetMaxWidth(n), true); }},
    {L"minheight", [](Control& c, const std::wstring& v) { int n; return ParseLength(v, &n) && (c.SetMinHeight(n), true); }},
    {L"maxheight", [](Control& c, const std::wstring& v) { int n; return ParseLength(v, &n) && (c.SetMaxHeight(n), true); }},
    {L"margin", [](Control& c, const std::wstring& v) { RECT r; return ParseLengthRect(v, &r) && (c.SetMargin(r), true); }},
    {L"padding", [](Control& c, const std::wstring& v) { RECT r; return ParseLengthRect(v, &r) && (c.SetPadding(r), true); }},
    {L"halign", [](Control& c, const std::wstring& v) { HorAlign a; return ParseHorAlign(v, &a) && (c.SetHorAlign(a), true); }},
    {L"valign", [](Control& c, const std::wstring& v) { VerAlign a; return ParseVerAlign(v, &a) && (c.SetVerAlign(a), true); }},
    {L"float", [](Control& c, const std::wstring& v) { bool b; return ParseBoolValue(v, &b) && (c.SetFloat(b, c.GetFloatPos()), true); }},
    {L"pos", [](Control& c, const std::wstring& v) { RECT r; return ParseLengthRect(v, &r) && (c.SetFloat(c.IsFloat(), r), true); }},
    {L"bkcolor", [](Control& c, const std::wstring& v) { unsigned int argb; return ParseColor(v, &argb) && (c.SetBkColor(argb), true); }},
    {L"bkimage", [](Control& c, const std::wstring& v) { c.SetBkImage(v); return true; }},
    {L"visible", [](Control& c, const std::wstring& v) { bool b; return ParseBoolValue(v, &b) && (c.SetVisible(b), true); }},
    {L"enabled", [](Control& c, const std::wstring& v) { bool b; return ParseBoolValue(v, &b) && (c.SetEnabled(b), true); }},
    {L"mouse", [](Control& c, const std::wstring& v) { bool b; return ParseBoolValue(v, &b) && (c.SetMouseEnabled(b), true); }},
    {L"fadeduration", [](Control& c, const std::wstring& v) {
       double ms;
       return ParseDouble(v, &ms) && ms >= 0 && ms <= 10000 && (c.SetFadeDuration(static_cast<int>(ms)), true);
     }},
    {L"tooltip", [](Control& c, const std::wstring& v) { c.SetToolTipText(Control::ResolveText(v)); return true; }},
    {L"accname", [](Control& c, const std::wstring& v) { c.SetAccessibleName(Control::ResolveText(v)); return true; }},
    {L"default", [](Control& c, const std::wstring& v) { bool b; return ParseBoolValue(v, &b) && (c.SetDefault(b), true); }},
};

}  // namespace

Control::Control() = default;

Control::~Control() {
  InvalidateWeakCallbacks();
  if (window_) window_->ForgetControl(this);
}

void Control::SetPos(const RECT& rect) {
  if (SameRect(rect, pos_)) return;
  Invalidate();
  pos_ = rect;
  Invalidate();
}

void Control::SetFixedWidth(int width) {
  if (width < kAuto) width = kAuto;
  if (width == fixedWidth_) return;
  fixedWidth_ = width;
  Arrange();
}
void Control::SetFixedHeight(int height) {
  if (height < kAuto) height = kAuto;
  if (height == fixedHeight_) return;
  fixedHeight_ = height;
  Arrange();
}
void Control::SetMinWidth(int width) {
  if (width == minWidth_) return;
  minWidth_ = std::max(0, width);
  Arrange();
}
void Control::SetMaxWidth(int width) {
  if (width == maxWidth_) return;
  maxWidth_ = std::max(0, width);
  Arrange();
}
void Control::SetMinHeight(int height) {
  if (height == minHeight_) return;
  minHeight_ = std::max(0, height);
  Arrange();
}
void Control::SetMaxHeight(int height) {
  if (height == maxHeight_) return;
  maxHeight_ = std::max(0, height);
  Arrange();
}
void Control::SetMargin(const RECT& margin) {
  if (SameRect(margin, margin_)) return;
  margin_ = margin;
  Arrange();
}
void Control::SetPadding(const RECT& padding) {
  if (SameRect(padding, padding_)) return;
  padding_ = padding;
  Arrange();
}
void Control::SetHorAlign(HorAlign align) {
  if (align == horAlign_) return;
  horAlign_ = align;
  Arrange();
}
void Control::SetVerAlign(VerAlign align) {
  if (align == verAlign_) return;
  verAlign_ = align;
  Arrange();
}
void Control::SetFloat(bool isFloat, const RECT& floatPos) {
  float_ = isFloat;
  floatPos_ = floatPos;
  Arrange();
}

void Control::SetBkColor(DWORD argb) {
  if (argb == bkColor_) return;
  bkColor_ = argb;
  Invalidate();
}

void Control::SetBkImage(const std::wstring& description) {
  if (description == bkImage_) return;
  std::wstring previous = std::move(bkImage_);
  bkImage_ = description;
  Invalidate();
  // A carousel or a page that swaps its background holds one picture, not all it has shown.
  if (window_ && !previous.empty()) window_->PictureReplaced(ParseImageDescription(previous).file);
}

void Control::SetVisible(bool visible) {
  bool wasFading = fading_;
  fading_ = false;
  fadeAlpha_ = 255;
  if (visible == visible_) {
    if (wasFading) Invalidate();
    return;
  }
  visible_ = visible;
  if (!visible && window_) window_->ForgetControl(this);
  Arrange();
}

void Control::SetFadeVisible(bool visible) {
  if (fadeDurationMs_ <= 0 || !window_ || !window_->GetHWND()) {
    SetVisible(visible);
    return;
  }
  if (visible == visible_ && !fading_) return;
  if (visible == visible_ && fading_ && fadingIn_ == visible) return;
  int startAlpha = fading_ ? fadeAlpha_ : (visible ? 0 : 255);
  visible_ = visible;
  if (!visible) window_->ForgetControl(this);
  fading_ = true;
  fadingIn_ = visible;
  fadeAlpha_ = startAlpha;
  // A fade reversed halfway continues from the opacity reached.
  int done = visible ? startAlpha : 255 - startAlpha;
  fadeStart_ = ::GetTickCount() - static_cast<DWORD>(done * fadeDurationMs_ / 255);
  Arrange();
  window_->StartAnimation(this);
}

bool Control::StepFade(DWORD now) {
  if (!fading_) return false;
  DWORD elapsed = now - fadeStart_;
  int progress = fadeDurationMs_ > 0 ? static_cast<int>(std::min<DWORD>(elapsed, fadeDurationMs_) * 255 / fadeDurationMs_) : 255;
  fadeAlpha_ = fadingIn_ ? progress : 255 - progress;
  Invalidate();
  if (progress >= 255) {
    fading_ = false;
    fadeAlpha_ = 255;
  }
  return fading_;
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate();
}

void Control::SetToolTipText(const std::wstring& text) { toolTip_ = text; }

bool Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  for (const AttributeEntry& entry : kControlAttributes) {
    if (name == entry.name) return entry.set(*this, value);
  }
  return false;
}

std::wstring Control::ResolveText(const std::wstring& value) {
  std::wstring out;
  size_t i = 0;
  while (i < value.size()) {
    size_t open = value.find(L"%{", i);
    size_t close = open == std::wstring::npos ? std::wstring::npos : value.find(L'}', open);
    if (close == std::wstring::npos) {
      out += value.substr(i);
      break;
    }
    out += value.substr(i, open - i);
    std::wstring id = value.substr(open + 2, close - open - 2);
    std::wstring text = GlobalManager::GetString(id);
    out += text.empty() ? value.substr(open, close - open + 1) : text;
    i = close + 1;
  }
  return out;
}

void Control::AttachEvent(EventType type, EventCallback callback) {
  if (callback) events_[type].push_back(std::move(callback));
}

void Control::AttachBubbledEvent(EventType type, EventCallback callback) {
  if (callback) bubbledEvents_[type].push_back(std::move(callback));
}

void Control::FireEvent(EventType type, POINT pt, WPARAM wParam, LPARAM lParam) {
  std::weak_ptr<bool> alive = GetWeakFlag();
  EventArgs args;
  args.Type = type;
  args.pSender = this;
  args.ptMouse = pt;
  args.wParam = wParam;
  args.lParam = lParam;
  // Handlers run from copies: a handler may attach further handlers.
  auto run = [&](const std::map<EventType, std::vector<EventCallback>>& table) {
    auto it = table.find(type);
    if (it == table.end()) return true;
    std::vector<EventCallback> handlers = it->second;
    for (EventCallback& handler : handlers) {
      handler(&args);
      if (alive.expired()) return false;
    }
    return true;
  };
  if (!run(events_)) return;
  for (Control* c = this; c; c = c->parent_) {
    if (!run(c->bubbledEvents_)) return;
  }
}

Control* Control::FindControlAt(POINT pt) {
  if (!visible_ || !mouseEnabled_ || !::PtInRect(&pos_, pt)) return nullptr;
  return this;
}

Control* Control::FindSubControl(const std::wstring& name) { return name_ == name ? this : nullptr; }

void Control::HandleEvent(const EventArgs& event) {}

void Control::Activate() {
  if (!enabled_) return;
  FireEvent(kEventClick);
}

void Control::SetWindow(Window* window, Box* parent) {
  window_ = window;
  parent_ = parent;
}

void Control::Invalidate() {
  if (window_ && IsPainted()) window_->Invalidate(pos_);
}

void Control::Arrange() {
  if (!window_) return;
  // Sizes only change inside the parent's area: repaint all of it.
  if (parent_) window_->Invalidate(parent_->GetPos());
  else window_->Invalidate(pos_);
  window_->NeedArrange();
}

void Control::Paint(Gdiplus::Graphics& graphics, const RECT& dirty) {
  if (!IsPainted()) return;
  RECT overlap;
  if (!::IntersectRect(&overlap, &pos_, &dirty)) return;
  if (fading_ && fadeAlpha_ < 255) {
    // A fading control is painted into a layer and blended with its opacity.
    // The layer covers only the part being repainted.
    if (fadeAlpha_ <= 0) return;
    int layerWidth = overlap.right - overlap.left, layerHeight = overlap.bottom - overlap.top;
    std::vector<DWORD> pixels(static_cast<size_t>(layerWidth) * layerHeight);
    PixelRows rows{reinterpret_cast<BYTE*>(pixels.data()), layerWidth, layerHeight, layerWidth * 4};
    Gdiplus::Bitmap layer(layerWidth, layerHeight, rows.stride, PixelFormat32bppPARGB, rows.bits);
    {
      Gdiplus::Graphics layerGraphics(&layer);
      ApplyQualitySettings(layerGraphics);
      layerGraphics.TranslateTransform(static_cast<Gdiplus::REAL>(-overlap.left),
                                       static_cast<Gdiplus::REAL>(-overlap.top));
      ScopedPixelTarget direct(layerGraphics, rows, POINT{-overlap.left, -overlap.top},
                               RECT{0, 0, layerWidth, layerHeight});
      PaintContent(layerGraphics);
      PaintChildren(layerGraphics, dirty);
    }
    if (BlendDirect(graphics, rows, 0, 0, layerWidth, layerHeight, overlap.left, overlap.top, fadeAlpha_)) return;
    Gdiplus::ColorMatrix matrix = {{{1, 0, 0, 0, 0},
                                    {0, 1, 0, 0, 0},
                                    {0, 0, 1, 0, 0},
                                    {0, 0, 0, fadeAlpha_ / 255.0f, 0},
                                    {0, 0, 0, 0, 1}}};
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix);
    graphics.DrawImage(&layer, Gdiplus::Rect(overlap.left, overlap.top, layerWidth, layerHeight), 0, 0, layerWidth,
                       layerHeight, Gdiplus::UnitPixel, &attributes);
    return;
  }
  ScopedClip clip(graphics, pos_);
  PaintContent(graphics);
  PaintChildren(graphics, dirty);
}

void Control::ListPaintedImages(std::vector<std::wstring>* descriptions) const {
  if (!IsPainted()) return;
  if (!bkImage_.empty()) descriptions->push_back(bkImage_);
  ListStatusImages(descriptions);
}

void Control::PaintContent(Gdiplus::Graphics& graphics) {
  PaintBkColor(graphics);
  PaintBkImage(graphics);
  PaintStatusImage(graphics);
  PaintText(graphics);
}

void Control::PaintBkColor(Gdiplus::Graphics& graphics) {
  if ((bkColor_ >> 24) == 0 || FillDirect(graphics, pos_, bkColor_)) return;
  Gdiplus::SolidBrush brush{Gdiplus::Color(bkColor_)};
  graphics.FillRectangle(&brush, Gdiplus::Rect(pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top));
}

void Control::PaintBkImage(Gdiplus::Graphics& graphics) {
  if (!bkImage_.empty()) DrawImage(graphics, bkImage_);
}

bool Control::DrawImage(Gdiplus::Graphics& graphics, const std::wstring& description) {
  std::vector<std::wstring> problems;
  ImageDescription image = ParseImageDescription(description, &problems);
  if (!problems.empty()) {
    static std::vector<std::wstring> reported;
    if (std::find(reported.begin(), reported.end(), description) == reported.end()) {
      reported.push_back(description);
      for (const std::wstring& problem : problems) GlobalManager::Report(problem);
    }
  }
  if (image.file.empty()) return false;
  Gdiplus::Bitmap* bitmap = GetImage(image.file, window_ ? window_->GetSkinPath() : std::wstring());
  if (!bitmap) return false;
  RECT dest = pos_;
  if (image.hasDest) {
    dest = RECT{pos_.left + DpiManager::ScaleInt(image.dest.left), pos_.top + DpiManager::ScaleInt(image.dest.top),
                pos_.left + DpiManager::ScaleInt(image.dest.right), pos_.top + DpiManager::ScaleInt(image.dest.bottom)};
  }
  int srcX = 0, srcY = 0, srcW = static_cast<int>(bitmap->GetWidth()), srcH = static_cast<int>(bitmap->GetHeight());
  if (image.hasSource) {
    srcX = image.source.left;
    srcY = image.source.top;
    srcW = image.source.right - image.source.left;
    srcH = image.source.bottom - image.source.top;
  }
  if (srcW <= 0 || srcH <= 0 || dest.right <= dest.left || dest.bottom <= dest.top) return false;
  Gdiplus::Rect target(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
  // At its own size a picture is blended straight into the pixels; at any
  // other size, a copy scaled once is.
  if (target.Width == srcW && target.Height == srcH &&
      BlendDirect(graphics, bitmap, srcX, srcY, srcW, srcH, target.X, target.Y, image.fade)) {
    return true;
  }
  if ((target.Width != srcW || target.Height != srcH) && DrawsDirect(graphics)) {
    Gdiplus::Bitmap* scaled =
        GetScaledImage(bitmap, Gdiplus::Rect(srcX, srcY, srcW, srcH), target.Width, target.Height);
    if (scaled && BlendDirect(graphics, scaled, 0, 0, target.Width, target.Height, target.X, target.Y, image.fade)) {
      return true;
    }
  }
  Gdiplus::ImageAttributes attributes;
  // Clamping the edges keeps stretched pictures from bleeding transparent
  // borders in.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  if (image.fade < 255) {
    Gdiplus::ColorMatrix matrix = {{{1, 0, 0, 0, 0},
                                    {0, 1, 0, 0, 0},
                                    {0, 0, 1, 0, 0},
                                    {0, 0, 0, image.fade / 255.0f, 0},
                                    {0, 0, 0, 0, 1}}};
    attributes.SetColorMatrix(&matrix);
  }
  return graphics.DrawImage(bitmap, target, srcX, srcY, srcW, srcH, Gdiplus::UnitPixel, &attributes) == Gdiplus::Ok;
}

}  // namespace ui
