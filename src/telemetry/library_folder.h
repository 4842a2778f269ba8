// The library's own folder and fetchcore.dll in it: the folder as narrow
// text for the loader, and the component when the host has loaded it already.
#pragma once

#include <windows.h>

#include <string>

namespace quill {
namespace telemetry {

constexpr char kComponentName[] = "fetchcore.dll";

// The folder of the module holding this code (flowtally.dll, not the host
// program), ending with a backslash, as narrow text for the loader. Empty
// when it has none: the library then loads nothing rather than a component
// found by some other path.
std::string OwnFolder();

// fetchcore.dll from this library's folder when the host has loaded it
// already (the installer does, before its first event); else null. The
// loader's in-memory list of modules is read and each path compared, so this
// is cheap enough for the caller's thread: asked for a name that is not
// loaded, GetModuleHandleW searches the disk under Wine (about 0.6 ms).
HMODULE LoadedComponent();

}  // namespace telemetry
}  // namespace quill
