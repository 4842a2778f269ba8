#include "kit/global_manager.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "base/file_util.h"
#include "base/processors.h"
#include "base/string_util.h"
#include "kit/dpi.h"
#include "kit/image_loader.h"
#include "kit/resources.h"
#include "kit/xml_document.h"

namespace ui {
namespace {

// Fonts made on the picture thread before the first frame asks for them:
// GDI+'s first font reads the system's whole font list, and every font its
// font file. Written only by that thread until GetGdiFont takes them.
struct PreparedFonts {
  struct Family {
    std::unique_ptr<Gdiplus::FontFamily> family;
    std::wstring report;  // said when the face is first used, as without preparing
  };
  std::map<std::wstring, Family> families;  // by the face asked for
  // By face asked for, size in device pixels and style.
  std::map<std::tuple<std::wstring, int, int>, std::unique_ptr<Gdiplus::Font>> fonts;
};

struct State {
  bool started = false;
  ULONG_PTR gdiplusToken = 0;
  std::wstring resourceRoot, themeDir, languageDir;
  std::map<std::wstring, std::wstring> strings;
  std::map<std::wstring, FontInfo> fonts;
  std::wstring firstFont, defaultFont;
  std::map<std::wstring, std::wstring> classes, defaults;
  GlobalManager::CreateControlCallback createControl;
  GlobalManager::DiagnosticSink sink;
  GlobalManager::MessageBoxHandler messageBox;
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
  std::map<std::wstring, std::unique_ptr<Gdiplus::Font>> gdiFonts;
  std::map<std::wstring, bool> gdiFontBold;
  std::map<std::wstring, std::unique_ptr<Gdiplus::FontFamily>> families;  // by the face asked for
  std::unique_ptr<PreparedFonts> preparing;  // the picture thread's, until taken
  std::map<std::wstring, std::wstring> familyReports;  // of prepared faces not yet used
  std::map<std::tuple<std::wstring, int, int>, std::unique_ptr<Gdiplus::Font>> preparedFonts;
  ImageLoader loader;
  bool commonControlsTried = false;
};

State& S() {
  static State state;
  return state;
}

std::wstring WithSlash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

std::wstring Trim(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == L' ' || text[a] == L'\t' || text[a] == L'\r')) ++a;
  while (b > a && (text[b - 1] == L' ' || text[b - 1] == L'\t' || text[b - 1] == L'\r')) --b;
  return text.substr(a, b - a);
}

std::wstring DecodeText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring out((bytes.size() - 2) / 2, L'\0');
    memcpy(&out[0], bytes.data() + 2, out.size() * 2);
    return out;
  }
  size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), nullptr, 0);
  std::wstring out(n, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), &out[0], n);
  return out;
}

bool ParseBool(const std::wstring* value) { return value && (*value == L"true" || *value == L"1"); }

// A present face for `name`: itself when installed, else a common sans-serif
// face, else the first installed family. `report` says which replaced it.
std::unique_ptr<Gdiplus::FontFamily> ResolveFamily(const std::wstring& name, std::wstring* report) {
  auto family = std::make_unique<Gdiplus::FontFamily>(name.c_str());
  if (family->IsAvailable()) return family;
  for (const wchar_t* candidate : {L"Tahoma", L"Arial", L"Segoe UI", L"Liberation Sans", L"DejaVu Sans",
                                   L"Microsoft Sans Serif"}) {
    family = std::make_unique<Gdiplus::FontFamily>(candidate);
    if (family->IsAvailable()) {
      *report = L"font '" + name + L"' is missing; using '" + candidate + L"'";
      return family;
    }
  }
  Gdiplus::InstalledFontCollection installed;
  int count = installed.GetFamilyCount();
  if (count > 0) {
    std::unique_ptr<Gdiplus::FontFamily[]> all(new Gdiplus::FontFamily[count]);
    int found = 0;
    installed.GetFamilies(count, all.get(), &found);
    if (found > 0) {
      wchar_t faceName[LF_FACESIZE] = {};
      all[0].GetFamilyName(faceName);
      *report = L"font '" + name + L"' is missing; using '" + faceName + L"'";
      return std::make_unique<Gdiplus::FontFamily>(faceName);
    }
  }
  return nullptr;
}

int FontStyle(const FontInfo& info) {
  return (info.bold ? Gdiplus::FontStyleBold : 0) | (info.italic ? Gdiplus::FontStyleItalic : 0) |
         (info.underline ? Gdiplus::FontStyleUnderline : 0);
}

