/* The Windows window handle that the module's interface and the engine's start-up take, and
   nothing else: a host may include this before or after its own system headers. */
#ifndef XWWINTYPES_H
#define XWWINTYPES_H

/* Declared exactly as the system's <windows.h> declares it (a pointer to an incomplete
   struct, or to void where a Windows host builds with NO_STRICT), so that either declaration
   may come first; no system header is included and no macro of the system's is set. Skipped
   when the system's declaration is already there (_WINDEF_), or when the host declares its
   own HWND and says so by defining XW_HWND_DECLARED. */
#if !defined(_WINDEF_) && !defined(XW_HWND_DECLARED)
#define XW_HWND_DECLARED
#if defined(_WIN32) && defined(NO_STRICT)
typedef void *HWND;
#else
struct HWND__;
typedef struct HWND__ *HWND;
#endif
#endif

#endif
