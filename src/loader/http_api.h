// The contract with the HTTP component fetchcore.dll: the exported function
// types, shared by both callers and by our own implementation of the DLL.
// Texts passed in are narrow, NUL-terminated and valid only during the call;
// the component copies what it keeps. Callbacks return nothing.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Called once when a download has ended. `result` is 0 on success, else an
// error code (a Win32/WinHTTP error, or the HTTP status when not 200/206).
// The file at the target path is complete before this is called.
typedef void (*HttpDoneCallback)(void* context, int result);

// Download progress: `total` is the Content-Length (0 when unknown),
// `received` the bytes received so far, both in bytes.
typedef void (*HttpProgressCallback)(void* context, double total, double received);

// A queued request has ended: `status` is the HTTP status, or a negative
// error when no answer came.
typedef void (*HttpRequestCallback)(void* context, int status);

// Harmless when repeated. Returns 0.
typedef int (*HttpInitFn)(void);

// Logs the component's activity to `path` (appended); null or "" turns it
// off. Off by default.
typedef int (*HttpInitLogFn)(const char* path);

// Starts a download of `url` to `targetPath` (code page 936) on a thread of
// the component and returns at once: 0 when started. `reserved1` and
// `reserved2` are 0.
typedef int (*HttpDownloadFileFn)(const char* url, const char* targetPath,
                                  HttpDoneCallback done, HttpProgressCallback progress,
                                  int reserved1, void* context, int reserved2);

// Queues a GET of `url` and returns at once: 0 when queued. `done` may be null.
typedef int (*CreateContentRequestFn)(const char* url, HttpRequestCallback done, void* context,
                                      int reserved);

// The outcome of the download that ended last in this process: `error` the
// Win32/WinHTTP error (0 when none), `httpStatus` the status of the last
// answer (0 when no answer came) and `received` the bytes of content taken
// in. Each pointer may be null. Returns 0, or -1 while no download has ended.
// Callers treat the export as optional: another component may lack it.
typedef int (*HttpDownloadResultFn)(unsigned* error, unsigned* httpStatus, double* received);

// Waits at most `timeoutMs` for queued requests to be sent. Returns 1 when the
// queue drained, 0 when the time ran out.
typedef int (*HttpFlushFn)(unsigned timeoutMs);

// Work another module has accepted but not yet queued here (a caller that
// builds its requests on a thread of its own). Returns 1 once all of it has
// been queued, 0 when `timeoutMs` ran out first.
typedef int (*HttpFlushWaiter)(unsigned timeoutMs);
// Adds `waiter` to what http_flush waits for: each waiter gets the time left,
// in the order added, before the queue itself. Adding one twice keeps one.
// Returns 0. Callers treat the export as optional.
typedef int (*HttpAddFlushWaiterFn)(HttpFlushWaiter waiter);

// Work for the thread that sends the queued requests.
typedef void (*HttpQueuedTask)(void* context);
// Queues `task`, which then runs once on the thread that sends the queued
// requests, after everything queued before it; the requests it queues follow
// it in order. http_flush waits for it as for a request. Returns 0 when
// queued, -1 when not (it then never runs). Callers treat the export as
// optional.
typedef int (*HttpQueueTaskFn)(HttpQueuedTask task, void* context);

#ifdef __cplusplus
}
#endif

// Export names, looked up by the callers.
#define HTTP_INIT_NAME "http_init"
#define HTTP_INIT_LOG_NAME "http_init_log"
#define HTTP_DOWNLOAD_FILE_NAME "http_download_file"
#define CREATE_CONTENT_REQUEST_NAME "create_content_request"
#define HTTP_FLUSH_NAME "http_flush"
#define HTTP_DOWNLOAD_RESULT_NAME "http_download_result"
#define HTTP_ADD_FLUSH_WAITER_NAME "http_add_flush_waiter"
#define HTTP_QUEUE_TASK_NAME "http_queue_task"
