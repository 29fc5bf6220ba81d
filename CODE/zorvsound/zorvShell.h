/* The host shell's state and its entries: a line of text in, the module, console and engine
   driven, a report or an error message out; strict numbers; the prompt's line reader. */
#ifndef ZORVSHELL_H
#define ZORVSHELL_H

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "xwSound.h"

/* One stream number of the shell; a released stream keeps its number, marked released. */
struct ShellStream {
    void *handle = nullptr; /* the module's stream */
    int soundId = 0;        /* the sound it was made of */
    bool released = false;
};

/* What the shell has done with one sound id (the module keeps no holder count a host can
   read, and the shell is its only caller). */
struct ShellSound {
    int holders = 0;     /* registrations not yet unregistered */
    bool loaded = false; /* loaded since its last unload or release */
    std::string failure; /* the engine's reason when it last could not decode the sound */
};

struct Shell {
    std::string soundsDir;           /* prefixed to relative file specifications */
    std::vector<ShellStream> streams; /* stream number n is streams[n - 1] */
    std::vector<ShellSound> sounds;  /* sound id n is sounds[n - 1] */
    Vector3 ears = {0.0f, 0.0f, 0.0f};
    Vector3 forward = {0.0f, 0.0f, -1.0f};
    Vector3 up = {0.0f, 1.0f, 0.0f};
    int frameMs = 20;               /* wait calls the module's update this often; 0 = never */
    bool quit = false;
    bool deviceLost = false;        /* the live device is gone: nothing more can play */
    bool liveClockSet = false;      /* live: liveDue holds when the script's time is now */
    std::chrono::steady_clock::time_point liveDue;
    std::ostream *out = nullptr;
    /* Live, called after each step of a wait with the milliseconds waited and wanted (negated
       for a wait until the plays end, which lasts at most that long), and with -1 waited once
       the wait is over; empty when nothing is shown while time passes. */
    std::function<void(long, long)> progress;
};

/* The number of the signal that asks the shell to stop what it does (SIGINT, SIGTERM,
   SIGHUP), 0 when none came; set by main's handler, cleared by whoever handled it. A wait
   or orbit in progress ends when it is set. */
extern volatile std::sig_atomic_t shellSignal;

#if !defined(_WIN32)
/* Waits until `fd` can be read, at most `timeoutMs` (-1: without end). The shell's signals
   are held back from the look at shellSignal until the wait, which lets them in and sleeps
   in one step, so one that comes just before the wait is not left pending. 1: readable (or
   a poll failure that the read will report); 0: the time passed; -1: a signal came. */
int WaitForInput(int fd, int timeoutMs);
#endif

/* Runs one line (blank lines and "#" comments do nothing). True on success; false with a
   message in `error` (without the line number, which the caller adds). */
bool RunLine(Shell &shell, const std::string &line, std::string &error);

/* Plays one sound file (an absolute path) once, at the listener or at `at` (world units),
   and waits until it has ended, at most `mostMs`. */
bool PlayFile(Shell &shell, const std::string &path, const Vector3 *at, long mostMs, std::string &error);

/* The text of the help command. */
const char *ShellHelp();

/* What Tab may put in place of the word being typed, with a note shown beside it in a list. */
struct Completion {
    std::string text;
    std::string note;
};
/* The candidates for the word that ends `before` (the line up to the cursor); `start`
   receives where that word begins. */
std::vector<Completion> ShellComplete(const Shell &shell, const std::string &before, size_t &start);

/* Text from the input as messages show it: control bytes escaped ("\x1b", "\0"), and
   cut after `limit` bytes with the length said. */
constexpr size_t kShownLimit = 80;
std::string Printable(const std::string &text, size_t limit = std::string::npos);

/* A whole number in base 10 (an optional "-", then digits, nothing else, not even a NUL
   byte) within low..high. False with a message naming `text` in `error`. */
bool ParseWhole(const std::string &text, long long low, long long high, long long &value,
                std::string &error);

/* The interactive prompt (lineEditing.cpp): line editing, history kept in `historyFile`
   (not kept when empty), completion of what is typed from `shell`'s state. `idle` is called
   about every 200 ms while the prompt waits for a key; when it returns false the read ends
   as PromptRead::Stopped. */
enum class PromptRead { Line, Interrupted, Stopped, End };
void PromptOpen(const std::string &historyFile, const Shell &shell, std::function<bool()> idle);
PromptRead PromptGetLine(std::string &line);
void PromptRemember(const std::string &line);
void PromptClose();

#endif
