// The set-up's pure rules: the codes of the command-line text and the
// default install root. No Windows headers, so these build natively and are
// tested as tables.
#pragma once

#include <string>

namespace quill {

// The position code and the second code taken from the command-line text:
// the text is cut before its last ".", then fields 1 and 2 of its lower-cased
// "_"-separated pieces ("empty" when missing).
struct CommandLineCodes {
  std::wstring pos;
  std::wstring bdvid;
};
std::wstring CutBeforeLastDot(const std::wstring& text);
CommandLineCodes ParseCommandLineCodes(const std::wstring& commandLine);

// The default install root: the local application-data folder with its last
// "Local" (exact case) replaced by "Roaming"; unchanged when it has none.
std::wstring DefaultInstallRoot(const std::wstring& localAppDataDir);

}  // namespace quill
