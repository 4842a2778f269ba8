// fetchcore.dll entry: nothing blocks or starts here. Threads and WinHTTP
// sessions are made on first use, and none is waited for at detach: when the
// process ends, its other threads are already gone. The exports are in
// exports.cpp; fetchcore.def names them.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
