// WinHTTP plumbing shared by downloads and queued requests: handle ownership,
// limits, URL splitting, the user's proxy and the options every request gets.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "base/scoped_handle.h"

namespace fetchcore {

using ScopedInternet = nbase::UniqueAny<HINTERNET, &::WinHttpCloseHandle>;

// Time limits of one attempt and the base of the wait between attempts.
struct Limits {
  DWORD connectMs;  // the connection; name resolution keeps the system resolver's own limits
  DWORD receiveMs;  // each send and receive, and the wait for the answer's headers
  DWORD backoffMs;  // first wait before a retry; doubled per retry
};

// Defaults: 15 s to connect, 30 s of silence, 1 s first back-off.
Limits DownloadLimits();
// Statistics requests get at most 5 s each and a quarter of the back-off.
Limits RequestLimits();
// Replaces the limits for later transfers; 0 keeps a value's default.
void SetLimits(DWORD connectMs, DWORD receiveMs, DWORD backoffMs);

// A narrow path in code page 936 (the callers' "chs" locale) as UTF-16;
// empty when it cannot be converted.
std::wstring NarrowPathToWide(const char* path);

// An HTTPS URL split for WinHttpConnect and WinHttpOpenRequest.
struct UrlParts {
  std::wstring full;
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring pathAndQuery;
};
// Escapes `url` (EscapeUrl) and splits it. Anything but an https URL fails
// with ERROR_WINHTTP_UNRECOGNIZED_SCHEME: this component never sends in the
// clear. Returns 0 or the error.
DWORD SplitHttpsUrl(const std::string& url, UrlParts* parts);

// A session that uses WinHTTP's own proxy setting unless a request is given
// the user's proxy (ProxyChoice).
ScopedInternet OpenSession();

// The proxy of the current user's Internet settings for one URL: automatic
// detection or a configuration script when set, else the named proxy.
class ProxyChoice {
 public:
  void Resolve(HINTERNET session, const std::wstring& url);
  void ApplyTo(HINTERNET request) const;

 private:
  bool chosen_ = false;
  DWORD accessType_ = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy_;
  std::wstring bypass_;
};

// Time-outs, redirects only from HTTPS to HTTPS, at most 5 redirects, no
// cookies or automatic log-on. Certificate checks are never relaxed.
void ConfigureRequest(HINTERNET request, const Limits& limits);

// The HTTP status of a received answer, or 0.
DWORD QueryStatus(HINTERNET request);
// A response header by WINHTTP_QUERY_* index; false when absent.
bool QueryHeader(HINTERNET request, DWORD info, std::wstring* value);

// Errors worth another attempt: time-outs, refused or lost connections,
// broken answers. Certificate and protocol-policy errors are final.
bool IsRetryable(DWORD error);

}  // namespace fetchcore
