// The exported functions of fetchcore.dll, declared with C linkage. They
// never throw and copy every text they keep.
#pragma once

#include "fetchcore/fetchcore.h"
#include "loader/http_api.h"

extern "C" {
int http_init(void);
int http_init_log(const char* path);
int http_download_file(const char* url, const char* targetPath, HttpDoneCallback done,
                       HttpProgressCallback progress, int reserved1, void* context, int reserved2);
int create_content_request(const char* url, HttpRequestCallback done, void* context, int reserved);
int http_flush(unsigned timeoutMs);
int http_add_flush_waiter(HttpFlushWaiter waiter);
int http_queue_task(HttpQueuedTask task, void* context);
int http_download_result(unsigned* error, unsigned* httpStatus, double* received);
int http_set_timeouts(unsigned connectMs, unsigned receiveMs, unsigned retryWaitMs);
}
