#include "base/known_folder.h"

#include <shlobj.h>

#include "base/system_function.h"

namespace nbase {
namespace {

using KnownFolderPathFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

// Asked each time rather than kept: tests hide the export to run the older
// way, and the look-up in a loaded library is cheap.
KnownFolderPathFn Binding() {
  return GetSystemFunction<KnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
}

}  // namespace

bool HasKnownFolderPaths() { return Binding() != nullptr; }

std::wstring KnownFolderPath(const GUID& folderId, DWORD flags) {
  KnownFolderPathFn getPath = Binding();
  if (!getPath) return {};
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(getPath(folderId, flags, nullptr, &path)) && path) result = path;
  ::CoTaskMemFree(path);
  return result;
}

}  // namespace nbase
