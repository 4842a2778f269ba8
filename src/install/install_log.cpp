#include "install/install_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>

#include "base/file_util.h"
#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "install/install_paths.h"
#include "profile/profile.h"
#include "util/stamp.h"
#include "util/text.h"

namespace quill {
namespace {

// Collected text goes to the file once it reaches this size.
constexpr size_t kFlushAt = 64 * 1024;

}  // namespace

namespace {

// Opens the log at `path` for appending, judged on the open handle: a link
// standing at that name (the temporary folder is anyone's to write) is not
// written through.
nbase::ScopedFile OpenAt(const std::wstring& path, const std::wstring& expected, DWORD disposition) {
  nbase::ScopedFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file && !IsOpenAt(file.get(), expected)) file.reset();
  return file;
}

}  // namespace

bool InstallLog::Open(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(lock_);
  pending_.clear();
  path_.clear();
  std::wstring expected = ExpectedFinalPath(path);
  nbase::ScopedFile file = OpenAt(path, expected, OPEN_ALWAYS);
  if (file) {
    ::SetEndOfFile(file.get());  // a new log replaces the older one, only once it is known to be ours
  } else {
    // Something stands at the usual name: the log goes to a fresh name
    // beside it, made new, and says why at its top.
    size_t dot = path.rfind(L'.');
    std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
      std::wstring fresh = stem + L"-" + Utf8ToWide(RandomNumberText().substr(2)) + L".log";
      std::wstring freshExpected = ExpectedFinalPath(fresh);
      file = OpenAt(fresh, freshExpected, CREATE_NEW);
      if (file) {
        pending_ = "The usual place of this log, " + WideToUtf8(path) +
                   ", holds a link or a file that is not the installer's; this log is written here instead.\r\n";
        path_ = fresh;
        expected_ = freshExpected;
      }
    }
    return file && (FlushLocked(), true);
  }
  path_ = path;
  expected_ = expected;
  return true;
}

void InstallLog::Write(const char* format, ...) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char line[2048];
  int used = nbase::FormatInto(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", now.wYear, now.wMonth,
                               now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  va_list args;
  va_start(args, format);
  int text = nbase::FormatInto(line + used, sizeof line - used, format, args);
  va_end(args);
  if (text < 0) return;
  // A line longer than the buffer is cut; the log stays one line per event.
  size_t length = std::min(sizeof line - 1, static_cast<size_t>(used + text));

  std::lock_guard<std::mutex> guard(lock_);
  if (path_.empty()) return;
  pending_.append(line, length);
  pending_ += "\r\n";
  if (pending_.size() >= kFlushAt) FlushLocked();
}

void InstallLog::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  FlushLocked();
}

void InstallLog::FlushLocked() {
  if (path_.empty() || pending_.empty()) return;
  // Judged again at every write: the name may have been replaced meanwhile.
  nbase::ScopedFile file = OpenAt(path_, expected_, OPEN_ALWAYS);
  if (file) ::SetFilePointer(file.get(), 0, nullptr, FILE_END);
  DWORD written = 0;
  // A log that cannot be written is given up on: the run must not depend on it.
  if (file) ::WriteFile(file.get(), pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
  pending_.clear();
}

std::wstring InstallLog::Path() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

InstallLog& TheInstallLog() {
  // Never destroyed: threads of the HTTP component may still report while
  // the process ends. The shell flushes it on the way out.
  static InstallLog* log = new InstallLog;
  return *log;
}

std::wstring DefaultInstallLogPath() { return nbase::GetTempDir() + kProductFolderName + L"-Setup.log"; }

std::string SystemErrorText(uint32_t error) {
  // English where the system has it, so support reads every log alike.
  wchar_t* message = nullptr;
  DWORD length = 0;
  for (DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), 0ul}) {
    length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                              nullptr, error, language, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length) break;
  }
  std::wstring sentence = length && message ? std::wstring(message, length) : std::wstring();
  if (message) ::LocalFree(message);
  while (!sentence.empty() && (sentence.back() == L' ' || sentence.back() == L'\r' || sentence.back() == L'\n'))
    sentence.pop_back();
  std::string text = std::to_string(error);
  if (!sentence.empty()) text += " (" + WideToUtf8(sentence) + ")";
  return text;
}

std::string UrlWithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace quill
