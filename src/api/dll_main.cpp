// The Windows DLL's load and unload notification. The library keeps no
// state outside its instances, so there is nothing to set up or tear down
// for a process or a thread: every notification reports success.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif
