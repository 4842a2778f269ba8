#include "fetchcore/request_queue.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_stack.h"
#include "fetchcore/log.h"
#include "fetchcore/session.h"
#include "fetchcore/threads.h"
#include "fetchcore/url_text.h"

namespace fetchcore {
namespace {

// Reports are small; a queue this long means the network is gone, and older
// reports are worth more than a flood of new ones.
const size_t kMaxQueued = 1000;
const int kMaxRetries = 2;
const DWORD kBackoffCapMs = 2000;
// Answers are read to their end, up to this much, and dropped.
const DWORD kMaxAnswerBytes = 64 * 1024;
// How long the sender thread waits for a next request before it ends. Under
// Wine each live thread holds about 1 MB, so it does not wait long; but the
// statistics events of a step come a few at a time, often less than half a
// second apart, and a sender that had to be started again for each would put
// a thread start (0.3 to 0.8 ms under Wine, once TLS is loaded) on the thread
// that reported the event.
constexpr auto kSenderLinger = std::chrono::milliseconds(500);

struct Item {
  std::string url;
  HttpRequestCallback done = nullptr;
  void* context = nullptr;
  HttpQueuedTask task = nullptr;  // runs in place of a request
};

class Sender {
 public:
  int Send(const std::string& url);

 private:
  DWORD SendOnce(const UrlParts& parts, DWORD* status);

  // The session is opened for the route of the host it last sent to, and
  // opened again when a request goes to a host of another route.
  ScopedInternet session_;
  std::wstring routeHost_;
  ProxyRoute route_;
};

// Never destroyed: the process may end while the sender still holds the
// lock or waits in WinHTTP, and DllMain must not wait for it.
struct Queue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Item> items;
  bool sending = false;
  bool running = false;  // the sender thread is alive and will look at `items` again
  // Work waiting for the sender to be idle (RunOnIdleSender), and whether
  // the sender has taken it.
  HttpQueuedTask idleWork = nullptr;
  void* idleContext = nullptr;
  bool idleTaken = false;
  DWORD senderThread = 0;  // the live sender's id, 0 when none
  // Used by one sender thread at a time; it outlives each thread, so the
  // session and the proxy found for the host are kept between bursts.
  Sender sender;
  // Guarded by `lock`; called without it, since a waiter's module queues
  // its requests here meanwhile.
  std::vector<HttpFlushWaiter> waiters;
};

Queue& TheQueue() {
  static Queue* queue = new Queue;
  return *queue;
}

int Sender::Send(const std::string& url) {
  UrlParts parts;
  DWORD error = SplitHttpsUrl(url, &parts);
  if (error) return -static_cast<int>(error);
  if (!session_ || routeHost_ != parts.host) {
    ProxyRoute route = FindProxy(parts);
    if (!session_ || route.proxy != route_.proxy) {
      session_ = OpenSession(route);
      if (!session_) {
        routeHost_.clear();
        return -static_cast<int>(GetLastError());
      }
      std::string proxy(route.proxy.begin(), route.proxy.end());  // host names and ports: ASCII
      Log("request: %s%s (%s)", route.proxy.empty() ? "direct" : "through proxy ", proxy.c_str(), route.source);
    }
    route_ = route;
    routeHost_ = parts.host;
  }
  const Limits limits = RequestLimits();
  for (int retry = 0;; ++retry) {
    DWORD status = 0;
    error = SendOnce(parts, &status);
    bool again = error ? IsRetryable(error) : status >= 500;
    if (!again || retry >= kMaxRetries) return error ? -static_cast<int>(error) : static_cast<int>(status);
    Sleep(BackoffMs(retry, limits.backoffMs, kBackoffCapMs));
  }
}

DWORD Sender::SendOnce(const UrlParts& parts, DWORD* status) {
  ScopedInternet connection(WinHttp().Connect(session_.get(), parts.host.c_str(), parts.port, 0));
  if (!connection) return GetLastError();
  ScopedInternet request(WinHttp().OpenRequest(connection.get(), L"GET", parts.pathAndQuery.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE |
                                                WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!request) return GetLastError();
  ConfigureRequest(request.get(), RequestLimits());
  for (bool loggedOn = false;; loggedOn = true) {
    if (!WinHttp().SendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttp().ReceiveResponse(request.get(), nullptr)) {
      DWORD error = GetLastError();
      if (!ProxyRefusedTunnel(request.get())) return error;
      *status = HTTP_STATUS_PROXY_AUTH_REQ;
    } else {
      *status = QueryStatus(request.get());
    }
    if (*status != HTTP_STATUS_PROXY_AUTH_REQ || loggedOn || !OfferProxyLogon(request.get())) break;
  }
  char sink[4096];
  DWORD got = 0;
  for (DWORD total = 0; total < kMaxAnswerBytes; total += got) {
    // The reply is not used; a broken reply body does not change the status.
    if (!WinHttp().ReadData(request.get(), sink, sizeof sink, &got) || got == 0) break;
  }
  return 0;
}

DWORD WINAPI SenderThread(void*) {
  nbase::ReleaseUnusedStack();
  Queue& queue = TheQueue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.senderThread = GetCurrentThreadId();
  }
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> hold(queue.lock);
      if (!queue.changed.wait_for(hold, kSenderLinger, [&] { return !queue.items.empty() || queue.idleWork; })) {
        // Decided under the lock: a request queued from now on starts a new thread.
        queue.running = false;
        queue.senderThread = 0;
        return 0;
      }
      if (queue.items.empty()) {
        // Idle: this thread becomes the waiting work's and the queue gets a new sender.
        HttpQueuedTask work = queue.idleWork;
        void* context = queue.idleContext;
        queue.idleWork = nullptr;
        queue.idleTaken = true;
        queue.running = false;
        queue.senderThread = 0;
        hold.unlock();
        queue.changed.notify_all();
        work(context);
        return 0;
      }
      item = std::move(queue.items.front());
      queue.items.pop_front();
      queue.sending = true;
    }
    if (item.task) {
      item.task(item.context);
    } else {
      int status = queue.sender.Send(item.url);
      Log("request: %s ended with %d", UrlForLog(item.url).c_str(), status);
      if (item.done) item.done(item.context, status);
    }
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      queue.sending = false;
    }
    queue.changed.notify_all();
  }
}

