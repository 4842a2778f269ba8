// flowtally.dll entry: attach and detach do no work; everything happens on
// the first event (see tj_helper.h).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
