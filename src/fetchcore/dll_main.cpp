// fetchcore.dll entry: nothing blocks or starts here. The exports live in
// the quill_fetchcore library; fetchcore.def names them.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
