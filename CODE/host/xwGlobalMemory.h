/* The Windows global-memory functions the module allocates its registry from. On Windows
   they are the system's own; elsewhere a library of the same names (xwWinMem) provides them. */
#ifndef XWGLOBALMEMORY_H
#define XWGLOBALMEMORY_H

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <stddef.h>
#include "xwExport.h"

#ifdef XWWINMEM_BUILD
#define XWWINMEM_API XW_EXPORT
#else
#define XWWINMEM_API XW_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HGLOBAL;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef int BOOL;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u

/* A block of `bytes` bytes (zero-filled with GMEM_ZEROINIT), returned as a handle; null when
   no memory can be had. A zero byte count also yields a (valid, empty) block, as on Windows. */
XWWINMEM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
/* The block's address, fixed until GlobalFree; null for a null or foreign handle. */
XWWINMEM_API LPVOID GlobalLock(HGLOBAL mem);
/* The handle of the block whose address GlobalLock returned; null for any other address. */
XWWINMEM_API HGLOBAL GlobalHandle(LPCVOID address);
/* Drops one lock; nonzero while the block stays locked. */
XWWINMEM_API BOOL GlobalUnlock(HGLOBAL mem);
/* Gives the block back; null on success, the handle itself when it is not a live block. */
XWWINMEM_API HGLOBAL GlobalFree(HGLOBAL mem);

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif
