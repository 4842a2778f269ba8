// Toolkit start-up and its global tables: resource folders, the string
// table, fonts and attribute classes from global.xml. Start-up also starts
// GDI+ and the shared drawing resources (kit/resources.h: pictures, GDI+
// fonts, the picture thread; the common controls wait for the first
// tooltip). Start it once on the user-interface thread before creating
// windows; shut it down there after the last window is gone.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

class Control;

struct FontInfo {
  std::wstring name;  // the face the skin asks for
  int size = 12;      // pixels at 100 %
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

class GlobalManager {
 public:
  // Builds a control for element names the toolkit does not know; may be
  // empty. Returns null for names it does not know either.
  using CreateControlCallback = std::function<Control*(const std::wstring& elementName)>;
  using DiagnosticSink = std::function<void(const std::wstring& message)>;
  using MessageBoxHandler = std::function<void(const std::wstring& text, const std::wstring& caption)>;

  // `resourceRoot` ends with a backslash; the theme folder is
  // resourceRoot + themePath + "\", the language folder resourceRoot +
  // languagePath + "\". Reads "global.xml" from the theme folder and
  // "gdstrings.ini" from the language folder (a missing file is reported and
  // leaves that table empty), fixes the display scale, starts GDI+ and the
  // picture thread (the common controls wait for the first tooltip). False
  // when GDI+ cannot start.
  static bool Startup(const std::wstring& resourceRoot, const CreateControlCallback& callback,
                      const std::wstring& themePath, const std::wstring& languagePath);
  // Frees images and fonts and shuts GDI+ down.
  static void Shutdown();
  static bool IsStarted();

  static const std::wstring& GetResourceRoot();
  static const std::wstring& GetThemeDir();     // ends with a backslash
  static const std::wstring& GetLanguageDir();  // ends with a backslash

  // The string table entry, or empty when absent.
  static std::wstring GetString(const std::wstring& id);
  // Replaces the string table (tests, or a language switch).
  static bool LoadStringTable(const std::wstring& path);

  // Font by id; the default font (the one marked default="true", else the
  // first) for an empty or unknown id; null when none is defined.
  static const FontInfo* GetFont(const std::wstring& id);
  static void AddFont(const std::wstring& id, const FontInfo& font, bool isDefault);
  // Attribute class text of a <Class name=...> element, and the defaults of
  // an element kind (<Default name="Button" value=...>); empty when absent.
  static std::wstring GetClassAttributes(const std::wstring& className);
  static std::wstring GetDefaultAttributes(const std::wstring& elementName);
  static void AddClass(const std::wstring& className, const std::wstring& attributes);
  static void AddDefault(const std::wstring& elementName, const std::wstring& attributes);
  // Reads a global.xml-style file; false when it cannot be read.
  static bool LoadGlobalFile(const std::wstring& path);

  static const CreateControlCallback& GetCreateControlCallback();

  // Where the toolkit reports skin problems (unknown attributes, missing
  // images, replaced fonts). Defaults to OutputDebugString.
  static void SetDiagnosticSink(DiagnosticSink sink);
  static void Report(const std::wstring& message);
  // Shows the toolkit's own error messages. Defaults to MessageBoxW with no
  // owner; tests replace it to keep the run unattended.
  static void SetMessageBoxHandler(MessageBoxHandler handler);
  static void ShowMessageBox(const std::wstring& text, const std::wstring& caption);
};

}  // namespace ui
