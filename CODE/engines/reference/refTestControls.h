/* Test controls of the reference engine: a gate that holds its reads of sound files, so that a
   test can hold a read back and see what the engine does meanwhile. Not for hosts. */
#ifndef REFTESTCONTROLS_H
#define REFTESTCONTROLS_H

#include "xwSoundReference.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1: from now on every read of samples from a sound file (a decode, a play's first blocks, a
   refill) waits at the gate until xwRefTest_HoldReads(0) opens it again; 0 opens it. */
XWSOUND_API void xwRefTest_HoldReads(int hold);
/* Waits until at least `readers` reads wait at the gate: 1 once they do, 0 when `timeoutMs`
   passed first. */
XWSOUND_API int xwRefTest_AwaitHeldReads(int readers, int timeoutMs);

#ifdef __cplusplus
}
#endif
#endif
