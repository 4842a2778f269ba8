// Loads fetchcore.dll, queues a request that will not be answered soon, and
// returns from main while the sender thread waits: the process must end at
// once with the code main returned.  Usage: fetch_exit_probe <dll> <url>
#include <windows.h>

#include "loader/http_api.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) return 3;
  auto init = reinterpret_cast<HttpInitFn>(GetProcAddress(dll, HTTP_INIT_NAME));
  auto request = reinterpret_cast<CreateContentRequestFn>(GetProcAddress(dll, CREATE_CONTENT_REQUEST_NAME));
  auto flush = reinterpret_cast<HttpFlushFn>(GetProcAddress(dll, HTTP_FLUSH_NAME));
  if (!init || !request || !flush) return 4;
  init();
  for (int i = 0; i < 3; ++i) {
    if (request(argv[2], nullptr, nullptr, 0) != 0) return 5;
  }
  // The sender is now busy: the short wait runs out, then main returns.
  return flush(200) == 0 ? 0 : 6;
}
