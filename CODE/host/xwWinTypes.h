/* The Windows window handle and global-memory functions the module uses. On Windows they
   are the system's own; elsewhere the xwWinMem library stands in for them with the same names. */
#ifndef XWWINTYPES_H
#define XWWINTYPES_H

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

typedef struct HWND__ *HWND;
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
/* The block's size in bytes; 0 for a null or foreign handle. */
XWWINMEM_API SIZE_T GlobalSize(HGLOBAL mem);

/* Test control, not part of the Windows interface: the next `n`-th call of GlobalAlloc
   (1 = the very next) returns null; 0 cancels. Live-block count for leak checks. */
XWWINMEM_API void xwWinMem_FailNthAlloc(long n);
XWWINMEM_API long xwWinMem_LiveBlocks(void);

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif
