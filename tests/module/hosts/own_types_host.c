/* A host with types of its own named like the system's (BOOL, UINT, HGLOBAL, ...), and in one
   build its own HWND too: the module's header must declare nothing of those names. */
#include <stddef.h>

typedef unsigned char BOOL; /* not the system's int */
typedef unsigned short UINT;
typedef struct HostBlock *HGLOBAL;
typedef double LPVOID;
typedef long SIZE_T;
typedef const char *DWORD;
#define TRUE 2
#define GMEM_MOVEABLE "host"
#ifdef HOST_OWN_HWND
typedef struct HostWindow *HWND;
#define XW_HWND_DECLARED
#endif

#include "kroZorvSound.h"

int main(void) {
    BOOL ok = TRUE;
    UINT count = 0;
    HWND window = NULL;
    SIZE_T sum = 0;
    HGLOBAL block = NULL;
    LPVOID half = 0.5;
    DWORD tag = GMEM_MOVEABLE;
    if (kroZorvSound_GetModuleEnabled() != 1) ok = 0;
    if (kroZorvSound_Initialize(window) != KROZORVSOUND_OK) ok = 0;
    if (kroZorvSound_Finalize() != KROZORVSOUND_OK) ok = 0;
    count += (UINT)(tag[0] == 'h');
    sum += (SIZE_T)(half * 2) + (block == NULL);
    return ok == TRUE && count == 1 && sum == 2 ? 0 : 1;
}