// The font of `info` at `pixels` (its size at the display scale); the
// generic sans-serif face when `family` is null or GDI+ refuses it.
std::unique_ptr<Gdiplus::Font> MakeFont(Gdiplus::FontFamily* family, const FontInfo& info, int pixels) {
  const float size = static_cast<float>(pixels);
  std::unique_ptr<Gdiplus::Font> font;
  if (family) font = std::make_unique<Gdiplus::Font>(family, size, FontStyle(info), Gdiplus::UnitPixel);
  if (!font || font->GetLastStatus() != Gdiplus::Ok) {
    Gdiplus::FontFamily* generic = const_cast<Gdiplus::FontFamily*>(Gdiplus::FontFamily::GenericSansSerif());
    font = std::make_unique<Gdiplus::Font>(generic, size, FontStyle(info), Gdiplus::UnitPixel);
  }
  return font;
}

// With another processor, the fonts of global.xml are made on the picture
// thread while the window is read and made; GetGdiFont takes them. On a
// single processor the fonts stay with the first frame.
void PrepareFonts(State& s) {
  if (s.fonts.empty() || nbase::UsableProcessorCount() < nbase::kProcessorsForWorkAhead) return;
  std::vector<std::pair<FontInfo, int>> fonts;  // with the size in device pixels
  for (const auto& entry : s.fonts) fonts.emplace_back(entry.second, DpiManager::ScaleInt(entry.second.size));
  auto prepared = std::make_unique<PreparedFonts>();
  PreparedFonts* out = prepared.get();
  if (!s.loader.RunAhead([out, fonts] {
        for (const auto& [info, pixels] : fonts) {
          auto known = out->families.find(info.name);
          if (known == out->families.end()) {
            PreparedFonts::Family family;
            family.family = ResolveFamily(info.name, &family.report);
            known = out->families.emplace(info.name, std::move(family)).first;
          }
          auto key = std::make_tuple(info.name, pixels, FontStyle(info));
          if (!out->fonts.count(key)) out->fonts[key] = MakeFont(known->second.family.get(), info, pixels);
        }
      })) {
    return;
  }
  s.preparing = std::move(prepared);
}

// Waits for the picture thread's fonts, if it makes any, and keeps them.
void TakePreparedFonts(State& s) {
  if (!s.preparing) return;
  s.loader.WaitForTasksAhead();
  std::unique_ptr<PreparedFonts> prepared = std::move(s.preparing);
  for (auto& [name, family] : prepared->families) {
    if (s.families.count(name)) continue;
    if (!family.report.empty()) s.familyReports[name] = family.report;
    s.families.emplace(name, std::move(family.family));
  }
  for (auto& [key, font] : prepared->fonts) s.preparedFonts.emplace(key, std::move(font));
}

}  // namespace

bool GlobalManager::Startup(const std::wstring& resourceRoot, const CreateControlCallback& callback,
                            const std::wstring& themePath, const std::wstring& languagePath) {
  State& s = S();
  if (s.started) return true;
  DpiManager::Init();
  s.resourceRoot = WithSlash(resourceRoot);
  s.themeDir = WithSlash(s.resourceRoot + themePath);
  s.languageDir = WithSlash(s.resourceRoot + languagePath);
  s.createControl = callback;

  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&s.gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
  s.started = true;

  if (!LoadGlobalFile(s.themeDir + L"global.xml")) Report(L"cannot read " + s.themeDir + L"global.xml");
  s.loader.Start();
  PrepareFonts(s);
  if (!LoadStringTable(s.languageDir + L"gdstrings.ini")) Report(L"cannot read " + s.languageDir + L"gdstrings.ini");
  return true;
}

void GlobalManager::Shutdown() {
  State& s = S();
  if (!s.started) return;
  FreeResources();
  s.fonts.clear();
  s.classes.clear();
  s.defaults.clear();
  s.strings.clear();
  s.firstFont.clear();
  s.defaultFont.clear();
  s.loader.Stop();
  Gdiplus::GdiplusShutdown(s.gdiplusToken);
  s.started = false;
}

bool GlobalManager::IsStarted() { return S().started; }
const std::wstring& GlobalManager::GetResourceRoot() { return S().resourceRoot; }
const std::wstring& GlobalManager::GetThemeDir() { return S().themeDir; }
const std::wstring& GlobalManager::GetLanguageDir() { return S().languageDir; }

