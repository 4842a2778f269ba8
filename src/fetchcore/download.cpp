// One download: attempts with resumption by Range, a fixed read buffer
// streamed straight to the file, and the rename that publishes the result.
#include "fetchcore/download.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/scoped_handle.h"
#include "fetchcore/log.h"
#include "fetchcore/request_queue.h"
#include "fetchcore/session.h"
#include "fetchcore/threads.h"
#include "fetchcore/url_text.h"

namespace fetchcore {
namespace {

// Bytes read per WinHttpReadData call; allocated once per download. A 1 MiB
// buffer moved the package no faster and held 1 MB more for the whole
// download.
const DWORD kBufferSize = 64 << 10;
// Attempts after the first one, counted over the whole download. A server
// that never answered is tried less often, so an offline user hears soon.
const int kMaxRetries = 5;
const int kMaxRetriesUnanswered = 2;
const DWORD kBackoffCapMs = 8000;
// Progress is reported at most this often, except for the last call.
const ULONGLONG kProgressIntervalMs = 50;
// How long a download waits for the statistics sender to finish what it has
// queued before it starts on a thread of its own.
const unsigned kIdleSenderWaitMs = 200;

struct Job {
  std::string url;
  std::string target;
  HttpDoneCallback done = nullptr;
  HttpProgressCallback progress = nullptr;
  void* context = nullptr;
};

class Download {
 public:
  explicit Download(const Job& job) : job_(job), limits_(DownloadLimits()) {}

  // 0 when the target holds the whole content, else the error or HTTP status.
  DWORD Run();

  // The result as callers may ask for it afterwards.
  DownloadResult Result(DWORD runResult) const;

 private:
  DWORD Prepare();
  DWORD Attempt();
  DWORD ReadBody(HINTERNET request);
  void Report(bool force);
  bool Truncate();

  const Job& job_;
  const Limits limits_;
  UrlParts url_;
  std::wstring target_;
  std::wstring temp_;
  nbase::ScopedFile file_;
  ScopedInternet session_;
  ScopedInternet connection_;
  ProxyChoice proxy_;
  std::unique_ptr<char[]> buffer_;

  // Bytes in the temporary file, and the length of the whole content (-1
  // while unknown).
  long long received_ = 0;
  long long total_ = -1;
  // What identifies the content (ETag or Last-Modified) for If-Range.
  std::wstring validator_;
  // Progress only ever moves forward, also when a server that ignores Range
  // makes us start over.
  long long reported_ = -1;
  bool everAnswered_ = false;
  DWORD lastStatus_ = 0;
  // Run's result is the HTTP status when an answer was refused for it.
  bool refusedStatus_ = false;
  ULONGLONG lastReportTick_ = 0;
};

DWORD Download::Prepare() {
  DWORD error = SplitHttpsUrl(job_.url, &url_);
  if (error) return error;
  target_ = NarrowPathToWide(job_.target.c_str());
  if (target_.empty()) return ERROR_INVALID_NAME;
  temp_ = target_ + L".part";
  file_.reset(CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file_) return GetLastError();
  buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer_) return ERROR_NOT_ENOUGH_MEMORY;
  session_ = OpenSession();
  if (!session_) return GetLastError();
  connection_.reset(WinHttpConnect(session_.get(), url_.host.c_str(), url_.port, 0));
  if (!connection_) return GetLastError();
  proxy_.Resolve(session_.get(), url_.full);
  return 0;
}

DWORD Download::Run() {
  DWORD error = Prepare();
  for (int retry = 0; !error; ++retry) {
    error = Attempt();
    const bool answered = everAnswered_;
    if (!error || !IsRetryable(error) || retry >= (answered ? kMaxRetries : kMaxRetriesUnanswered)) break;
    Log("download: attempt %d ended with %lu at %lld bytes; retrying", retry + 1, error, received_);
    Sleep(BackoffMs(retry, limits_.backoffMs, kBackoffCapMs));
    error = 0;
  }
  bool hadFile = static_cast<bool>(file_);
  file_.reset();
  if (!error && !MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error && hadFile) DeleteFileW(temp_.c_str());
  return error;
}

DWORD Download::Attempt() {
  ScopedInternet request(WinHttpOpenRequest(connection_.get(), L"GET", url_.pathAndQuery.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE |
                                                WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!request) return GetLastError();
  ConfigureRequest(request.get(), limits_);
  proxy_.ApplyTo(request.get());

  std::wstring headers;
  const bool resuming = received_ > 0;
  if (resuming) {
    headers = L"Range: bytes=" + std::to_wstring(received_) + L"-\r\n";
    if (!validator_.empty()) headers += L"If-Range: " + validator_ + L"\r\n";
  }
  if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return GetLastError();
  }

  DWORD status = QueryStatus(request.get());
  everAnswered_ = true;
  lastStatus_ = status;
  refusedStatus_ = false;
  std::wstring value;
  if (resuming && status == 206) {
    ContentRange range;
    if (!QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_RANGE, &value)) return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    std::string narrow(value.begin(), value.end());
    if (!ParseContentRange(narrow, &range) || range.first != received_ ||
        (total_ >= 0 && range.total >= 0 && range.total != total_)) {
      Log("download: unusable Content-Range on resume");
      return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    }
  } else if (status == 200) {
    // A first answer, or a server that sends the whole content again.
    if (resuming && !Truncate()) return GetLastError();
    total_ = -1;
    if (QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, &value)) total_ = _wtoi64(value.c_str());
    validator_.clear();
    if (QueryHeader(request.get(), WINHTTP_QUERY_ETAG, &value) ||
        QueryHeader(request.get(), WINHTTP_QUERY_LAST_MODIFIED, &value)) {
      validator_ = value;
    }
  } else {
    Log("download: status %lu", status);
    refusedStatus_ = status != 0;
    return status ? status : ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
  }
  Report(true);
  return ReadBody(request.get());
}

