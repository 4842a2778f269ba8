// A tiny DLL with known exports for the loader tests.
extern "C" __declspec(dllexport) int probe_answer() { return 42; }
extern "C" __declspec(dllexport) int probe_other() { return 7; }
