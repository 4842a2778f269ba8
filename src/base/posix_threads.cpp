// The POSIX thread calls of the C++ run-time, for each of the shipped
// binaries (linked into them as an object, ahead of the static thread
// library, so that none of that library's members is pulled in).
//
// The compiler's C++ library and unwinder are built on POSIX threads: they
// call the few functions below for std::thread, std::mutex,
// std::condition_variable, std::chrono's clocks, thread-safe statics, the
// exception globals and thread_local. The static thread library that
// provides them by default links some 34 KB into every binary (thread
// records, cancellation, read-write locks, spin locks, its own clocks),
// because its members are large and call each other. This file gives
// exactly the functions the binaries call, on plain Win32 calls that Windows
// XP SP3 has, with the types and constants of that library's headers (the
// C++ library was compiled against them):
// - mutexes are critical sections (recursive by nature, which serves the
//   recursive kind and is allowed for the plain one), made on first use
//   when a mutex was initialised statically;
// - a condition variable is a queue of waiting threads, each waiting on an
//   event of its own: a signal takes the first waiter out of the queue and
//   sets its event under the queue's lock, so no signal is lost and none is
//   left behind for a later wait;
// - keys are TLS slots; their destructors run at thread exit through the
//   C run-time's own list of key destructors (the way the compiler's Win32
//   thread model registers them), for every thread, ours or the host's.
//   The run-time never deletes its keys: a library that a host unloads
//   leaves its slots (two) allocated, as the thread library left its own;
//   our programs never unload theirs;
// - threads are the C run-time's threads (_beginthreadex), as before
//   (posix_thread_start.cpp, for the installer alone).
// Only what the binaries call is here. The shipped files link an empty
// thread library in place of the real one (see CMakeLists.txt), so that a
// call the run-time makes beyond these fails their link rather than bringing
// a second implementation in beside this one.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

extern "C" {
// The C run-time's list of key destructors, run at every thread's exit
// (mingw-w64's TLS callback).
int __mingwthr_key_dtor(DWORD key, void (*dtor)(void*));
int __mingwthr_remove_key_dtor(DWORD key);
}

