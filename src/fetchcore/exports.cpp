#include "fetchcore/exports.h"

#include "fetchcore/download.h"
#include "fetchcore/log.h"
#include "fetchcore/request_queue.h"
#include "fetchcore/session.h"

#include <type_traits>

// The exports must keep exactly the types the callers bind them to.
static_assert(std::is_same<decltype(&http_init), HttpInitFn>::value, "http_init");
static_assert(std::is_same<decltype(&http_init_log), HttpInitLogFn>::value, "http_init_log");
static_assert(std::is_same<decltype(&http_download_file), HttpDownloadFileFn>::value, "http_download_file");
static_assert(std::is_same<decltype(&create_content_request), CreateContentRequestFn>::value,
              "create_content_request");
static_assert(std::is_same<decltype(&http_flush), HttpFlushFn>::value, "http_flush");
static_assert(std::is_same<decltype(&http_add_flush_waiter), HttpAddFlushWaiterFn>::value,
              "http_add_flush_waiter");
static_assert(std::is_same<decltype(&http_download_result), HttpDownloadResultFn>::value, "http_download_result");
static_assert(std::is_same<decltype(&http_set_timeouts), HttpSetTimeoutsFn>::value, "http_set_timeouts");
static_assert(std::is_same<decltype(&http_queue_task), HttpQueueTaskFn>::value, "http_queue_task");

// Nothing is started here: threads and WinHTTP sessions are made on first
// use, so that repeated calls from several loaders are harmless.
int http_init(void) { return 0; }

int http_init_log(const char* path) {
  try {
    return fetchcore::SetLogFile(path) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int http_download_file(const char* url, const char* targetPath, HttpDoneCallback done,
                       HttpProgressCallback progress, int, void* context, int) {
  try {
    return fetchcore::StartDownload(url, targetPath, done, progress, context);
  } catch (...) {
    return -1;
  }
}

int create_content_request(const char* url, HttpRequestCallback done, void* context, int) {
  try {
    return fetchcore::QueueRequest(url, done, context);
  } catch (...) {
    return -1;
  }
}

int http_queue_task(HttpQueuedTask task, void* context) {
  try {
    return fetchcore::QueueTask(task, context);
  } catch (...) {
    return -1;
  }
}

int http_flush(unsigned timeoutMs) {
  try {
    return fetchcore::FlushRequests(timeoutMs) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int http_add_flush_waiter(HttpFlushWaiter waiter) {
  try {
    fetchcore::AddFlushWaiter(waiter);
    return 0;
  } catch (...) {
    return -1;
  }
}

int http_download_result(unsigned* error, unsigned* httpStatus, double* received) {
  fetchcore::DownloadResult result;
  if (!fetchcore::LastDownloadResult(&result)) return -1;
  if (error) *error = result.error;
  if (httpStatus) *httpStatus = result.httpStatus;
  if (received) *received = static_cast<double>(result.received);
  return 0;
}

int http_set_timeouts(unsigned connectMs, unsigned receiveMs, unsigned retryWaitMs) {
  fetchcore::SetLimits(connectMs, receiveMs, retryWaitMs);
  return 0;
}
