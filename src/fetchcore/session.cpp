#include "fetchcore/session.h"

#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/system_folder.h"
#include "base/thread_stack.h"
#include "fetchcore/threads.h"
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
  if (!WinHttp().CrackUrl(parts->full.c_str(), static_cast<DWORD>(parts->full.size()), 0, &c)) return GetLastError();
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

namespace {

const wchar_t kAgent[] = L"Quillmere-Fetch/1.0";

std::wstring Take(LPWSTR text) { return text ? text : L""; }

// What the user's automatic settings say for `url`: true when they decided
// (a proxy, or direct), false when there is nothing to detect or no script.
bool AutomaticProxy(const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& ie, const std::wstring& url, std::wstring* proxy,
                    std::wstring* bypass) {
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
  // The look-up needs a session of its own (the script is fetched direct).
  // One serves every look-up of the process and is never closed: opening
  // one per look-up cost a download of 1 KB a tenth of its time, and the
  // process may end while a look-up runs.
  static HINTERNET lookup = WinHttp().Open(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
  WINHTTP_PROXY_INFO info = {};
  if (!lookup || !WinHttp().GetProxyForUrl(lookup, url.c_str(), &options, &info)) return false;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    *proxy = Take(info.lpszProxy);
    *bypass = Take(info.lpszProxyBypass);
  }
  FreeGlobal(info.lpszProxy);
  FreeGlobal(info.lpszProxyBypass);
  return true;
}

// The first secure connection of a process opens the system's certificate
// stores to check the server's chain; under Wine that reads the host's root
// certificates in, about 150 ms. A look-up by automatic detection or by a
// configuration script waits on the network for tens of milliseconds before
// that connection can start, so the stores are opened meanwhile, once per
// process. Nothing is trusted, kept or changed by it; the connection's own
// check opens them again and finds them ready.
DWORD WINAPI OpenCertificateStores(void*) {
  nbase::ReleaseUnusedStack();
  using OpenStoreFn = HCERTSTORE(WINAPI*)(HCRYPTPROV_LEGACY, LPCWSTR);
  using CloseStoreFn = BOOL(WINAPI*)(HCERTSTORE, DWORD);
  // Never freed: WinHTTP, which the component keeps, holds it as well.
  HMODULE crypt32 = nbase::LoadSystemLibrary(L"crypt32.dll");
  if (!crypt32) return 0;
  auto open = reinterpret_cast<OpenStoreFn>(GetProcAddress(crypt32, "CertOpenSystemStoreW"));
  auto close = reinterpret_cast<CloseStoreFn>(GetProcAddress(crypt32, "CertCloseStore"));
  if (!open || !close) return 0;
  if (HCERTSTORE root = open(0, L"Root")) close(root, 0);
  return 0;
}

void OpenCertificateStoresMeanwhile() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  // Ignored on failure: the connection then opens the stores itself.
  StartComponentThread(&OpenCertificateStores, nullptr);
}

}  // namespace

ProxyRoute FindProxy(const UrlParts& parts) {
  ProxyRoute route;
  std::wstring proxy, bypass;
  bool decided = false;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie = {};
  if (WinHttp().GetIEProxyConfigForCurrentUser(&ie)) {
    if (ie.fAutoDetect || ie.lpszAutoConfigUrl) {
      OpenCertificateStoresMeanwhile();
      if (AutomaticProxy(ie, parts.full, &proxy, &bypass)) {
        decided = true;
        route.source = ie.lpszAutoConfigUrl ? "configuration script" : "automatic detection";
      }
    }
    if (!decided && ie.lpszProxy && *ie.lpszProxy) {
      decided = true;
      proxy = ie.lpszProxy;
      bypass = Take(ie.lpszProxyBypass);
      route.source = "user settings";
    }
    FreeGlobal(ie.lpszAutoConfigUrl);
    FreeGlobal(ie.lpszProxy);
    FreeGlobal(ie.lpszProxyBypass);
  }
  if (!decided) {
    WINHTTP_PROXY_INFO system = {};
    if (WinHttp().GetDefaultProxyConfiguration(&system)) {
      if (system.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && system.lpszProxy && *system.lpszProxy) {
        proxy = system.lpszProxy;
        bypass = Take(system.lpszProxyBypass);
        route.source = "system setting";
      }
      FreeGlobal(system.lpszProxy);
      FreeGlobal(system.lpszProxyBypass);
    }
  }
  // The bypass list is applied here rather than left to WinHTTP, so that one
  // rule holds wherever the component runs.
  if (!proxy.empty() && BypassesProxy(parts.host, parts.port, bypass)) {
    route.source = "bypass list";
    proxy.clear();
  }
  route.proxy = proxy;
  return route;
}

ScopedInternet OpenSession(const ProxyRoute& route) {
  const bool named = !route.proxy.empty();
  ScopedInternet session(WinHttp().Open(kAgent, named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     named ? route.proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session) {
    // TLS 1.2 and later where the system offers it; older versions stay off.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!WinHttp().SetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      // Systems that do not know TLS 1.3 refuse the combined flags.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttp().SetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
  }
  return session;
}

void ConfigureRequest(HINTERNET request, const Limits& limits) {
  // Each option below is a refinement: a system that refuses one still sends
  // a valid, validated request, so refusals are ignored on purpose.
  // Name resolution is left to the system resolver's own limits: a resolve
  // time-out makes WinHTTP resolve on a pool thread that then lingers, about
  // 1 MB for each such thread.
  WinHttp().SetTimeouts(request, 0, static_cast<int>(limits.connectMs), static_cast<int>(limits.receiveMs),
                     static_cast<int>(limits.receiveMs));
  DWORD value = limits.receiveMs;
  WinHttp().SetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
  value = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttp().SetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &value, sizeof value);
  value = 5;
  WinHttp().SetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &value, sizeof value);
  // Each run makes a handful of requests seconds apart: a kept-alive
  // connection is rarely used again, and keeping one starts WinHTTP's
  // collector thread, which wakes every few seconds until it expires.
  value = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttp().SetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &value, sizeof value);
  // The user's credentials go nowhere by themselves; OfferProxyLogon lets
  // them go to the proxy once it asks.
  value = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttp().SetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &value, sizeof value);
}

bool OfferProxyLogon(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttp().QueryAuthSchemes(request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY) {
    return false;
  }
  DWORD scheme = 0;
  if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) {
    scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
  } else if (supported & WINHTTP_AUTH_SCHEME_NTLM) {
    scheme = WINHTTP_AUTH_SCHEME_NTLM;
  } else {
    return false;
  }
  DWORD policy = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
  if (!WinHttp().SetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof policy)) return false;
  // No name and password: the system's own log-on of the current user.
  return WinHttp().SetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr) != FALSE;
}

DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttp().QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

bool QueryHeader(HINTERNET request, DWORD info, std::wstring* value) {
  DWORD size = 0;
  WinHttp().QueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (!WinHttp().QueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  value->assign(buffer.data(), size / sizeof(wchar_t));
  return true;
}

bool ProxyRefusedTunnel(HINTERNET request) {
  if (QueryStatus(request) == HTTP_STATUS_PROXY_AUTH_REQ) return true;
  DWORD supported = 0, first = 0, target = 0;
  return WinHttp().QueryAuthSchemes(request, &supported, &first, &target) && target == WINHTTP_AUTH_TARGET_PROXY;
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