namespace {

// ---- Mutexes --------------------------------------------------------------

struct Mutex {
  CRITICAL_SECTION section;
};

bool IsStaticInitializer(intptr_t value) {
  return value == GENERIC_INITIALIZER || value == GENERIC_ERRORCHECK_INITIALIZER ||
         value == GENERIC_RECURSIVE_INITIALIZER;
}

Mutex* NewMutex() {
  Mutex* mutex = static_cast<Mutex*>(malloc(sizeof(Mutex)));
  if (mutex) InitializeCriticalSection(&mutex->section);
  return mutex;
}

void DeleteMutex(Mutex* mutex) {
  DeleteCriticalSection(&mutex->section);
  free(mutex);
}

// The mutex behind `m`, made now if it was initialised statically; null
// when there is no memory for it.
Mutex* MutexOf(pthread_mutex_t* m) {
  intptr_t value = __atomic_load_n(m, __ATOMIC_ACQUIRE);
  if (!IsStaticInitializer(value)) return reinterpret_cast<Mutex*>(value);
  Mutex* made = NewMutex();
  if (!made) return nullptr;
  if (__atomic_compare_exchange_n(m, &value, reinterpret_cast<intptr_t>(made), false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return made;
  }
  // Another thread made it first: `value` is now its mutex.
  DeleteMutex(made);
  return reinterpret_cast<Mutex*>(value);
}

// ---- Condition variables --------------------------------------------------

struct Waiter {
  Waiter* next;
  HANDLE event;
  bool queued;
};

struct Condition {
  CRITICAL_SECTION lock;
  Waiter* head;
  Waiter* tail;
};

Condition* ConditionOf(pthread_cond_t* c, bool make) {
  intptr_t value = __atomic_load_n(c, __ATOMIC_ACQUIRE);
  if (value != GENERIC_INITIALIZER) return reinterpret_cast<Condition*>(value);
  if (!make) return nullptr;
  Condition* made = static_cast<Condition*>(malloc(sizeof(Condition)));
  if (!made) return nullptr;
  InitializeCriticalSection(&made->lock);
  made->head = made->tail = nullptr;
  if (__atomic_compare_exchange_n(c, &value, reinterpret_cast<intptr_t>(made), false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return made;
  }
  DeleteCriticalSection(&made->lock);
  free(made);
  return reinterpret_cast<Condition*>(value);
}

// Under the condition's lock: wakes the first waiter.
bool WakeFirst(Condition* condition) {
  Waiter* waiter = condition->head;
  if (!waiter) return false;
  condition->head = waiter->next;
  if (!condition->head) condition->tail = nullptr;
  waiter->queued = false;
  SetEvent(waiter->event);
  return true;
}

// Under the condition's lock: takes `waiter` out of the queue.
void Unlink(Condition* condition, Waiter* waiter) {
  Waiter* previous = nullptr;
  for (Waiter* at = condition->head; at; previous = at, at = at->next) {
    if (at != waiter) continue;
    (previous ? previous->next : condition->head) = at->next;
    if (condition->tail == at) condition->tail = previous;
    return;
  }
}

// The calling thread's event for its waits (auto-reset), made on its first
// wait and closed at its exit; null when none can be made.
pthread_key_t waitEventKey;
pthread_once_t waitEventOnce = PTHREAD_ONCE_INIT;
bool waitEventKeyMade = false;

void CloseWaitEvent(void* event) { CloseHandle(static_cast<HANDLE>(event)); }

void MakeWaitEventKey() { waitEventKeyMade = pthread_key_create(&waitEventKey, CloseWaitEvent) == 0; }

HANDLE WaitEvent() {
  pthread_once(&waitEventOnce, MakeWaitEventKey);
  if (!waitEventKeyMade) return nullptr;
  HANDLE event = static_cast<HANDLE>(pthread_getspecific(waitEventKey));
  if (event) return event;
  DWORD lastError = GetLastError();
  event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event && pthread_setspecific(waitEventKey, event) != 0) {
    CloseHandle(event);
    event = nullptr;
  }
  SetLastError(lastError);
  return event;
}

// Milliseconds from now until the CLOCK_REALTIME time `until`, rounded up so
// that a wait never ends before it; 0 when it has passed.
DWORD MillisecondsUntil(const timespec* until) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long nanoseconds = (static_cast<long long>(until->tv_sec) - now.tv_sec) * 1000000000LL +
                          (until->tv_nsec - now.tv_nsec);
  if (nanoseconds <= 0) return 0;
  long long milliseconds = (nanoseconds + 999999) / 1000000;
  // The longest wait short of INFINITE; the caller checks its deadline again.
  return milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
}

int Wait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* until) {
  Condition* condition = ConditionOf(c, true);
  HANDLE event = WaitEvent();
  if (!condition || !event) return ENOMEM;
  Waiter self{nullptr, event, true};
  EnterCriticalSection(&condition->lock);
  (condition->tail ? condition->tail->next : condition->head) = &self;
  condition->tail = &self;
  LeaveCriticalSection(&condition->lock);

  pthread_mutex_unlock(m);
  DWORD waited = WaitForSingleObject(event, until ? MillisecondsUntil(until) : INFINITE);
  EnterCriticalSection(&condition->lock);
  int result = 0;
  if (self.queued) {
    Unlink(condition, &self);
    if (waited == WAIT_TIMEOUT) result = ETIMEDOUT;
  } else if (waited != WAIT_OBJECT_0) {
    // Woken by a signal as the wait ended: the event is set (under this
    // lock); take it so that the next wait does not end early.
    WaitForSingleObject(event, 0);
  }
  LeaveCriticalSection(&condition->lock);
  pthread_mutex_lock(m);
  return result;
}

// ---- Clocks ---------------------------------------------------------------

using PreciseTimeFn = VOID(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime where the system has it (Windows 8 and
// later), as the thread library took it; looked up once.
PreciseTimeFn PreciseTime() {
  static void* const kUnknown = reinterpret_cast<void*>(1);
  static void* bound = kUnknown;
  void* fn = __atomic_load_n(&bound, __ATOMIC_ACQUIRE);
  if (fn == kUnknown) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    fn = kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")) : nullptr;
    __atomic_store_n(&bound, fn, __ATOMIC_RELEASE);
  }
  return reinterpret_cast<PreciseTimeFn>(fn);
}

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t*) {
  Mutex* mutex = NewMutex();
  if (!mutex) return ENOMEM;
  *m = reinterpret_cast<intptr_t>(mutex);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* m) {
  if (!IsStaticInitializer(*m)) DeleteMutex(reinterpret_cast<Mutex*>(*m));
  *m = GENERIC_INITIALIZER;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  Mutex* mutex = MutexOf(m);
  if (!mutex) return ENOMEM;
  EnterCriticalSection(&mutex->section);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
  intptr_t value = __atomic_load_n(m, __ATOMIC_ACQUIRE);
  if (IsStaticInitializer(value)) return EPERM;
  LeaveCriticalSection(&reinterpret_cast<Mutex*>(value)->section);
  return 0;
}

