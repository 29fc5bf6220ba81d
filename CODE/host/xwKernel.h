/* xwKernel console: a table of commands by group and command name, each with a handler that
   the console calls with the command's argument texts. */
#ifndef XWKERNEL_H
#define XWKERNEL_H

#include <stdint.h>
#include "xwExport.h"

#ifdef XWKERNEL_BUILD
#define XWKERNEL_API XW_EXPORT
#else
#define XWKERNEL_API XW_IMPORT
#endif

#define KROCONSOLE_OK 0
#define KROCONSOLE_E_UNKNOWN (-1)   /* no such command */
#define KROCONSOLE_E_SYNTAX (-2)    /* text is not "group:command", or an argument is null */
#define KROCONSOLE_E_FULL (-3)      /* the table cannot take another command */

#ifdef __cplusplus
extern "C" {
#endif

/* A command handler: the command's identifier, the number of argument texts and the texts
   (argv[argc] is null). Its result is returned by the execute call. */
typedef int32_t(XW_CDECL *kroConsole_CommandHandler)(uint32_t commandId, int argc, char **argv);

/* Stores the handler under group and command (ASCII case is ignored in both; each at most
   63 characters). A second registration of the same group and command replaces the
   handler and the other values: the latest registration wins. `minArgs`, `flags` and
   `reserved` are kept (our console reports them to tests) and not acted on. */
XWKERNEL_API int32_t XW_CDECL kroConsole_RegisterCommand(const char *group, const char *command,
                                                         int minArgs, kroConsole_CommandHandler handler,
                                                         uint32_t commandId, int flags, int reserved);

/* Runs the command named by `text`, "group:command". The variable part holds exactly one
   further argument, a `const char *` argument text (which may be null for no argument): the
   console reads that one value and no more, so callers always pass it. The handler receives
   it as argv[0] with argc 1, or argc 0 when it is null. Returns the handler's result, or a
   negative KROCONSOLE_E_* status. */
XWKERNEL_API int32_t XW_CDECL kroConsole_ExecuteCommand(const char *text, ...);

/* Runs one typed line, "group:command arg": everything after the first run of blanks is the
   single argument text (none when the line ends there). Same result as above. */
XWKERNEL_API int32_t XW_CDECL kroConsole_ExecuteLine(const char *line);

#ifdef __cplusplus
}
#endif
#endif