int Enqueue(Item item) {
  Queue& queue = TheQueue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.items.size() >= kMaxQueued) {
      Log("request: queue full, dropped %s", item.task ? "a task" : UrlForLog(item.url).c_str());
      return -1;
    }
    if (!queue.running) {
      DWORD error = StartComponentThread(&SenderThread, nullptr);
      if (error) {
        Log("request: sender could not start (%lu)", error);
        return -1;
      }
      queue.running = true;
    }
    queue.items.push_back(std::move(item));
  }
  queue.changed.notify_all();
  return 0;
}

}  // namespace

int QueueRequest(const char* url, HttpRequestCallback done, void* context) {
  if (!url || !*url) return -1;
  Item item;
  item.url = url;
  item.done = done;
  item.context = context;
  return Enqueue(std::move(item));
}

int QueueTask(HttpQueuedTask task, void* context) {
  if (!task) return -1;
  Item item;
  item.task = task;
  item.context = context;
  return Enqueue(std::move(item));
}

bool RunOnIdleSender(HttpQueuedTask work, void* context, unsigned waitMs) {
  if (!work) return false;
  Queue& queue = TheQueue();
  std::unique_lock<std::mutex> hold(queue.lock);
  // The sender itself (a callback that starts a download) would wait for itself.
  if (!queue.running || queue.idleWork || queue.idleTaken || queue.senderThread == GetCurrentThreadId()) return false;
  queue.idleWork = work;
  queue.idleContext = context;
  queue.changed.notify_all();
  queue.changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return queue.idleTaken || !queue.running; });
  bool taken = queue.idleTaken;
  // Withdrawn under the lock when not taken: the sender cannot take it later.
  queue.idleWork = nullptr;
  queue.idleTaken = false;
  return taken;
}

bool FlushRequests(unsigned timeoutMs) {
  Queue& queue = TheQueue();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<unsigned>(ms.count() > 0 ? ms.count() : 0);
  };
  std::vector<HttpFlushWaiter> waiters;
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    waiters = queue.waiters;
  }
  bool drained = true;
  for (HttpFlushWaiter waiter : waiters) drained = waiter(left()) != 0 && drained;
  std::unique_lock<std::mutex> hold(queue.lock);
  return queue.changed.wait_until(hold, deadline, [&] { return queue.items.empty() && !queue.sending; }) &&
         drained;
}

void AddFlushWaiter(HttpFlushWaiter waiter) {
  if (!waiter) return;
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> hold(queue.lock);
  for (HttpFlushWaiter known : queue.waiters)
    if (known == waiter) return;
  queue.waiters.push_back(waiter);
}

}  // namespace fetchcore
