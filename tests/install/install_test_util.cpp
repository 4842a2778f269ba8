/*
 * Gives install tests their fixture paths, recursive file listings, a temporary-folder override
 * and UTF-8 text. The listing walks each subfolder as it meets it, extending the relative path on
 * the way down. The override saves TMP and TEMP when built and puts them back when destroyed, so
 * nested objects must end in reverse order.
 */
#include "install_test_util.h"

#include "test_support.h"

namespace quill_test {
namespace {

std::wstring GetVariable(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  // An unset variable comes back empty, and ~ScopedTempFolder turns empty back into removal.
  return n ? std::wstring(value, n) : std::wstring();
}

void ListInto(const std::wstring& root, const std::wstring& relative,
              std::vector<std::wstring>* files) {
  WIN32_FIND_DATAW data;
  std::wstring pattern = L"\\\\?\\" + root + relative + L"*";
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListInto(root, relative + name + L"\\", files);
    else
      files->push_back(relative + name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::wstring FixturePath(const std::wstring& name) {
  return HostPathFromEnv("QUILL_INSTALL_FIXTURES") + L"\\" + name;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> files;
  ListInto(folder, L"", &files);
  return files;
}

ScopedTempFolder::ScopedTempFolder(const std::wstring& folder)
    : oldTmp_(GetVariable(L"TMP")), oldTemp_(GetVariable(L"TEMP")) {
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

ScopedTempFolder::~ScopedTempFolder() {
  SetEnvironmentVariableW(L"TMP", oldTmp_.empty() ? nullptr : oldTmp_.c_str());
  SetEnvironmentVariableW(L"TEMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str());
}

std::string Narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator: "abc" gives 4, so 3 characters are kept.
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace quill_test