std::wstring GlobalManager::GetString(const std::wstring& id) {
  auto it = S().strings.find(id);
  return it == S().strings.end() ? std::wstring() : it->second;
}

bool GlobalManager::LoadStringTable(const std::wstring& path) {
  std::string bytes;
  if (!nbase::ReadWholeFile(path, &bytes)) return false;
  std::wstring text = DecodeText(bytes);
  std::map<std::wstring, std::wstring> table;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L';' || line[0] == L'#' || line[0] == L'[') continue;
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    std::wstring value = Trim(line.substr(eq + 1));
    for (size_t p = 0; (p = value.find(L"\\n", p)) != std::wstring::npos;) value.replace(p, 2, L"\n"), ++p;
    table[Trim(line.substr(0, eq))] = value;
  }
  S().strings = std::move(table);
  return true;
}

const FontInfo* GlobalManager::GetFont(const std::wstring& id) {
  State& s = S();
  auto it = s.fonts.find(id);
  if (it != s.fonts.end()) return &it->second;
  const std::wstring& fallback = s.defaultFont.empty() ? s.firstFont : s.defaultFont;
  it = s.fonts.find(fallback);
  return it == s.fonts.end() ? nullptr : &it->second;
}

void GlobalManager::AddFont(const std::wstring& id, const FontInfo& font, bool isDefault) {
  State& s = S();
  if (s.fonts.empty()) s.firstFont = id;
  s.fonts[id] = font;
  if (isDefault) s.defaultFont = id;
  s.gdiFonts.clear();
}

std::wstring GlobalManager::GetClassAttributes(const std::wstring& className) {
  auto it = S().classes.find(className);
  return it == S().classes.end() ? std::wstring() : it->second;
}
std::wstring GlobalManager::GetDefaultAttributes(const std::wstring& elementName) {
  auto it = S().defaults.find(elementName);
  return it == S().defaults.end() ? std::wstring() : it->second;
}
void GlobalManager::AddClass(const std::wstring& className, const std::wstring& attributes) {
  S().classes[className] = attributes;
}
void GlobalManager::AddDefault(const std::wstring& elementName, const std::wstring& attributes) {
  S().defaults[elementName] = attributes;
}

// Shared with the skin parser: <Font>, <Class> and <Default> elements.
bool ApplyResourceElement(const XmlElement& element) {
  if (element.name == L"Font") {
    const std::wstring* id = element.Find(L"id");
    const std::wstring* name = element.Find(L"name");
    if (!id || !name) {
      GlobalManager::Report(nbase::FormatString(L"line %d: <Font> needs id and name", element.line));
      return true;
    }
    FontInfo font;
    font.name = *name;
    if (const std::wstring* size = element.Find(L"size")) font.size = _wtoi(size->c_str());
    if (font.size <= 0) font.size = 12;
    font.bold = ParseBool(element.Find(L"bold"));
    font.italic = ParseBool(element.Find(L"italic"));
    font.underline = ParseBool(element.Find(L"underline"));
    GlobalManager::AddFont(*id, font, ParseBool(element.Find(L"default")));
    return true;
  }
  if (element.name == L"Class" || element.name == L"Default") {
    const std::wstring* name = element.Find(L"name");
    const std::wstring* value = element.Find(L"value");
    if (!name || !value) {
      GlobalManager::Report(nbase::FormatString(L"line %d: <%ls> needs name and value", element.line,
                                                element.name.c_str()));
      return true;
    }
    if (element.name == L"Class") GlobalManager::AddClass(*name, *value);
    else GlobalManager::AddDefault(*name, *value);
    return true;
  }
  return false;
}

bool GlobalManager::LoadGlobalFile(const std::wstring& path) {
  XmlElement root;
  std::wstring error;
  if (!ParseXmlFile(path, &root, &error)) return false;
  for (const XmlElement& child : root.children) {
    if (!ApplyResourceElement(child)) Report(L"global.xml: unknown element <" + child.name + L">");
  }
  return true;
}

const GlobalManager::CreateControlCallback& GlobalManager::GetCreateControlCallback() { return S().createControl; }

void GlobalManager::SetDiagnosticSink(DiagnosticSink sink) { S().sink = std::move(sink); }

void GlobalManager::Report(const std::wstring& message) {
  if (S().sink) {
    S().sink(message);
    return;
  }
  ::OutputDebugStringW((L"ui: " + message + L"\n").c_str());
}

void GlobalManager::SetMessageBoxHandler(MessageBoxHandler handler) { S().messageBox = std::move(handler); }

