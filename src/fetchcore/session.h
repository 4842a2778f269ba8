// WinHTTP plumbing shared by downloads and queued requests: handle ownership,
// limits, URL splitting, the user's proxy and the options every request gets.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "base/scoped_handle.h"
#include "fetchcore/winhttp_api.h"

namespace fetchcore {

using ScopedInternet = nbase::UniqueAny<HINTERNET, &CloseInternetHandle>;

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

// How the requests to one host leave: through `proxy` (WinHTTP's proxy
// text, "host:port" or a per-scheme list), or direct when it is empty.
struct ProxyRoute {
  std::wstring proxy;
  // Where the choice came from, for the log: "user settings", "configuration
  // script", "automatic detection", "system setting", "bypass list" or "none".
  const char* source = "none";
};

// The route for `url` (split into `parts`): the current user's Internet
// settings first (automatic detection, then a configuration script, then the
// fixed proxy with its bypass list), else WinHTTP's own proxy setting;
// direct when neither names a proxy or the host is in the bypass list.
ProxyRoute FindProxy(const UrlParts& parts);

// A session whose every request takes `route`. The proxy is fixed when the
// session is opened: WinHTTP's per-request proxy option is not honoured on
// every system, a session opened for a named proxy is.
ScopedInternet OpenSession(const ProxyRoute& route);

// Time-outs, redirects only from HTTPS to HTTPS, at most 5 redirects, no
// cookies, and no log-on with the user's credentials unless a proxy asks for
// one (OfferProxyLogon). Certificate checks are never relaxed.
void ConfigureRequest(HINTERNET request, const Limits& limits);

// After an answer of 407 from the proxy: when the proxy accepts a scheme
// with which the system logs on by itself (Negotiate, NTLM), arranges that
// log-on for the proxy only and returns true, so the request may be sent
// once more. A proxy that wants a user name and password typed in (Basic,
// Digest) gets nothing: the caller reports the 407.
bool OfferProxyLogon(HINTERNET request);

// After a send or receive that failed: whether the proxy refused the tunnel
// with 407. Some WinHTTP implementations read that answer, keep its login
// challenge for WinHttpQueryAuthSchemes, and then report only the secure
// channel that could not be set up (the status itself is not kept).
bool ProxyRefusedTunnel(HINTERNET request);

// The HTTP status of a received answer, or 0.
DWORD QueryStatus(HINTERNET request);
// A response header by WINHTTP_QUERY_* index; false when absent.
bool QueryHeader(HINTERNET request, DWORD info, std::wstring* value);

// Errors worth another attempt: time-outs, refused or lost connections,
// broken answers. Certificate and protocol-policy errors are final.
bool IsRetryable(DWORD error);

}  // namespace fetchcore
