// The install log: a plain UTF-8 text file that tells support what a run did
// (codes, folder, download, every entry that failed, parked files, the
// closing steps and the outcome). Lines collect in memory and go to the file
// in blocks, at the outcome and at exit, so a large package costs no write
// per entry. Never holds the signing constant or a device identifier.
// Callable from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/string_util.h"

namespace quill {

class InstallLog {
 public:
  InstallLog() = default;
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;
  ~InstallLog() { Flush(); }

  // Starts a new log at `path`, replacing an older one. When a link (or
  // anything that resolves elsewhere) stands at that name, the log goes to a
  // fresh name beside it and says so at its top. False when no file can be
  // made; the log then keeps nothing.
  bool Open(const std::wstring& path);

  // One line, with the local time in front. printf-style, UTF-8 text; wide
  // texts go in through WideToUtf8.
  void Write(const char* format, ...) NBASE_PRINTF_FORMAT(2, 3);

  // Writes what has collected. The file is opened only for the write, so a
  // viewer may hold it open meanwhile.
  void Flush();

  // Where the log is; empty while none is open.
  std::wstring Path() const;

 private:
  void FlushLocked();

  mutable std::mutex lock_;
  std::wstring path_;
  std::wstring expected_;  // where path_ resolves to when no link stands there
  std::string pending_;
};

// The process's install log.
InstallLog& TheInstallLog();

// "Quillmere-Setup.log" in the temporary folder.
std::wstring DefaultInstallLogPath();

// "5 (Access is denied.)": a system error number with the system's sentence.
std::string SystemErrorText(uint32_t error);

// A URL as it may be logged: without its query or fragment.
std::string UrlWithoutQuery(const std::string& url);

}  // namespace quill
