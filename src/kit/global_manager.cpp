// The global manager: the toolkit's folders, string table, font
// descriptions, attribute classes and element defaults from global.xml, and
// its diagnostics; it starts and stops GDI+ and the shared drawing resources
// (kit/resources.h).
#include "kit/global_manager.h"

#include <windows.h>

#include <map>
#include <string>

#include "base/file_util.h"
#include "base/string_util.h"
#include "kit/dpi.h"
#include "kit/resources.h"
#include "kit/xml_document.h"

namespace ui {
namespace {

// Everything the static methods share. Shutdown empties the tables but leaves the folders and the
// three callbacks, so a sink or message box handler set once outlasts a restart.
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
};

State& S() {
  static State state;
  return state;
}

std::wstring WithSlash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

// Strips the carriage return too, so files with CRLF line ends read like those with plain LF.
std::wstring Trim(const std::wstring& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == L' ' || text[a] == L'\t' || text[a] == L'\r')) ++a;
  while (b > a && (text[b - 1] == L' ' || text[b - 1] == L'\t' || text[b - 1] == L'\r')) --b;
  return text.substr(a, b - a);
}

// FF FE at the start selects UTF-16 little-endian, copied directly because wchar_t is two bytes on
// Windows; an odd last byte is dropped, so 7 bytes give (7 - 2) / 2 = 2 characters. Anything else
// is read as UTF-8, without its mark if it has one.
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
  // On failure started stays false, so Shutdown does nothing and Startup can be tried again.
  if (Gdiplus::GdiplusStartup(&s.gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
  s.started = true;

  // PrepareFontsAhead needs three things done first: the scale fixed for its pixel sizes, the font
  // table filled, since it returns at once on an empty one, and the picture thread started to take
  // the work.
  if (!LoadGlobalFile(s.themeDir + L"global.xml")) Report(L"cannot read " + s.themeDir + L"global.xml");
  StartPictureThread();
  PrepareFontsAhead(s.fonts);
  if (!LoadStringTable(s.languageDir + L"gdstrings.ini")) Report(L"cannot read " + s.languageDir + L"gdstrings.ini");
  return true;
}

void GlobalManager::Shutdown() {
  State& s = S();
  if (!s.started) return;
  // GDI+ objects have to be released while GDI+ still runs, so GdiplusShutdown comes after the
  // resources are freed and the picture thread has stopped.
  FreeResources();
  s.fonts.clear();
  s.classes.clear();
  s.defaults.clear();
  s.strings.clear();
  s.firstFont.clear();
  s.defaultFont.clear();
  StopPictureThread();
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
  // start ends at text.size() + 1, which lets a last line without a newline through and then stops
  // the loop.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = Trim(text.substr(start, end - start));
    start = end + 1;
    // Section headers are skipped like comments, so the keys of all sections share one table and a
    // later duplicate wins.
    if (line.empty() || line[0] == L';' || line[0] == L'#' || line[0] == L'[') continue;
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    std::wstring value = Trim(line.substr(eq + 1));
    // Turns a written backslash and n into a real line break: the four characters a\nb become
    // three. ++p steps past the break just written.
    for (size_t p = 0; (p = value.find(L"\\n", p)) != std::wstring::npos;) value.replace(p, 2, L"\n"), ++p;
    table[Trim(line.substr(0, eq))] = value;
  }
  // The old table is replaced only here, so an unreadable file leaves it as it was.
  S().strings = std::move(table);
  return true;
}

// The pointer leads into the font map and holds until Shutdown clears it; AddFont with the same id
// changes the font behind it.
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
  // A cached GDI+ font may belong to this id, or to an unknown id that fell back to another
  // default. Pointers from GetGdiFont die with the cache.
  ForgetGdiFonts();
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
  // True means the element was recognised, even when an attribute is missing: the problem is
  // reported here and the caller must not call it unknown as well.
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
    // _wtoi gives 0 for text that is no number, which lands on 12 like a zero or negative size.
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
  // Parsing has finished by now, so a file that cannot be parsed changes no table. Elements are
  // applied in file order, and a later class or font of the same name replaces an earlier one.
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
  // With no handler the box has no owner window and blocks the caller until it is dismissed.
  if (S().messageBox) {
    S().messageBox(text, caption);
    return;
  }
  ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace ui