void GlobalManager::ShowMessageBox(const std::wstring& text, const std::wstring& caption) {
  if (S().messageBox) {
    S().messageBox(text, caption);
    return;
  }
  ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

// ---- Pictures and fonts --------------------------------------------------------

namespace {

// Pictures worth giving back when nothing shows them: page backgrounds and
// the progress page's feature pictures (128 KB and more). Buttons and icons
// are kept; decoding them again would cost more than they hold.
bool IsLarge(Gdiplus::Bitmap& bitmap) { return bitmap.GetWidth() * bitmap.GetHeight() >= 32 * 1024; }

// The file GetImage reads for `file`: in the skin folder first, then in the
// theme folder. Empty when neither has it.
std::wstring FindImage(const std::wstring& file, const std::wstring& skinFolder) {
  State& s = S();
  for (const std::wstring& folder : {skinFolder, s.themeDir}) {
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
  if (file.empty() || !s.started) return nullptr;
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

namespace {

// Where each output pixel of a row or column takes its input: the source
// pixels from `first` on, each weighted by how much of it the output pixel
// covers, in whole source pixels.
struct Coverage {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Coverage> Coverages(int sourceLength, int length) {
  std::vector<Coverage> out(static_cast<size_t>(length));
  const double step = static_cast<double>(sourceLength) / length;
  for (int i = 0; i < length; ++i) {
    double from = i * step, to = std::min<double>(sourceLength, (i + 1) * step);
    Coverage& c = out[static_cast<size_t>(i)];
    c.first = static_cast<int>(from);
    for (int j = c.first; j < to; ++j) {
      c.weights.push_back(static_cast<float>(std::min<double>(j + 1, to) - std::max<double>(j, from)));
    }
  }
  return out;
}

// `part` of a premultiplied picture shrunk to `width` x `height` by
// averaging the source pixels each output pixel covers: exact for a
// picture of the skin drawn at a smaller scale (the 200 % pictures at 125 to
// 175 %), and fast, where GDI+ under Wine took 0.4 s for a background at
// 150 %. False when `source` or `part` does not fit.
bool ShrinkInto(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, Gdiplus::Bitmap* scaled, int width, int height) {
  // An opaque 24-bit picture is read through a converted copy: once per scaled copy.
  const Gdiplus::PixelFormat format = source->GetPixelFormat();
  if ((format != PixelFormat32bppPARGB && format != PixelFormat24bppRGB) || part.X < 0 || part.Y < 0 ||
      part.X + part.Width > static_cast<INT>(source->GetWidth()) ||
      part.Y + part.Height > static_cast<INT>(source->GetHeight())) {
    return false;
  }
  Gdiplus::BitmapData from, to;
  Gdiplus::Rect all(0, 0, width, height);
  if (source->LockBits(&part, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &from) != Gdiplus::Ok) return false;
  if (scaled->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &to) != Gdiplus::Ok) {
    source->UnlockBits(&from);
    return false;
  }
  const std::vector<Coverage> across = Coverages(part.Width, width), down = Coverages(part.Height, height);
  const float area = static_cast<float>(part.Width) / width * (static_cast<float>(part.Height) / height);
  std::vector<float> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const Coverage& rows = down[static_cast<size_t>(y)];
    for (size_t r = 0; r < rows.weights.size(); ++r) {
      auto* in = reinterpret_cast<const BYTE*>(from.Scan0) + static_cast<ptrdiff_t>(rows.first + r) * from.Stride;
      for (int x = 0; x < width; ++x) {
        const Coverage& columns = across[static_cast<size_t>(x)];
        float sum[4] = {};
        for (size_t c = 0; c < columns.weights.size(); ++c) {
          const BYTE* pixel = in + static_cast<size_t>(columns.first + c) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += pixel[k] * columns.weights[c];
        }
        for (int k = 0; k < 4; ++k) row[static_cast<size_t>(x) * 4 + k] += sum[k] * rows.weights[r];
      }
    }
    auto* out = reinterpret_cast<BYTE*>(to.Scan0) + static_cast<ptrdiff_t>(y) * to.Stride;
    for (size_t i = 0; i < row.size(); ++i) out[i] = static_cast<BYTE>(std::min(255.0f, row[i] / area + 0.5f));
  }
  scaled->UnlockBits(&to);
  source->UnlockBits(&from);
  return true;
}

}  // namespace

Gdiplus::Bitmap* GetScaledImage(Gdiplus::Bitmap* source, const Gdiplus::Rect& part, int width, int height) {
  constexpr size_t kKeptCopies = 32;
  State& s = S();
  if (!source || width <= 0 || height <= 0) return nullptr;
  auto key = std::make_tuple(source, part.X, part.Y, part.Width, part.Height, width, height);
  auto it = s.scaledImages.find(key);
  if (it == s.scaledImages.end()) {
    auto scaled = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
    if (scaled->GetLastStatus() != Gdiplus::Ok) return nullptr;
    bool shrunk = width <= part.Width && height <= part.Height && ShrinkInto(source, part, scaled.get(), width, height);
    if (!shrunk) {
      Gdiplus::Graphics graphics(scaled.get());
      ApplyQualitySettings(graphics);
      Gdiplus::ImageAttributes attributes;
      attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);  // no transparent bleeding at the edges
      if (graphics.DrawImage(source, Gdiplus::Rect(0, 0, width, height), part.X, part.Y, part.Width, part.Height,
                             Gdiplus::UnitPixel, &attributes) != Gdiplus::Ok) {
        return nullptr;
      }
    }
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
  for (const std::wstring& folder : {skinFolder, s.themeDir}) {
    auto it = folder.empty() || file.empty() ? s.images.end() : s.images.find(folder + file);
    if (it != s.images.end()) return IsLarge(*it->second);
  }
  return false;
}

size_t ReleaseImagesExcept(const std::vector<std::wstring>& files, const std::wstring& skinFolder) {
  State& s = S();
  if (!s.started) return 0;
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
  if (!s.started) return;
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
  if (!s.started || nbase::UsableProcessorCount() < nbase::kProcessorsForWorkAhead) return false;
  return s.loader.RunAhead(std::move(task));
}

void WaitForWorkAhead() { S().loader.WaitForTasksAhead(); }

void EnsureCommonControls() {
  State& s = S();
  if (s.commonControlsTried) return;
  s.commonControlsTried = true;
  // Loaded when first needed so that programs which never show a tooltip do
  // not pay for the library at start; it stays loaded, like every system
  // library. By name, not through GetSystemFunction: only a load by name is
  // redirected to the version 6 library the manifest asks for, where a full
  // path in the system folder would give the older one.
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE library = ::LoadLibraryW(L"comctl32.dll");
  auto init = library ? reinterpret_cast<InitFn>(::GetProcAddress(library, "InitCommonControlsEx")) : nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  if (!init || !init(&controls)) GlobalManager::Report(L"the common controls could not be initialised");
}

Gdiplus::Font* GetGdiFont(const std::wstring& fontId, bool* bold) {
  State& s = S();
  auto it = s.gdiFonts.find(fontId);
  if (it != s.gdiFonts.end()) {
    *bold = s.gdiFontBold[fontId];
    return it->second.get();
  }
  FontInfo info;
  if (const FontInfo* found = GlobalManager::GetFont(fontId)) info = *found;
  else info.name = L"Tahoma";
  TakePreparedFonts(s);
  std::unique_ptr<Gdiplus::Font> font;
  auto prepared = s.preparedFonts.find(std::make_tuple(info.name, DpiManager::ScaleInt(info.size), FontStyle(info)));
  if (prepared != s.preparedFonts.end()) {
    font = std::move(prepared->second);
    s.preparedFonts.erase(prepared);
  }
  // Looking a face up enumerates the system's fonts: once per face.
  auto known = s.families.find(info.name);
  if (known == s.families.end()) {
    std::wstring report;
    known = s.families.emplace(info.name, ResolveFamily(info.name, &report)).first;
    if (!report.empty()) GlobalManager::Report(report);
  }
  auto report = s.familyReports.find(info.name);
  if (report != s.familyReports.end()) {
    GlobalManager::Report(report->second);
    s.familyReports.erase(report);
  }
  if (!font) font = MakeFont(known->second.get(), info, DpiManager::ScaleInt(info.size));
  *bold = info.bold;
  s.gdiFontBold[fontId] = info.bold;
  Gdiplus::Font* result = font.get();
  s.gdiFonts[fontId] = std::move(font);
  return result;
}

void FreeResources() {
  State& s = S();
  TakePreparedFonts(s);
  s.preparedFonts.clear();
  s.familyReports.clear();
  s.scaledImages.clear();
  s.images.clear();
  s.reportedImages.clear();
  s.unreadableImages.clear();
  s.gdiFonts.clear();
  s.gdiFontBold.clear();
  s.families.clear();
}

}  // namespace ui
