// fetchcore.dll beyond the callers' contract (loader/http_api.h): the export
// that tunes its limits, used by tests and available to any caller.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Sets the time to connect, the longest silence of a transfer (also the wait
// for an answer's headers) and the first wait before a retry, in
// milliseconds, for transfers started afterwards; 0 restores a default
// (15 s, 30 s, 1 s). A download that takes in no byte for twice the silence,
// over all its attempts, is given up. Queued requests use at most 5 s for
// each time-out and a quarter of the retry wait. Returns 0.
typedef int (*HttpSetTimeoutsFn)(unsigned connectMs, unsigned receiveMs, unsigned retryWaitMs);

#ifdef __cplusplus
}
#endif

#define HTTP_SET_TIMEOUTS_NAME "http_set_timeouts"
