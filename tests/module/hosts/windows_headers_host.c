/* A Windows host that includes the module's header before or after <windows.h> and then uses
   what a full <windows.h> declares: sockets and the multimedia timer. */
#ifdef MODULE_HEADER_FIRST
#include "kroZorvSound.h"
#include <windows.h>
#else
#include <windows.h>
#include "kroZorvSound.h"
#endif

#ifdef WIN32_LEAN_AND_MEAN
#error "the module's header set WIN32_LEAN_AND_MEAN"
#endif

int main(void) {
    WSADATA wsa;
    SOCKET s;
    DWORD before, after;
    HWND window = NULL;
    int failures = 0;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return 2;
    s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) ++failures;
    else closesocket(s);
    WSACleanup();
    before = timeGetTime();
    Sleep(20);
    after = timeGetTime();
    if (after - before < 10) ++failures;
    if (kroZorvSound_Initialize(window) != KROZORVSOUND_OK) ++failures;
    if (kroZorvSound_Finalize() != KROZORVSOUND_OK) ++failures;
    return failures;
}
