// The contract of flowtally.dll's event entry, shared by the library and the
// installer's binding (setup/stat_event.cpp), which loads the library at run
// time and binds the entry by name. The library checks its declaration of
// `tongji` against this type at compile time, as fetchcore.dll's exports are
// checked against loader/http_api.h.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One event: five narrow, NUL-terminated texts that stay the caller's.
// Nothing is returned; failures are silent.
typedef void (*TongjiFn)(const char* appid, const char* node, const char* fathernode, const char* pos,
                         const char* appver);

#ifdef __cplusplus
}
#endif

// The export's name, looked up by the installer.
#define TONGJI_NAME "tongji"
