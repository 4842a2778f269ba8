#include "fetchcore/session.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "fetchcore/url_text.h"

namespace fetchcore {
namespace {

std::atomic<DWORD> gConnectMs{15000};
std::atomic<DWORD> gReceiveMs{30000};
std::atomic<DWORD> gBackoffMs{1000};

const DWORD kRequestCapMs = 5000;

DWORD Smaller(DWORD a, DWORD b) { return a < b ? a : b; }

std::wstring FromCodePage(UINT codePage, const char* text) {
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n);
  wide.resize(n - 1);
  return wide;
}

// Frees the strings WinHTTP hands out with GlobalAlloc.
void FreeGlobal(LPWSTR text) {
  if (text) GlobalFree(text);
}

}  // namespace

Limits DownloadLimits() { return {gConnectMs.load(), gReceiveMs.load(), gBackoffMs.load()}; }

Limits RequestLimits() {
  return {Smaller(gConnectMs.load(), kRequestCapMs), Smaller(gReceiveMs.load(), kRequestCapMs),
          gBackoffMs.load() / 4};
}

void SetLimits(DWORD connectMs, DWORD receiveMs, DWORD backoffMs) {
  gConnectMs = connectMs ? connectMs : 15000;
  gReceiveMs = receiveMs ? receiveMs : 30000;
  gBackoffMs = backoffMs ? backoffMs : 1000;
}

std::wstring NarrowPathToWide(const char* path) {
  if (!path || !*path) return {};
  return FromCodePage(IsValidCodePage(936) ? 936 : CP_ACP, path);
}

DWORD SplitHttpsUrl(const std::string& url, UrlParts* parts) {
  if (UrlScheme(url) != "https") return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
  std::string escaped = EscapeUrl(url);
  // After escaping the text is plain ASCII.
  parts->full.assign(escaped.begin(), escaped.end());
  URL_COMPONENTS c = {};
  c.dwStructSize = sizeof c;
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(parts->full.c_str(), static_cast<DWORD>(parts->full.size()), 0, &c)) return GetLastError();
  if (c.nScheme != INTERNET_SCHEME_HTTPS || c.dwHostNameLength == 0) return ERROR_WINHTTP_INVALID_URL;
  parts->host.assign(c.lpszHostName, c.dwHostNameLength);
  parts->port = c.nPort;
  parts->pathAndQuery.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.dwUrlPathLength);
  parts->pathAndQuery.append(c.lpszExtraInfo ? c.lpszExtraInfo : L"", c.dwExtraInfoLength);
  // A fragment is never sent; a "#" of the query was escaped above.
  parts->pathAndQuery.erase(std::min(parts->pathAndQuery.find(L'#'), parts->pathAndQuery.size()));
  if (parts->pathAndQuery.empty()) parts->pathAndQuery = L"/";
  return 0;
}

ScopedInternet OpenSession() {
  ScopedInternet session(WinHttpOpen(L"Quillmere-Fetch/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session) {
    // TLS 1.2 and later where the system offers it; older versions stay off.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      // Systems that do not know TLS 1.3 refuse the combined flags.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
  }
  return session;
}

void ProxyChoice::Resolve(HINTERNET session, const std::wstring& url) {
  chosen_ = false;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie = {};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return;  // no user settings: the session default applies
  if (ie.fAutoDetect || ie.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (ie.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = ie.lpszAutoConfigUrl;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info = {};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      chosen_ = true;
      accessType_ = info.dwAccessType;
      proxy_ = info.lpszProxy ? info.lpszProxy : L"";
      bypass_ = info.lpszProxyBypass ? info.lpszProxyBypass : L"";
      FreeGlobal(info.lpszProxy);
      FreeGlobal(info.lpszProxyBypass);
    }
  }
  if (!chosen_ && ie.lpszProxy && *ie.lpszProxy) {
    chosen_ = true;
    accessType_ = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy_ = ie.lpszProxy;
    bypass_ = ie.lpszProxyBypass ? ie.lpszProxyBypass : L"";
  }
  FreeGlobal(ie.lpszAutoConfigUrl);
  FreeGlobal(ie.lpszProxy);
  FreeGlobal(ie.lpszProxyBypass);
}

void ProxyChoice::ApplyTo(HINTERNET request) const {
  if (!chosen_) return;
  WINHTTP_PROXY_INFO info = {};
  info.dwAccessType = accessType_;
  info.lpszProxy = proxy_.empty() ? nullptr : const_cast<LPWSTR>(proxy_.c_str());
  info.lpszProxyBypass = bypass_.empty() ? nullptr : const_cast<LPWSTR>(bypass_.c_str());
  // On failure the session's default proxy setting stays in force.
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

void ConfigureRequest(HINTERNET request, const Limits& limits) {
  // Each option below is a refinement: a system that refuses one still sends
  // a valid, validated request, so refusals are ignored on purpose.
  // Name resolution is left to the system resolver's own limits: a resolve
  // time-out makes WinHTTP resolve on a pool thread that then lingers, about
  // 1 MB for each such thread.
  WinHttpSetTimeouts(request, 0, static_cast<int>(limits.connectMs), static_cast<int>(limits.receiveMs),
                     static_cast<int>(limits.receiveMs));
  DWORD value = limits.receiveMs;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
  value = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &value, sizeof value);
  value = 5;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &value, sizeof value);
  // Each run makes a handful of requests seconds apart: a kept-alive
  // connection is rarely used again, and keeping one starts WinHTTP's
  // collector thread, which wakes every few seconds until it expires.
  value = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &value, sizeof value);
}

DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

bool QueryHeader(HINTERNET request, DWORD info, std::wstring* value) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  value->assign(buffer.data(), size / sizeof(wchar_t));
  return true;
}

bool IsRetryable(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_RESEND_REQUEST:
    case WSAETIMEDOUT:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case ERROR_NETNAME_DELETED:
      return true;
    default:
      return false;
  }
}

}  // namespace fetchcore
