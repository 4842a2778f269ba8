// WinHTTP as this component calls it: bound at run time, from the system
// folder by its full path. winhttp.dll is not one of the libraries that every
// supported system loads from its own folder only; imported statically, the
// loader would take a copy planted beside the elevated installer (often in a
// download folder) before any of our code could refuse it. A call whose
// export cannot be found fails with ERROR_PROC_NOT_FOUND, as a failed call.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace fetchcore {

template <typename Fn>
struct BoundCall;

// Takes the call's own parameter types, so that arguments convert as in a
// direct call (NULL for a pointer, say).
template <typename R, typename... Params>
struct BoundCall<R(WINAPI*)(Params...)> {
  R(WINAPI* fn)(Params...) = nullptr;

  R operator()(Params... args) const {
    if (!fn) {
      ::SetLastError(ERROR_PROC_NOT_FOUND);
      return R();
    }
    return fn(args...);
  }
};

struct WinHttpFunctions {
  BoundCall<decltype(&::WinHttpOpen)> Open;
  BoundCall<decltype(&::WinHttpConnect)> Connect;
  BoundCall<decltype(&::WinHttpOpenRequest)> OpenRequest;
  BoundCall<decltype(&::WinHttpSendRequest)> SendRequest;
  BoundCall<decltype(&::WinHttpReceiveResponse)> ReceiveResponse;
  BoundCall<decltype(&::WinHttpQueryHeaders)> QueryHeaders;
  BoundCall<decltype(&::WinHttpReadData)> ReadData;
  BoundCall<decltype(&::WinHttpSetOption)> SetOption;
  BoundCall<decltype(&::WinHttpSetTimeouts)> SetTimeouts;
  BoundCall<decltype(&::WinHttpQueryAuthSchemes)> QueryAuthSchemes;
  BoundCall<decltype(&::WinHttpSetCredentials)> SetCredentials;
  BoundCall<decltype(&::WinHttpGetProxyForUrl)> GetProxyForUrl;
  BoundCall<decltype(&::WinHttpGetIEProxyConfigForCurrentUser)> GetIEProxyConfigForCurrentUser;
  BoundCall<decltype(&::WinHttpGetDefaultProxyConfiguration)> GetDefaultProxyConfiguration;
  BoundCall<decltype(&::WinHttpCrackUrl)> CrackUrl;
  BoundCall<decltype(&::WinHttpCloseHandle)> CloseHandle;
};

// The process's binding, made on first use; any thread.
const WinHttpFunctions& WinHttp();

// Closes a WinHTTP handle (for the owning wrapper).
BOOL CloseInternetHandle(HINTERNET handle);

}  // namespace fetchcore
