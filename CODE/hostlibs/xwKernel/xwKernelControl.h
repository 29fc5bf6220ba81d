/* Inspection of our console, for tests: what a registration stored, the last request it
   received, and emptying its table. */
#ifndef XWKERNELCONTROL_H
#define XWKERNELCONTROL_H

#include "xwKernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a registration stored. 0 when found, KROCONSOLE_E_UNKNOWN else. */
typedef struct kroConsole_CommandInfo {
    kroConsole_CommandHandler handler;
    uint32_t commandId;
    int minArgs;
    int flags;
    int reserved;
    int registrations; /* how many times this command was registered */
} kroConsole_CommandInfo;
XWKERNEL_API int32_t XW_CDECL kroConsole_GetCommand(const char *group, const char *command,
                                                    kroConsole_CommandInfo *out);

/* The last text and argument that kroConsole_ExecuteCommand received (an unknown command
   included), for hosts that want to see requests no one handles. Empty before any. */
XWKERNEL_API const char *XW_CDECL kroConsole_LastText(void);
XWKERNEL_API const char *XW_CDECL kroConsole_LastArgument(void);

/* Empties the command table. */
XWKERNEL_API void XW_CDECL kroConsole_Reset(void);

#ifdef __cplusplus
}
#endif
#endif
