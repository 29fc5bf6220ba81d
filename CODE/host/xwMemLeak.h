/* xwMemLeak: the allocation tracker. The three calls a tracked allocator makes, each naming
   the source file and line of the allocation site. */
#ifndef XWMEMLEAK_H
#define XWMEMLEAK_H

#include <stdint.h>
#include "xwExport.h"

#ifdef XWMEMLEAK_BUILD
#define XWMEMLEAK_API XW_EXPORT
#else
#define XWMEMLEAK_API XW_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The three calls a tracked allocator makes. Each returns 0, or -1 when the call makes no
   sense (an address already live, a free of an address that is not live); callers may ignore it. */
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_Alloc(void *address, const char *sourceFile, int line);
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_AllocFailed(uint32_t byteCount, const char *sourceFile, int line);
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_Free(void *address);

#ifdef __cplusplus
}
#endif
#endif
