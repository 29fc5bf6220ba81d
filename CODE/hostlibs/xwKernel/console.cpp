/* The console: commands stored by group and command name (ASCII case ignored), dispatched
   from "group:command" texts with one argument text. */
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>
#include "xwKernelControl.h"

namespace {

// Keeps a table of handlers and runs one when a text names it. Registration and lookup both pass
// names through Lower, so stored and searched keys agree. ExecuteCommand receives the argument as
// a separate text, ExecuteLine cuts it out of a single line, and both end in Dispatch, which
// records the request, splits the name, finds the command and calls its handler. The table and the
// last request are process-wide and held without a lock, so calls must not overlap between
// threads.
constexpr size_t kMaxName = 63;
constexpr size_t kMaxCommands = 1024;

struct Command {
    std::string group, command; /* lower-case */
    kroConsole_CommandInfo info;
};

// Allocated once and never freed. Adding a command may move the elements, so a pointer from Find
// holds only until the next registration or reset.
std::vector<Command> &Table() {
    static std::vector<Command> *table = new std::vector<Command>;
    return *table;
}
std::string lastText, lastArgument;

std::string Lower(const char *text, size_t length) {
    std::string s(text, length);
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

Command *Find(const std::string &group, const std::string &command) {
    for (Command &c : Table())
        if (c.group == group && c.command == command) return &c;
    return nullptr;
}

/* Splits "group:command" at its first ":"; false when either part is empty or too long. */
bool SplitName(const char *text, size_t length, std::string &group, std::string &command) {
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    if (colon == nullptr) return false;
    size_t groupLength = size_t(colon - text), commandLength = length - groupLength - 1;
    if (groupLength == 0 || commandLength == 0 || groupLength > kMaxName || commandLength > kMaxName)
        return false;
    group = Lower(text, groupLength);
    command = Lower(colon + 1, commandLength);
    return true;
}

int32_t Dispatch(const char *name, size_t nameLength, const char *argument) {
    lastText.assign(name, nameLength);
    // Recorded before the name is checked, so malformed requests show up too. A null argument is
    // stored as an empty text; only the handler's argument count tells the two apart.
    lastArgument = argument != nullptr ? argument : "";
    std::string group, command;
    if (!SplitName(name, nameLength, group, command)) return KROCONSOLE_E_SYNTAX;
    Command *c = Find(group, command);
    if (c == nullptr || c->info.handler == nullptr) return KROCONSOLE_E_UNKNOWN;
    std::string copy = lastArgument; /* the handler gets a writable text of its own */
    char *argv[2] = {argument != nullptr ? &copy[0] : nullptr, nullptr};
    // The entry is not read after this call starts and the argument is a local copy, so a handler
    // may itself register or execute commands.
    return c->info.handler(c->info.commandId, argument != nullptr ? 1 : 0, argv);
}

} // namespace

extern "C" {

XWKERNEL_API int32_t XW_CDECL kroConsole_RegisterCommand(const char *group, const char *command, int minArgs,
                                                         kroConsole_CommandHandler handler, uint32_t commandId,
                                                         int flags, int reserved) {
    if (group == nullptr || command == nullptr || handler == nullptr) return KROCONSOLE_E_SYNTAX;
    const size_t gl = std::strlen(group), cl = std::strlen(command);
    // Only the group is barred from holding ":". SplitName cuts at the first one, so "a:b:c"
    // reaches command "b:c" of group "a", while a group "a:b" could never be reached.
    if (gl == 0 || cl == 0 || gl > kMaxName || cl > kMaxName || std::memchr(group, ':', gl) != nullptr)
        return KROCONSOLE_E_SYNTAX;
    std::string g = Lower(group, gl), c = Lower(command, cl);
    Command *existing = Find(g, c);
    if (existing == nullptr) {
        // The limit applies to new names only; a known command can still be replaced when the
        // table is full.
        if (Table().size() == kMaxCommands) return KROCONSOLE_E_FULL;
        Table().push_back(Command{g, c, kroConsole_CommandInfo{}});
        existing = &Table().back();
    }
    // Taken before the record is overwritten, so the count survives a replacement; a new entry
    // starts from zero and becomes 1.
    const int registrations = existing->info.registrations + 1;
    existing->info = kroConsole_CommandInfo{handler, commandId, minArgs, flags, reserved, registrations};
    return KROCONSOLE_OK;
}

XWKERNEL_API int32_t XW_CDECL kroConsole_ExecuteCommand(const char *text, ...) {
    va_list args;
    va_start(args, text);
    // One further argument is read whatever the text says, so a caller must pass a char pointer
    // even when there is no argument, a null one then.
    const char *argument = va_arg(args, const char *);
    va_end(args);
    if (text == nullptr) return KROCONSOLE_E_SYNTAX;
    return Dispatch(text, std::strlen(text), argument);
}

XWKERNEL_API int32_t XW_CDECL kroConsole_ExecuteLine(const char *line) {
    if (line == nullptr) return KROCONSOLE_E_SYNTAX;
    while (*line == ' ' || *line == '\t') ++line;
    // "  g:c  x y\n" gives the name "g:c" and the argument "x y": inner blanks stay, outer ones
    // go. A blank line gives an empty name, which Dispatch answers with KROCONSOLE_E_SYNTAX.
    size_t nameLength = std::strcspn(line, " \t\r\n");
    const char *rest = line + nameLength;
    while (*rest == ' ' || *rest == '\t') ++rest;
    std::string argument(rest);
    while (!argument.empty() && (argument.back() == '\n' || argument.back() == '\r' ||
                                 argument.back() == ' ' || argument.back() == '\t'))
        argument.pop_back();
    return Dispatch(line, nameLength, argument.empty() ? nullptr : argument.c_str());
}

XWKERNEL_API int32_t XW_CDECL kroConsole_GetCommand(const char *group, const char *command,
                                                    kroConsole_CommandInfo *out) {
    if (group == nullptr || command == nullptr) return KROCONSOLE_E_UNKNOWN;
    Command *c = Find(Lower(group, std::strlen(group)), Lower(command, std::strlen(command)));
    if (c == nullptr) return KROCONSOLE_E_UNKNOWN;
    if (out != nullptr) *out = c->info;
    return KROCONSOLE_OK;
}

XWKERNEL_API const char *XW_CDECL kroConsole_LastText(void) { return lastText.c_str(); }
XWKERNEL_API const char *XW_CDECL kroConsole_LastArgument(void) { return lastArgument.c_str(); }

XWKERNEL_API void XW_CDECL kroConsole_Reset(void) {
    Table().clear();
    lastText.clear();
    lastArgument.clear();
}

} // extern "C"
