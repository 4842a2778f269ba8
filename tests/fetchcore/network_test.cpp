// fetchcore.dll through its exports, as the installer and the telemetry
// library call it, against the local HTTPS test servers (tests/servers).
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fetchcore/fetchcore.h"
#include "loader/http_api.h"
#include "loader/sdk_instance.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int ReadPort(const char* variable) {
  std::wstring dir = quill_test::HostPathFromEnv(variable);
  return dir.empty() ? 0 : std::atoi(quill_test::ReadFileBytes(dir + L"\\port").c_str());
}

// A port on which nothing listens: bound once by us, then released.
int RefusingPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  return ntohs(address.sin_port);
}

// The test server's byte pattern: byte i is i modulo 256.
bool MatchesPattern(const std::string& bytes, size_t size) {
  if (bytes.size() != size) return false;
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != (i & 0xFF)) return false;
  }
  return true;
}

struct Api {
  quill::SDKInstance sdk;
  HttpInitFn init = nullptr;
  HttpDownloadFileFn download = nullptr;
  CreateContentRequestFn request = nullptr;
  HttpFlushFn flush = nullptr;
  HttpSetTimeoutsFn setTimeouts = nullptr;
  HttpInitLogFn initLog = nullptr;
  HttpQueueTaskFn queueTask = nullptr;
};

// What one download reported, filled from the component's threads.
struct Outcome {
  std::mutex lock;
  std::condition_variable changed;
  int doneCalls = 0;
  int result = -1;
  bool contextChanged = false;
  std::vector<std::pair<double, double>> progress;
  DWORD thread = 0;  // of the last progress call
};

void OnDone(void* context, int result) {
  auto* outcome = static_cast<Outcome*>(context);
  std::lock_guard<std::mutex> hold(outcome->lock);
  ++outcome->doneCalls;
  outcome->result = result;
  outcome->changed.notify_all();
}

void OnProgress(void* context, double total, double received) {
  auto* outcome = static_cast<Outcome*>(context);
  std::lock_guard<std::mutex> hold(outcome->lock);
  if (outcome->doneCalls) outcome->contextChanged = true;  // progress after the end is a fault too
  outcome->progress.emplace_back(total, received);
  outcome->thread = GetCurrentThreadId();
}

class FetchcoreTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    api_ = new Api;
    std::string dll = Narrow(quill_test::HostPathFromEnv("QUILL_FETCHCORE_DLL"));
    ASSERT_TRUE(api_->sdk.LoadSdk(dll.c_str())) << dll;
    api_->init = api_->sdk.Get<HttpInitFn>(HTTP_INIT_NAME);
    api_->download = api_->sdk.Get<HttpDownloadFileFn>(HTTP_DOWNLOAD_FILE_NAME);
    api_->request = api_->sdk.Get<CreateContentRequestFn>(CREATE_CONTENT_REQUEST_NAME);
    api_->flush = api_->sdk.Get<HttpFlushFn>(HTTP_FLUSH_NAME);
    api_->setTimeouts = api_->sdk.Get<HttpSetTimeoutsFn>(HTTP_SET_TIMEOUTS_NAME);
    api_->initLog = api_->sdk.Get<HttpInitLogFn>(HTTP_INIT_LOG_NAME);
    api_->queueTask = api_->sdk.Get<HttpQueueTaskFn>(HTTP_QUEUE_TASK_NAME);
    ASSERT_TRUE(api_->init && api_->download && api_->request && api_->flush && api_->setTimeouts && api_->initLog &&
                api_->queueTask);
    // Both deliverables may call http_init on one module.
    EXPECT_EQ(api_->init(), 0);
    EXPECT_EQ(api_->init(), 0);
    // Short limits, so stalls end in about a second, not 30.
    api_->setTimeouts(3000, 1000, 50);
  }

  void SetUp() override {
    port_ = ReadPort("QUILL_FETCH_SERVER");
    untrustedPort_ = ReadPort("QUILL_FETCH_UNTRUSTED");
    ASSERT_GT(port_, 0);
    ASSERT_GT(untrustedPort_, 0);
    dir_ = quill_test::MakeTempFolder(L"fetchcore");
  }

  std::string Url(const std::string& path, int port = 0) const {
    return "https://localhost:" + std::to_string(port ? port : port_) + path;
  }

  // Starts a download and waits for its end (and a little longer, to see a
  // second completion if there were one).
  void Download(const std::string& url, const std::wstring& target, Outcome* outcome) {
    ASSERT_EQ(api_->download(url.c_str(), Narrow(target).c_str(), &OnDone, &OnProgress, 0, outcome, 0), 0);
    std::unique_lock<std::mutex> hold(outcome->lock);
    ASSERT_TRUE(outcome->changed.wait_for(hold, std::chrono::seconds(60), [&] { return outcome->doneCalls > 0; }))
        << url;
    hold.unlock();
    Sleep(150);
  }

  std::vector<std::string> RecordedLines(const std::string& prefix) const {
    std::string all = quill_test::ReadFileBytes(quill_test::HostPathFromEnv("QUILL_FETCH_SERVER") + L"\\record.log");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = all.substr(start, end - start);
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }

  static Api* api_;
  int port_ = 0;
  int untrustedPort_ = 0;
  std::wstring dir_;
};

