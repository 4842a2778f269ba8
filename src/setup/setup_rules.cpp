#include "setup/setup_rules.h"

#include "util/command_line.h"

namespace quill {

std::wstring CutBeforeLastDot(const std::wstring& text) {
  size_t dot = text.rfind(L'.');
  return dot == std::wstring::npos ? text : text.substr(0, dot);
}

CommandLineCodes ParseCommandLineCodes(const std::wstring& commandLine) {
  std::wstring cut = CutBeforeLastDot(commandLine);
  return {CommandLineField(cut, 1), CommandLineField(cut, 2)};
}

std::wstring DefaultInstallRoot(const std::wstring& localAppDataDir) {
  static constexpr wchar_t kLocal[] = L"Local";
  size_t at = localAppDataDir.rfind(kLocal);
  if (at == std::wstring::npos) return localAppDataDir;
  std::wstring root = localAppDataDir;
  root.replace(at, 5, L"Roaming");
  return root;
}

}  // namespace quill
