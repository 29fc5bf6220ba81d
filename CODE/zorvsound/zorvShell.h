/* The host shell's state and its one entry for commands: a line of text in, the module,
   console and engine driven, a report or an error message out. */
#ifndef ZORVSHELL_H
#define ZORVSHELL_H

#include <ostream>
#include <string>
#include <vector>

#include "xwSound.h"

struct Shell {
    std::string soundsDir;          /* prefixed to relative file specifications */
    std::vector<void *> streams;    /* stream number n is streams[n - 1]; null once released */
    std::vector<bool> streamLive;
    Vector3 ears = {0.0f, 0.0f, 0.0f};
    Vector3 forward = {0.0f, 0.0f, -1.0f};
    Vector3 up = {0.0f, 1.0f, 0.0f};
    int frameMs = 20;               /* wait calls the module's update this often; 0 = never */
    bool quit = false;
    std::ostream *out = nullptr;
};

/* Runs one line (blank lines and "#" comments do nothing). True on success; false with a
   message in `error` (without the line number, which the caller adds). */
bool RunLine(Shell &shell, const std::string &line, std::string &error);

/* The text of the help command. */
const char *ShellHelp();

#endif
