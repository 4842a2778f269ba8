#include "fetchcore/winhttp_api.h"

#include "base/system_folder.h"

namespace fetchcore {
namespace {

template <typename Fn>
void Bind(HMODULE module, const char* name, BoundCall<Fn>* call) {
  call->fn = module ? reinterpret_cast<Fn>(::GetProcAddress(module, name)) : nullptr;
}

WinHttpFunctions Load() {
  // Never freed: the component keeps WinHTTP for the life of the process.
  // Always the system folder's own copy, with a reference of the
  // component's, not whichever winhttp.dll the host process has loaded.
  HMODULE module = nbase::LoadSystemLibrary(L"winhttp.dll");
  WinHttpFunctions f;
  Bind(module, "WinHttpOpen", &f.Open);
  Bind(module, "WinHttpConnect", &f.Connect);
  Bind(module, "WinHttpOpenRequest", &f.OpenRequest);
  Bind(module, "WinHttpSendRequest", &f.SendRequest);
  Bind(module, "WinHttpReceiveResponse", &f.ReceiveResponse);
  Bind(module, "WinHttpQueryHeaders", &f.QueryHeaders);
  Bind(module, "WinHttpReadData", &f.ReadData);
  Bind(module, "WinHttpSetOption", &f.SetOption);
  Bind(module, "WinHttpSetTimeouts", &f.SetTimeouts);
  Bind(module, "WinHttpQueryAuthSchemes", &f.QueryAuthSchemes);
  Bind(module, "WinHttpSetCredentials", &f.SetCredentials);
  Bind(module, "WinHttpGetProxyForUrl", &f.GetProxyForUrl);
  Bind(module, "WinHttpGetIEProxyConfigForCurrentUser", &f.GetIEProxyConfigForCurrentUser);
  Bind(module, "WinHttpGetDefaultProxyConfiguration", &f.GetDefaultProxyConfiguration);
  Bind(module, "WinHttpCrackUrl", &f.CrackUrl);
  Bind(module, "WinHttpCloseHandle", &f.CloseHandle);
  return f;
}

}  // namespace

const WinHttpFunctions& WinHttp() {
  static const WinHttpFunctions functions = Load();
  return functions;
}

BOOL CloseInternetHandle(HINTERNET handle) { return WinHttp().CloseHandle(handle); }

}  // namespace fetchcore