int pthread_cond_init(pthread_cond_t* c, const pthread_condattr_t*) {
  *c = GENERIC_INITIALIZER;
  return ConditionOf(c, true) ? 0 : ENOMEM;
}

int pthread_cond_destroy(pthread_cond_t* c) {
  Condition* condition = ConditionOf(c, false);
  if (condition) {
    if (condition->head) return EBUSY;
    DeleteCriticalSection(&condition->lock);
    free(condition);
  }
  *c = GENERIC_INITIALIZER;
  return 0;
}

int pthread_cond_signal(pthread_cond_t* c) {
  Condition* condition = ConditionOf(c, false);
  if (!condition) return 0;  // Never waited on: nobody to wake.
  EnterCriticalSection(&condition->lock);
  WakeFirst(condition);
  LeaveCriticalSection(&condition->lock);
  return 0;
}

int pthread_cond_broadcast(pthread_cond_t* c) {
  Condition* condition = ConditionOf(c, false);
  if (!condition) return 0;
  EnterCriticalSection(&condition->lock);
  while (WakeFirst(condition)) {
  }
  LeaveCriticalSection(&condition->lock);
  return 0;
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) { return Wait(c, m, nullptr); }

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* until) {
  if (until->tv_nsec < 0 || until->tv_nsec >= 1000000000L) return EINVAL;
  return Wait(c, m, until);
}

int pthread_once(pthread_once_t* once, void (*init)(void)) {
  // 0: not run, 1: running, 2: done.
  for (;;) {
    long state = __atomic_load_n(once, __ATOMIC_ACQUIRE);
    if (state == 2) return 0;
    if (state == 0 && __atomic_compare_exchange_n(once, &state, 1L, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      // An initialiser that throws leaves it to run again on the next call.
      struct Reset {
        pthread_once_t* once;
        bool done;
        ~Reset() { __atomic_store_n(once, done ? 2L : 0L, __ATOMIC_RELEASE); }
      } reset{once, false};
      init();
      reset.done = true;
      return 0;
    }
    Sleep(state == 1 ? 1 : 0);
  }
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return EAGAIN;
  if (destructor && __mingwthr_key_dtor(slot, destructor) != 0) {
    TlsFree(slot);
    return ENOMEM;
  }
  *key = slot;
  return 0;
}

int pthread_key_delete(pthread_key_t key) {
  __mingwthr_remove_key_dtor(key);
  return TlsFree(key) ? 0 : EINVAL;
}

// Both keep the thread's last error: callers read it around thread_local
// and exception bookkeeping, which reach these.
void* pthread_getspecific(pthread_key_t key) {
  DWORD lastError = GetLastError();
  void* value = TlsGetValue(key);
  SetLastError(lastError);
  return value;
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  DWORD lastError = GetLastError();
  BOOL set = TlsSetValue(key, const_cast<void*>(value));
  SetLastError(lastError);
  return set ? 0 : EINVAL;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
  if (clock == CLOCK_MONOTONIC) {
    LARGE_INTEGER count, frequency;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count)) {
      errno = EINVAL;
      return -1;
    }
    now->tv_sec = count.QuadPart / frequency.QuadPart;
    now->tv_nsec = static_cast<long>((count.QuadPart % frequency.QuadPart) * 1000000000LL / frequency.QuadPart);
    return 0;
  }
  if (clock == CLOCK_REALTIME) {
    FILETIME time;
    if (PreciseTimeFn precise = PreciseTime()) {
      precise(&time);
    } else {
      GetSystemTimeAsFileTime(&time);
    }
    // 100-nanosecond units since 1601; the Unix epoch is 11,644,473,600 s later.
    long long units = (static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime) -
                      116444736000000000LL;
    now->tv_sec = units / 10000000;
    now->tv_nsec = static_cast<long>(units % 10000000) * 100;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

}  // extern "C"
