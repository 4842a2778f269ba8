// Fire-and-forget GET requests (statistics), sent in order by one thread,
// and work of other modules run on that thread in the same order.
#pragma once

#include "loader/http_api.h"

namespace fetchcore {

// Copies `url` into the queue and returns at once: 0 when queued, -1 when
// the URL is missing, the queue is full or the sender cannot start. The
// sender thread starts on the first call. Each request gets a short
// time-out and at most two more attempts; `done` (may be null) is then
// called on the sender thread with the HTTP status, or with the negated
// error when no answer came.
int QueueRequest(const char* url, HttpRequestCallback done, void* context);

// Queues `task` to run once on the sender thread, in order with the requests:
// 0 when queued, -1 when `task` is null, the queue is full or the sender
// cannot start.
int QueueTask(HttpQueuedTask task, void* context);

// Waits at most `timeoutMs`: first for each added waiter (work of other
// modules still on its way here), then until every queued request and task
// has ended. True when all of it drained.
bool FlushRequests(unsigned timeoutMs);

// Adds a waiter for FlushRequests; null and repeats are ignored.
void AddFlushWaiter(HttpFlushWaiter waiter);

}  // namespace fetchcore
