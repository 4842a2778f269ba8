// One download: attempts with resumption by Range, a fixed read buffer
// streamed straight to the file, and the rename that publishes the result.
#include "fetchcore/download.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/number_text.h"
#include "base/scoped_handle.h"
#include "base/thread_stack.h"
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
// Retries after attempts in a row that brought nothing new; an attempt that
// moved the content on starts the count afresh (RetryPlan). A server that
// never answered is tried less often, so an offline user hears soon.
const int kMaxIdleRetries = 5;
const int kMaxIdleRetriesUnanswered = 2;
const DWORD kBackoffCapMs = 8000;
// A download that took in no byte for this many silence limits (Limits::
// receiveMs), over all its attempts, is given up.
const DWORD kStallSilences = 2;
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
  DWORD WriteAll(const char* data, DWORD size);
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
  // When the last byte of content arrived (the start, before the first).
  ULONGLONG lastByteTick_ = 0;
};

DWORD Download::Prepare() {
  DWORD error = SplitHttpsUrl(job_.url, &url_);
  if (error) return error;
  target_ = NarrowPathToWide(job_.target.c_str());
  if (target_.empty()) return ERROR_INVALID_NAME;
  // The partial file is made new: whatever stands at its name (a file the
  // component did not make, or a link that another program planted) is
  // neither truncated nor written through; a name that is taken is passed by.
  for (int attempt = 0; attempt < 10 && !file_; ++attempt) {
    temp_ = target_ + (attempt ? L"." + nbase::WideDecimalText(attempt) : std::wstring()) + L".part";
    file_.reset(CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_ && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!file_) return GetLastError();
  buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer_) return ERROR_NOT_ENOUGH_MEMORY;
  const ProxyRoute route = FindProxy(url_);
  std::string proxy(route.proxy.begin(), route.proxy.end());  // host names and ports: ASCII
  Log("download: %s%s (%s)", route.proxy.empty() ? "direct" : "through proxy ", proxy.c_str(), route.source);
  session_ = OpenSession(route);
  if (!session_) return GetLastError();
  connection_.reset(WinHttp().Connect(session_.get(), url_.host.c_str(), url_.port, 0));
  if (!connection_) return GetLastError();
  return 0;
}

DWORD Download::Run() {
  DWORD error = Prepare();
  RetryPlan plan({kMaxIdleRetries, kMaxIdleRetriesUnanswered, limits_.backoffMs, kBackoffCapMs,
                  static_cast<uint64_t>(limits_.receiveMs) * kStallSilences});
  lastByteTick_ = GetTickCount64();
  for (int attempt = 1; !error; ++attempt) {
    error = Attempt();
    if (!error || !IsRetryable(error)) break;
    const uint64_t silentMs = GetTickCount64() - lastByteTick_;
    const int64_t wait = plan.AfterFailure(received_, everAnswered_, silentMs);
    if (wait < 0) {
      if (plan.stalled()) {
        Log("download: no content for %llu ms at %lld bytes; given up", static_cast<unsigned long long>(silentMs),
            received_);
      } else {
        Log("download: attempt %d ended with %lu at %lld bytes; given up", attempt, error, received_);
      }
      break;
    }
    Log("download: attempt %d ended with %lu at %lld bytes; retrying", attempt, error, received_);
    Sleep(static_cast<DWORD>(wait));
    error = 0;
  }
  if (error && file_) {
    // Removed through the handle the component made it with: a name may
    // have been replaced meanwhile, the handle cannot.
    using SetInfoFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    static const auto setInfo = reinterpret_cast<SetInfoFn>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle"));
    struct {
      BOOLEAN deleteFile;
    } disposition = {TRUE};
    constexpr int kFileDispositionInfo = 4;
    if (setInfo && setInfo(file_.get(), kFileDispositionInfo, &disposition, sizeof disposition)) {
      file_.reset();
      return error;
    }
    file_.reset();
    DeleteFileW(temp_.c_str());  // older systems: by its name
    return error;
  }
  file_.reset();
  // A rename replaces the directory entry at the target, never what a link
  // standing there points at.
  if (!error && !MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(temp_.c_str());
  }
  return error;
}

DWORD Download::Attempt() {
  ScopedInternet request(WinHttp().OpenRequest(connection_.get(), L"GET", url_.pathAndQuery.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE |
                                                WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!request) return GetLastError();
  ConfigureRequest(request.get(), limits_);

  std::wstring headers;
  const bool resuming = received_ > 0;
  if (resuming) {
    headers = L"Range: bytes=" + nbase::WideDecimalText(received_) + L"-\r\n";
    if (!validator_.empty()) headers += L"If-Range: " + validator_ + L"\r\n";
  }
  DWORD status = 0;
  for (bool loggedOn = false;; loggedOn = true) {
    if (!WinHttp().SendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttp().ReceiveResponse(request.get(), nullptr)) {
      DWORD error = GetLastError();
      if (!ProxyRefusedTunnel(request.get())) return error;
      status = HTTP_STATUS_PROXY_AUTH_REQ;
    } else {
      status = QueryStatus(request.get());
    }
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || loggedOn || !OfferProxyLogon(request.get())) break;
    Log("download: the proxy asked for a login; sending the system's log-on");
  }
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
    if (status == HTTP_STATUS_PROXY_AUTH_REQ) Log("download: the proxy asked for a login (HTTP 407)");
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
    if (!WinHttp().ReadData(request, buffer_.get(), kBufferSize, &got)) return GetLastError();
    if (got == 0) break;
    DWORD error = WriteAll(buffer_.get(), got);
    if (error) return error;
    received_ += got;
    lastByteTick_ = GetTickCount64();
    if (total_ >= 0 && received_ > total_) return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    Report(false);
  }
  // WinHTTP ends a body cut short like a complete one: only the length tells.
  if (total_ >= 0 && received_ < total_) return ERROR_WINHTTP_CONNECTION_ERROR;
  Report(true);
  return 0;
}

DWORD Download::WriteAll(const char* data, DWORD size) {
  // A disk that fills up takes part of a write and reports success; the
  // next write of the rest then says why (ERROR_DISK_FULL), which the
  // installer shows as such.
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, size, &written, nullptr)) {
      DWORD error = GetLastError();
      return error ? error : ERROR_WRITE_FAULT;
    }
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
  }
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
  nbase::ReleaseUnusedStack();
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
