/* xwMemLeak: the allocation tracker. It keeps every live block with the source file and line
   that allocated it, journals every call for tests, and reports what is still live. */
#ifndef XWMEMLEAK_H
#define XWMEMLEAK_H

#include <stdint.h>
#include <stdio.h>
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
XWMEMLEAK_API int32_t kroMemLeak_Alloc(void *address, const char *sourceFile, int line);
XWMEMLEAK_API int32_t kroMemLeak_AllocFailed(uint32_t byteCount, const char *sourceFile, int line);
XWMEMLEAK_API int32_t kroMemLeak_Free(void *address);

/* One entry of the journal: every call above, in the order made. */
typedef enum kroMemLeak_EventKind {
    KROMEMLEAK_EVENT_ALLOC = 1,
    KROMEMLEAK_EVENT_ALLOC_FAILED = 2,
    KROMEMLEAK_EVENT_FREE = 3
} kroMemLeak_EventKind;

typedef struct kroMemLeak_Event {
    int32_t kind;          /* a kroMemLeak_EventKind */
    void *address;         /* the block (alloc, free); null for a failure */
    uint32_t byteCount;    /* requested bytes (failure only) */
    char sourceFile[64];   /* as passed, cut to 63 characters; empty for a free */
    int line;              /* as passed; 0 for a free */
} kroMemLeak_Event;

XWMEMLEAK_API int32_t kroMemLeak_EventCount(void);
/* Copies event `index` (0 = oldest) into *out; 0 on success, -1 when out of range. */
XWMEMLEAK_API int32_t kroMemLeak_GetEvent(int32_t index, kroMemLeak_Event *out);
XWMEMLEAK_API void kroMemLeak_ClearEvents(void);

/* Live blocks: how many, and each one's address, file and line in allocation order. */
XWMEMLEAK_API int32_t kroMemLeak_LiveCount(void);
XWMEMLEAK_API int32_t kroMemLeak_GetLive(int32_t index, kroMemLeak_Event *out);
/* Writes one line per live block to `out` (stderr when null) and returns their number. */
XWMEMLEAK_API int32_t kroMemLeak_ReportLeaks(FILE *out);
/* Forgets every live block and the journal. */
XWMEMLEAK_API void kroMemLeak_Reset(void);

#ifdef __cplusplus
}
#endif
#endif
