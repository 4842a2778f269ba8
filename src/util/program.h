// Starting programs and reading file versions.
#pragma once

#include <string>
#include <vector>

namespace quill {

// How a program or document was started.
enum class StartRoute {
  kDesktopShell,  // by the desktop's shell, with the rights of the user who runs the desktop
  kDirect,        // by this process itself (there is no desktop shell), with its rights
  kNotStarted,
};

// "by the desktop shell", "directly (no desktop shell)", "not started".
const char* StartRouteText(StartRoute route);

// Asks the desktop's own shell (the process that shows the desktop) to run
// ShellExecute for `file`: the route from the shell windows to the desktop
// view's IShellDispatch2. What it starts is the desktop's child and runs as
// the user of the desktop, not with an elevated caller's rights. An empty
// `verb` is the file's default action. kDesktopShell when the desktop took
// the request and reported it done; kNotStarted when it reported a failure;
// kDirect is never returned: when there is no desktop shell the answer is
// false in `reached` and nothing was asked.
StartRoute ShellExecuteFromDesktop(const std::wstring& file, const std::wstring& parameters,
                                   const std::wstring& folder, const wchar_t* verb, bool* reached);

// Starts the program at `fullPath` with no arguments, shown normally, in the
// caller's current folder, without waiting: through the desktop's shell when
// there is one, else in a new console by this process (the path in quotes as
// its command line).
StartRoute StartProgram(const std::wstring& fullPath);

// The file version of the calling module as "a.b.c.d"; empty when it has
// none.
std::string GetFileVersionText();

// The same for the file at `path`.
std::string FileVersionTextOf(const std::wstring& path);

// The version resource of the file at `path`; empty when it has none. The
// version library is bound at run time from the system folder: imported
// statically, the loader would take a version.dll that lies beside the
// installer (often in a download folder) before any of our code runs.
std::vector<unsigned char> ReadVersionResource(const std::wstring& path);

// VerQueryValueW on such a resource; false when the value is not there.
bool QueryVersionValue(const std::vector<unsigned char>& resource, const wchar_t* subBlock, void** value,
                       unsigned* length);

}  // namespace quill
