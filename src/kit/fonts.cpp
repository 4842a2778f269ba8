// The toolkit's GDI+ fonts: a face resolved once per name (a missing face
// replaced by a present one), a font made once per font id at the display
// scale, and the fonts of global.xml made ahead on the picture thread where
// another processor is free.
#include <windows.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "base/processors.h"
#include "kit/dpi.h"
#include "kit/global_manager.h"
#include "kit/resources.h"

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

struct FontState {
  std::map<std::wstring, std::unique_ptr<Gdiplus::Font>> gdiFonts;
  std::map<std::wstring, bool> gdiFontBold;
  std::map<std::wstring, std::unique_ptr<Gdiplus::FontFamily>> families;  // by the face asked for
  // The picture thread's, until taken. Shared with its task: this state and
  // the picture thread are statics of two files, so at an exit without
  // GlobalManager::Shutdown this one may go while the task still writes.
  std::shared_ptr<PreparedFonts> preparing;
  std::map<std::wstring, std::wstring> familyReports;  // of prepared faces not yet used
  std::map<std::tuple<std::wstring, int, int>, std::unique_ptr<Gdiplus::Font>> preparedFonts;
};

FontState& S() {
  static FontState state;
  return state;
}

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

// Waits for the picture thread's fonts, if it makes any, and keeps them.
void TakePreparedFonts(FontState& s) {
  if (!s.preparing) return;
  WaitForWorkAhead();
  std::shared_ptr<PreparedFonts> prepared = std::move(s.preparing);
  for (auto& [name, family] : prepared->families) {
    if (s.families.count(name)) continue;
    if (!family.report.empty()) s.familyReports[name] = family.report;
    s.families.emplace(name, std::move(family.family));
  }
  for (auto& [key, font] : prepared->fonts) s.preparedFonts.emplace(key, std::move(font));
}

}  // namespace

// With another processor, the fonts of global.xml are made on the picture
// thread while the window is read and made; GetGdiFont takes them. On a
// single processor the fonts stay with the first frame.
void PrepareFontsAhead(const std::map<std::wstring, FontInfo>& fontInfos) {
  FontState& s = S();
  if (fontInfos.empty() || nbase::UsableProcessorCount() < nbase::kProcessorsForWorkAhead) return;
  std::vector<std::pair<FontInfo, int>> fonts;  // with the size in device pixels
  for (const auto& entry : fontInfos) fonts.emplace_back(entry.second, DpiManager::ScaleInt(entry.second.size));
  auto prepared = std::make_shared<PreparedFonts>();
  if (!RunAhead([out = prepared, fonts] {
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

Gdiplus::Font* GetGdiFont(const std::wstring& fontId, bool* bold) {
  FontState& s = S();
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

void ForgetGdiFonts() { S().gdiFonts.clear(); }

void FreeFonts() {
  FontState& s = S();
  TakePreparedFonts(s);
  s.preparedFonts.clear();
  s.familyReports.clear();
  s.gdiFonts.clear();
  s.gdiFontBold.clear();
  s.families.clear();
}

}  // namespace ui
