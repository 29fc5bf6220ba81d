/* Inspection of our allocation tracker: the journal of every call, the live blocks with the
   file and line that allocated them, a leak report and a reset, for tests and leak checks. */
#ifndef XWMEMLEAKCONTROL_H
#define XWMEMLEAKCONTROL_H

#include <stdio.h>
#include "xwMemLeak.h"

#ifdef __cplusplus
extern "C" {
#endif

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

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_EventCount(void);
/* Copies event `index` (0 = oldest) into *out; 0 on success, -1 when out of range. */
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_GetEvent(int32_t index, kroMemLeak_Event *out);
XWMEMLEAK_API void XW_CDECL kroMemLeak_ClearEvents(void);

/* Live blocks: how many, and each one's address, file and line in allocation order. */
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_LiveCount(void);
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_GetLive(int32_t index, kroMemLeak_Event *out);
/* Writes one line per live block to `out` (stderr when null) and returns their number. */
XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_ReportLeaks(FILE *out);
/* Forgets every live block and the journal. */
XWMEMLEAK_API void XW_CDECL kroMemLeak_Reset(void);

#ifdef __cplusplus
}
#endif
#endif
