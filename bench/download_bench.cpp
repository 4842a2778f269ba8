// bench_download fetchcore <fetchcore.dll> <https url> <target file>
// bench_download winhttp <https url> <target file>
//
// Downloads one URL into a file and prints "bytes=<file size> ms=<elapsed>
// result=<0 or an error>". "fetchcore" goes through the shipped component's
// exports exactly as the install task calls them (progress callback
// included); "winhttp" is the plain synchronous WinHTTP loop a program
// would write instead, reading 1 MiB at a time (the component reads 64 KiB,
// no slower). The clock runs from the first
// call to the file being complete and closed. Exits 0 on success.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "loader/http_api.h"

namespace {

constexpr DWORD kReadSize = 1 << 20;

struct Clock {
  LARGE_INTEGER frequency, start;
  Clock() {
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
  }
  double Ms() const {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
  }
};

std::string Narrow(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

long long FileSize(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Wait {
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int result = -1;
  double lastReceived = 0;
};

void OnDone(void* context, int result) {
  auto* wait = static_cast<Wait*>(context);
  wait->result = result;
  ::SetEvent(wait->done);
}

void OnProgress(void* context, double, double received) { static_cast<Wait*>(context)->lastReceived = received; }

int ViaFetchcore(const wchar_t* dll, const wchar_t* url, const wchar_t* target, double* ms) {
  HMODULE module = ::LoadLibraryW(dll);
  if (!module) return static_cast<int>(::GetLastError());
  auto init = reinterpret_cast<HttpInitFn>(::GetProcAddress(module, HTTP_INIT_NAME));
  auto download = reinterpret_cast<HttpDownloadFileFn>(::GetProcAddress(module, HTTP_DOWNLOAD_FILE_NAME));
  if (!init || !download) return ERROR_PROC_NOT_FOUND;
  init();
  Wait wait;
  Clock clock;
  if (download(Narrow(url).c_str(), Narrow(target).c_str(), OnDone, OnProgress, 0, &wait, 0) != 0) return -2;
  if (::WaitForSingleObject(wait.done, 15 * 60 * 1000) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
  *ms = clock.Ms();
  return wait.result;
}

struct InternetHandle {
  HINTERNET handle;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle) ::WinHttpCloseHandle(handle);
  }
};

int ViaWinHttp(const wchar_t* url, const wchar_t* target, double* ms) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256], path[2048];
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!::WinHttpCrackUrl(url, 0, 0, &parts)) return static_cast<int>(::GetLastError());

  Clock clock;
  InternetHandle internet(::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!internet.handle) return static_cast<int>(::GetLastError());
  InternetHandle connection(::WinHttpConnect(internet.handle, host, parts.nPort, 0));
  if (!connection.handle) return static_cast<int>(::GetLastError());
  InternetHandle request(::WinHttpOpenRequest(connection.handle, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request.handle) return static_cast<int>(::GetLastError());
  if (!::WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.handle, nullptr))
    return static_cast<int>(::GetLastError());
  DWORD status = 0, size = sizeof(status);
  ::WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 200) return static_cast<int>(status);

  HANDLE file = ::CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  int result = 0;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!::WinHttpReadData(request.handle, buffer.get(), kReadSize, &got)) {
      result = static_cast<int>(::GetLastError());
      break;
    }
    if (got == 0) break;
    if (!::WriteFile(file, buffer.get(), got, &written, nullptr) || written != got) {
      result = static_cast<int>(::GetLastError());
      break;
    }
  }
  ::CloseHandle(file);
  *ms = clock.Ms();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double ms = 0;
  int result;
  const wchar_t* target;
  if (argc == 5 && std::wstring(argv[1]) == L"fetchcore") {
    target = argv[4];
    result = ViaFetchcore(argv[2], argv[3], target, &ms);
  } else if (argc == 4 && std::wstring(argv[1]) == L"winhttp") {
    target = argv[3];
    result = ViaWinHttp(argv[2], target, &ms);
  } else {
    std::fprintf(stderr, "usage: bench_download fetchcore <dll> <url> <target> | winhttp <url> <target>\n");
    return 2;
  }
  std::printf("bytes=%lld ms=%.1f result=%d\n", FileSize(target), ms, result);
  return result == 0 ? 0 : 1;
}