Api* FetchcoreTest::api_ = nullptr;

TEST_F(FetchcoreTest, DownloadsTheWholeContentWithProgress) {
  static constexpr struct {
    const char* path;
    size_t size;
  } kCases[] = {
      {"/bytes/3000000", 3000000},
      {"/bytes/0", 0},
      {"/redirect/bytes/70000", 70000},       // HTTPS to HTTPS is followed
      {"/cut/900000", 900000},                // resumed with Range
      {"/noranges/cut/300000", 300000},       // the server ignores Range: started over
      // Every answer drops after 64 KiB: 16 attempts, each one moving on.
      {"/cuteach/65536/1000000", 1000000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::wstring target = dir_ + L"pack.zip";
    Outcome outcome;
    Download(Url(c.path), target, &outcome);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.doneCalls, 1);
    EXPECT_FALSE(outcome.contextChanged);
    EXPECT_TRUE(MatchesPattern(quill_test::ReadFileBytes(target), c.size));
    EXPECT_EQ(GetFileAttributesW((target + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_FALSE(outcome.progress.empty());
    double last = -1;
    for (const auto& p : outcome.progress) {
      EXPECT_EQ(p.first, c.size == 0 ? 0.0 : static_cast<double>(c.size));
      EXPECT_GE(p.second, last) << "progress went back";
      last = p.second;
    }
    EXPECT_EQ(last, static_cast<double>(c.size));
    DeleteFileW(target.c_str());
  }
}

TEST_F(FetchcoreTest, FailedDownloadsLeaveNoFileAndEndOnce) {
  enum Server { kTrusted, kUntrusted, kRefusing };
  static constexpr struct {
    const char* path;
    Server server;
    int expected[3];  // any of these results
  } kCases[] = {
      {"/status/404", kTrusted, {404, 404, 404}},
      {"/status/500", kTrusted, {500, 500, 500}},
      {"/cutalways/400000", kTrusted, {ERROR_WINHTTP_CONNECTION_ERROR, ERROR_WINHTTP_CONNECTION_ERROR, ERROR_WINHTTP_CONNECTION_ERROR}},
      // Starts over at every attempt and drops at the same place: no progress.
      {"/noranges/cutat/65536/300000", kTrusted, {ERROR_WINHTTP_CONNECTION_ERROR, ERROR_WINHTTP_CONNECTION_ERROR, ERROR_WINHTTP_CONNECTION_ERROR}},
      // Never to plain HTTP: Windows hands back the redirect, Wine fails it.
      {"/redirect-http/bytes/1000", kTrusted, {302, ERROR_WINHTTP_REDIRECT_FAILED, 302}},
      {"/stall/5000000", kTrusted, {ERROR_WINHTTP_TIMEOUT, WSAETIMEDOUT, WSAETIMEDOUT}},
      {"/stallheaders", kTrusted, {ERROR_WINHTTP_TIMEOUT, WSAETIMEDOUT, WSAETIMEDOUT}},
      // Windows says 12175 or 12045, Wine 12157.
      {"/bytes/1000", kUntrusted,
       {ERROR_WINHTTP_SECURE_FAILURE, ERROR_WINHTTP_SECURE_INVALID_CA, ERROR_WINHTTP_SECURE_CHANNEL_ERROR}},
      {"/bytes/1000", kRefusing, {ERROR_WINHTTP_CANNOT_CONNECT, ERROR_WINHTTP_CANNOT_CONNECT, ERROR_WINHTTP_CANNOT_CONNECT}},
  };
  const int refusing = RefusingPort();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " on server " + std::to_string(c.server));
    int port = c.server == kTrusted ? port_ : c.server == kUntrusted ? untrustedPort_ : refusing;
    std::wstring target = dir_ + L"pack.zip";
    Outcome outcome;
    Download(Url(c.path, port), target, &outcome);
    EXPECT_EQ(outcome.doneCalls, 1);
    EXPECT_TRUE(outcome.result == c.expected[0] || outcome.result == c.expected[1] || outcome.result == c.expected[2])
        << outcome.result;
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((target + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
    double last = -1;
    for (const auto& p : outcome.progress) {
      EXPECT_GE(p.second, last);
      last = p.second;
    }
  }
}

TEST_F(FetchcoreTest, BadArgumentsEndOnceWithAnError) {
  static constexpr struct {
    const char* url;
    const char* target;
  } kCases[] = {
      {"http://localhost/bytes/10", "C:\\x.zip"},  // plain HTTP is never used
      {nullptr, "C:\\x.zip"},
      {"https://localhost/bytes/10", nullptr},
      {"https://localhost/bytes/10", ""},
      {"not a url", "C:\\x.zip"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.url ? c.url : "(null)") + " -> " + (c.target ? c.target : "(null)"));
    Outcome outcome;
    api_->download(c.url, c.target, &OnDone, &OnProgress, 0, &outcome, 0);
    std::unique_lock<std::mutex> hold(outcome.lock);
    ASSERT_TRUE(outcome.changed.wait_for(hold, std::chrono::seconds(10), [&] { return outcome.doneCalls > 0; }));
    EXPECT_NE(outcome.result, 0);
    EXPECT_TRUE(outcome.progress.empty());
  }
}

struct RequestLog {
  std::mutex lock;
  std::vector<int> statuses;
};

void OnRequestDone(void* context, int status) {
  auto* log = static_cast<RequestLog*>(context);
  std::lock_guard<std::mutex> hold(log->lock);
  log->statuses.push_back(status);
}

TEST_F(FetchcoreTest, BurstOfRequestsArrivesInOrder) {
  // The statistics query is a JSON object passed verbatim.
  const int kCount = 25;
  std::vector<std::string> sent;
  RequestLog log;
  std::wstring logFile = dir_ + L"fetch.log";
  ASSERT_EQ(api_->initLog(Narrow(logFile).c_str()), 0);
  for (int i = 0; i < kCount; ++i) {
    // Halfway, a pause that outlasts the sender thread, which ends when idle.
    if (i == kCount / 2) {
      EXPECT_EQ(api_->flush(30000), 1);
      Sleep(2500);
    }
    sent.push_back("/record/burst?data={\"node\":\"inst\",\"n\":\"" + std::to_string(i) + " x\"}");
    ASSERT_EQ(api_->request(Url(sent.back()).c_str(), &OnRequestDone, &log, 0), 0);
  }
  EXPECT_EQ(api_->flush(30000), 1);
  EXPECT_EQ(api_->initLog(nullptr), 0);
  EXPECT_EQ(RecordedLines("/record/burst"), sent);
  // The log names each request, but never its query (identifiers, signature).
  std::string logged = quill_test::ReadFileBytes(logFile);
  EXPECT_NE(logged.find("/record/burst ended with 200"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("data="), std::string::npos) << logged;
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.statuses, std::vector<int>(kCount, 200));
  EXPECT_EQ(api_->request(nullptr, nullptr, nullptr, 0), -1);
}

// Work of another module (the statistics library's reports) runs on the
// sender thread in order with the requests, and a flush waits for it.
struct TaskLog {
  std::mutex lock;
  std::vector<std::string> order;
  std::vector<DWORD> threads;
  Api* api = nullptr;
  std::string followUrl;              // a request the second task queues
  std::function<size_t()> requestsSeen;  // by the server so far
};

void RecordTask(void* context) {
  auto* log = static_cast<TaskLog*>(context);
  Sleep(200);  // a flush must wait for a task that takes its time
  std::lock_guard<std::mutex> hold(log->lock);
  log->order.push_back("task " + std::to_string(log->order.size()) + " after " +
                       std::to_string(log->requestsSeen()) + " requests");
  log->threads.push_back(GetCurrentThreadId());
  if (!log->followUrl.empty()) {
    log->api->request(log->followUrl.c_str(), nullptr, nullptr, 0);
    log->followUrl.clear();
  }
}

TEST_F(FetchcoreTest, TasksRunOnTheSenderInOrderWithRequests) {
  TaskLog log;
  log.api = api_;
  log.requestsSeen = [this] { return RecordedLines("/record/task").size(); };
  const std::vector<std::string> sent = {"/record/task?data=0", "/record/task?data=1", "/record/task?data=2"};
  ASSERT_EQ(api_->request(Url(sent[0]).c_str(), nullptr, nullptr, 0), 0);
  ASSERT_EQ(api_->queueTask(&RecordTask, &log), 0);
  ASSERT_EQ(api_->request(Url(sent[1]).c_str(), nullptr, nullptr, 0), 0);
  {
    std::lock_guard<std::mutex> hold(log.lock);
    log.followUrl = Url(sent[2]);  // queued by the second task, so it follows it
  }
  ASSERT_EQ(api_->queueTask(&RecordTask, &log), 0);
  EXPECT_EQ(api_->flush(30000), 1);
  EXPECT_EQ(RecordedLines("/record/task"), sent);
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.order, (std::vector<std::string>{"task 0 after 1 requests", "task 1 after 2 requests"}));
  ASSERT_EQ(log.threads.size(), 2u);
  EXPECT_NE(log.threads[0], GetCurrentThreadId());
  EXPECT_EQ(api_->queueTask(nullptr, nullptr), -1);
}

// A download asked for while the sender finishes a report runs on that
// thread once the report is done (one thread less beside it), and reports
// queued meanwhile still leave at once. A sender that stays busy does not
// hold a download up.
struct HandOver {
  Api* api = nullptr;
  std::string url;  // reported from the first progress call, when given
  std::mutex lock;
  std::condition_variable changed;
  DWORD taskThread = 0;
  DWORD progressThread = 0;
  int flushedDuringDownload = -1;
  int result = -1;
};

void SlowTask(void* context) {
  auto* handOver = static_cast<HandOver*>(context);
  Sleep(50);  // the download is asked for meanwhile
  std::lock_guard<std::mutex> hold(handOver->lock);
  handOver->taskThread = GetCurrentThreadId();
}

void HandOverProgress(void* context, double total, double received) {
  auto* handOver = static_cast<HandOver*>(context);
  std::lock_guard<std::mutex> hold(handOver->lock);
  handOver->progressThread = GetCurrentThreadId();
  if (handOver->url.empty() || handOver->flushedDuringDownload >= 0 || total <= 0 || received <= 0) return;
  handOver->api->request(handOver->url.c_str(), nullptr, nullptr, 0);
  // The download still holds this thread: the report must leave on another.
  handOver->flushedDuringDownload = handOver->api->flush(20000);
}

void HandOverDone(void* context, int result) {
  auto* handOver = static_cast<HandOver*>(context);
  std::lock_guard<std::mutex> hold(handOver->lock);
  handOver->result = result;
  handOver->changed.notify_all();
}

TEST_F(FetchcoreTest, DownloadsTakeTheSenderOnceItIsIdle) {
  std::wstring target = dir_ + L"handover.zip";
  for (bool reportDuring : {false, true}) {
    SCOPED_TRACE(reportDuring ? "a report during the download" : "a download alone");
    HandOver handOver;
    handOver.api = api_;
    if (reportDuring) handOver.url = Url("/record/handover?data=during");
    ASSERT_EQ(api_->queueTask(&SlowTask, &handOver), 0);
    ASSERT_EQ(api_->download(Url("/bytes/3000000").c_str(), Narrow(target).c_str(), &HandOverDone, &HandOverProgress,
                             0, &handOver, 0),
              0);
    std::unique_lock<std::mutex> hold(handOver.lock);
    ASSERT_TRUE(handOver.changed.wait_for(hold, std::chrono::seconds(60), [&] { return handOver.result >= 0; }));
    EXPECT_EQ(handOver.result, 0);
    EXPECT_EQ(handOver.progressThread, handOver.taskThread);
    EXPECT_EQ(handOver.flushedDuringDownload, reportDuring ? 1 : -1);
    hold.unlock();
    EXPECT_TRUE(MatchesPattern(quill_test::ReadFileBytes(target), 3000000));
  }
  EXPECT_EQ(RecordedLines("/record/handover"), std::vector<std::string>{"/record/handover?data=during"});

  // A report that gets no answer keeps the sender; the download starts beside it.
  RequestLog stalled;
  ASSERT_EQ(api_->request(Url("/stallheaders").c_str(), &OnRequestDone, &stalled, 0), 0);
  Outcome beside;
  Download(Url("/bytes/70000"), target, &beside);
  EXPECT_EQ(beside.result, 0);
  {
    std::lock_guard<std::mutex> hold(stalled.lock);
    EXPECT_TRUE(stalled.statuses.empty()) << "the download waited for the stalled report";
  }
  EXPECT_EQ(api_->flush(30000), 1);
  DeleteFileW(target.c_str());
}

TEST_F(FetchcoreTest, RequestReturnsAtOnceWithTheServerDown) {
  RequestLog log;
  std::string url = Url("/record/down?data={}", RefusingPort());
  auto start = Clock::now();
  ASSERT_EQ(api_->request(url.c_str(), &OnRequestDone, &log, 0), 0);
  long long callMs = MsSince(start);
  // Sending, retries included, happens on the component's thread; the bound
  // here is generous so a busy machine cannot make it flaky.
  EXPECT_LT(callMs, 1000);
  std::cout << "create_content_request took " << callMs << " ms with the server down\n";
  EXPECT_EQ(api_->flush(20000), 1);
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.statuses, std::vector<int>{-static_cast<int>(ERROR_WINHTTP_CANNOT_CONNECT)});
}

TEST_F(FetchcoreTest, ProcessEndsWhileTheSenderWaits) {
  std::wstring command = L"\"" + quill_test::TestProgramDir() + L"fetch_exit_probe.exe\" \"" +
                         quill_test::HostPathFromEnv("QUILL_FETCHCORE_DLL") + L"\" \"https://localhost:" +
                         std::to_wstring(port_) + L"/stallheaders\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  DWORD waited = WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the process did not end";
  EXPECT_EQ(code, 0u);
}

// Last: it leaves the sender busy with requests that are never answered.
TEST_F(FetchcoreTest, FlushKeepsItsBoundWhenNoAnswerComes) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(api_->request(Url("/stallheaders").c_str(), nullptr, nullptr, 0), 0);
  for (unsigned bound : {0u, 300u}) {
    auto start = Clock::now();
    EXPECT_EQ(api_->flush(bound), 0);
    EXPECT_LT(MsSince(start), bound + 2000) << bound;
  }
}

}  // namespace
