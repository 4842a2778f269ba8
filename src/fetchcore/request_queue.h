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

// Runs `work(context)` on the sender thread once nothing is queued before
// it, when that thread is alive and gets there within `waitMs`; the thread
// then leaves the queue to a new sender and ends after `work`, and a flush
// does not wait for it. True when taken; false at once when no sender is
// alive. For downloads: under Wine each live thread holds about 1 MB, and a
// download that starts just after a report would otherwise run beside a
// sender that ends moments later.
bool RunOnIdleSender(HttpQueuedTask work, void* context, unsigned waitMs);

// Waits at most `timeoutMs`: first for each added waiter (work of other
// modules still on its way here), then until every queued request and task
// has ended. True when all of it drained.
bool FlushRequests(unsigned timeoutMs);

// Adds a waiter for FlushRequests; null and repeats are ignored.
void AddFlushWaiter(HttpFlushWaiter waiter);

}  // namespace fetchcore
