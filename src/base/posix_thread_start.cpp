// The POSIX thread calls that start, join and pause threads, for the
// installer only: the libraries start their threads themselves. Beside
// posix_threads.cpp (see there for why the binaries have these of their
// own); a file of its own so that the libraries, which link that one, do not
// carry these (an object's unwind table keeps all its functions).
#include <errno.h>
#include <pthread.h>
#include <process.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include "base/processors.h"

namespace {

// Shared by the thread and its pthread_t until both are done with it.
struct Thread {
  void* (*start)(void*);
  void* argument;
  void* result;
  HANDLE handle;
  unsigned id;
  LONG references;
};

void Release(Thread* thread) {
  if (InterlockedDecrement(&thread->references) == 0) free(thread);
}

unsigned __stdcall RunThread(void* context) {
  Thread* thread = static_cast<Thread*>(context);
  thread->result = thread->start(thread->argument);
  Release(thread);
  return 0;
}

}  // namespace

extern "C" {

// Only the default attributes: std::thread passes none.
int pthread_create(pthread_t* th, const pthread_attr_t* attr, void* (*start)(void*), void* argument) {
  if (attr) return EINVAL;
  Thread* thread = static_cast<Thread*>(malloc(sizeof(Thread)));
  if (!thread) return EAGAIN;
  *thread = Thread{start, argument, nullptr, nullptr, 0, 2};
  // The new thread reads only what is set here; the handle is the caller's.
  uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, thread, 0, &thread->id);
  if (!handle) {
    free(thread);
    return EAGAIN;
  }
  thread->handle = reinterpret_cast<HANDLE>(handle);
  *th = reinterpret_cast<pthread_t>(thread);
  return 0;
}

int pthread_join(pthread_t th, void** result) {
  Thread* thread = reinterpret_cast<Thread*>(th);
  if (thread->id == GetCurrentThreadId()) return EDEADLK;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  if (result) *result = thread->result;
  Release(thread);
  return 0;
}

int pthread_detach(pthread_t th) {
  Thread* thread = reinterpret_cast<Thread*>(th);
  CloseHandle(thread->handle);
  Release(thread);
  return 0;
}

int pthread_num_processors_np(void) { return nbase::UsableProcessorCount(); }

int nanosleep(const struct timespec* request, struct timespec* remain) {
  if (request->tv_sec < 0 || request->tv_nsec < 0 || request->tv_nsec >= 1000000000L) {
    errno = EINVAL;
    return -1;
  }
  // Rounded up, and in steps short of INFINITE for long requests.
  unsigned long long milliseconds =
      static_cast<unsigned long long>(request->tv_sec) * 1000 + (request->tv_nsec + 999999) / 1000000;
  while (milliseconds > 0) {
    DWORD step = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
    Sleep(step);
    milliseconds -= step;
  }
  if (remain) remain->tv_sec = remain->tv_nsec = 0;
  return 0;
}

}  // extern "C"
