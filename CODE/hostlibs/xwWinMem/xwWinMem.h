/* xwWinMem: the Windows global-memory functions for other systems. Beside the functions the
   module calls, the block-size query and the controls that tests use to fail and count blocks. */
#ifndef XWWINMEM_H
#define XWWINMEM_H

#include "xwGlobalMemory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The block's size in bytes; 0 for a null or foreign handle. */
XWWINMEM_API SIZE_T GlobalSize(HGLOBAL mem);

/* The `n`-th next call of GlobalAlloc (1 = the very next) returns null; 0 cancels. */
XWWINMEM_API void xwWinMem_FailNthAlloc(long n);
/* Number of blocks allocated and not yet freed, for leak checks. */
XWWINMEM_API long xwWinMem_LiveBlocks(void);
/* Number of released large blocks held for reuse; 0 whenever no block is live. */
XWWINMEM_API long xwWinMem_KeptBlocks(void);

#ifdef __cplusplus
}
#endif
#endif