DWORD Download::ReadBody(HINTERNET request) {
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer_.get(), kBufferSize, &got)) return GetLastError();
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(file_.get(), buffer_.get(), got, &written, nullptr) || written != got) {
      DWORD error = GetLastError();
      return error ? error : ERROR_WRITE_FAULT;
    }
    received_ += got;
    if (total_ >= 0 && received_ > total_) return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    Report(false);
  }
  // WinHTTP ends a body cut short like a complete one: only the length tells.
  if (total_ >= 0 && received_ < total_) return ERROR_WINHTTP_CONNECTION_ERROR;
  Report(true);
  return 0;
}

bool Download::Truncate() {
  LARGE_INTEGER zero = {};
  received_ = 0;
  return SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
}

void Download::Report(bool force) {
  if (!job_.progress || received_ <= reported_) return;
  ULONGLONG now = GetTickCount64();
  bool last = total_ >= 0 && received_ == total_;
  if (!force && !last && now - lastReportTick_ < kProgressIntervalMs) return;
  lastReportTick_ = now;
  reported_ = received_;
  job_.progress(job_.context, total_ > 0 ? static_cast<double>(total_) : 0.0, static_cast<double>(received_));
}

DownloadResult Download::Result(DWORD runResult) const {
  DownloadResult result;
  result.error = runResult && !(refusedStatus_ && runResult == lastStatus_) ? runResult : 0;
  result.httpStatus = lastStatus_;
  result.received = received_;
  return result;
}

std::mutex& ResultLock() {
  static std::mutex* lock = new std::mutex;  // threads may still report at exit
  return *lock;
}
bool haveResult = false;
DownloadResult lastResult;

void KeepResult(const DownloadResult& result) {
  std::lock_guard<std::mutex> guard(ResultLock());
  lastResult = result;
  haveResult = true;
}

void RunJob(void* parameter) {
  std::unique_ptr<Job> job(static_cast<Job*>(parameter));
  Log("download: start %s", UrlForLog(job->url).c_str());
  DWORD result;
  {
    Download download(*job);
    result = download.Run();
    // Kept before `done` runs, so the caller that waits for it can ask.
    KeepResult(download.Result(result));
  }
  Log("download: end %s with %lu", UrlForLog(job->url).c_str(), result);
  if (job->done) job->done(job->context, static_cast<int>(result));
}

DWORD WINAPI DownloadThread(void* parameter) {
  RunJob(parameter);
  return 0;
}

}  // namespace

int StartDownload(const char* url, const char* targetPath, HttpDoneCallback done, HttpProgressCallback progress,
                  void* context) {
  std::unique_ptr<Job> job(new (std::nothrow) Job);
  DWORD error = ERROR_NOT_ENOUGH_MEMORY;
  if (job) {
    // Bad arguments are reported through `done` on the download thread, like
    // every other failure, so a caller that waits for it is never stranded.
    job->url = url ? url : "";
    job->target = targetPath ? targetPath : "";
    job->done = done;
    job->progress = progress;
    job->context = context;
    // A statistics report sent just before (the install start) usually
    // leaves its thread within tens of milliseconds; the download takes that
    // thread rather than run beside it. Otherwise it gets a thread of its own.
    error = RunOnIdleSender(&RunJob, job.get(), kIdleSenderWaitMs) ? 0
                                                                    : StartComponentThread(&DownloadThread, job.get());
    if (!error) {
      job.release();
      return 0;
    }
  }
  Log("download: could not start (%lu)", error);
  DownloadResult refused;
  refused.error = error;
  KeepResult(refused);
  if (done) done(context, static_cast<int>(error));
  return static_cast<int>(error);
}

bool LastDownloadResult(DownloadResult* result) {
  std::lock_guard<std::mutex> guard(ResultLock());
  if (haveResult) *result = lastResult;
  return haveResult;
}

}  // namespace fetchcore
