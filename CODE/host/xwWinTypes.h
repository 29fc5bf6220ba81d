/* The Windows window handle that the module's interface and the engine's start-up take. On
   Windows it is the system's own; elsewhere an opaque pointer type of the same name. */
#ifndef XWWINTYPES_H
#define XWWINTYPES_H

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
typedef struct HWND__ *HWND;
#endif

#endif
