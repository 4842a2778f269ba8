// Helpers shared by the install tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quill_test {

// The folder of the test packages, ending with a backslash.
std::wstring FixturePath(const std::wstring& name);

// Every file below `folder` (recursively), as paths relative to it.
std::vector<std::wstring> ListFiles(const std::wstring& folder);

// Points the temporary folder of this process at `folder` for the life of
// the object.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::wstring& folder);
  ~ScopedTempFolder();

 private:
  std::wstring oldTmp_, oldTemp_;
};

std::string Narrow(const std::wstring& text);

}  // namespace quill_test
