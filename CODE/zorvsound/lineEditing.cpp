/* The shell's interactive prompt on libedit: editing keys (emacs style), history kept in a
   file across sessions, completion of command names, and Ctrl-C that interrupts a read. */
#include <histedit.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "zorvShell.h"

namespace {

constexpr int kHistoryLines = 1000;

struct Prompt {
    EditLine *editor = nullptr; /* null: plain reads (not a terminal, or libedit failed) */
    History *history = nullptr;
    std::string historyFile;    /* "" = history not kept */
    bool interrupted = false;   /* the last read ended by a signal */
} prompt;

const char *PromptText(EditLine *) { return "zorvsound> "; }

/* Waits until standard input can be read; false when a signal came first, also one that
   came before the wait began (the signals are held back between the test and the wait). */
bool InputReady() {
    sigset_t held, old;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &old);
    int ready = 0;
    while (shellSignal == 0 && ready <= 0) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        ready = ppoll(&input, 1, nullptr, &old);
        if (ready < 0 && errno != EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return shellSignal == 0;
}

/* Reads one character for libedit. A signal ends the read: the caller learns it was
   interrupted. */
int ReadCharacter(EditLine *, wchar_t *out) {
    std::mbstate_t state = {};
    for (;;) {
        char byte = 0;
        if (!InputReady()) {
            prompt.interrupted = true;
            return -1;
        }
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR && shellSignal == 0) continue;
            prompt.interrupted = shellSignal != 0;
            return -1;
        }
        wchar_t wide = 0;
        const size_t used = std::mbrtowc(&wide, &byte, 1, &state);
        if (used == size_t(-2)) continue; /* more bytes of one character */
        *out = used == size_t(-1) ? wchar_t(static_cast<unsigned char>(byte)) : wide;
        return 1;
    }
}

/* Tab: completes the first word of the line from the command names; with several
   candidates, completes their common part, or lists them when there is none to add. */
unsigned char Complete(EditLine *el, int) {
    const LineInfo *info = el_line(el);
    const std::string before(info->buffer, size_t(info->cursor - info->buffer));
    if (before.find_first_of(" \t") != std::string::npos) return CC_ERROR;
    std::vector<std::string> matches;
    for (const std::string &name : ShellCommandNames())
        if (name.compare(0, before.size(), before) == 0) matches.push_back(name);
    if (matches.empty()) return CC_ERROR;
    std::string common = matches[0];
    for (const std::string &m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.size() && common[n] == m[n]) ++n;
        common.resize(n);
    }
    if (matches.size() == 1) common += " ";
    if (common.size() > before.size()) {
        el_insertstr(el, common.c_str() + before.size());
        return CC_REFRESH;
    }
    std::string list = "\n";
    for (const std::string &m : matches) list += m + "  ";
    std::fprintf(stdout, "%s\n", list.c_str());
    std::fflush(stdout);
    return CC_REDISPLAY;
}

/* Ctrl-C as a key, on a terminal that does not turn it into a signal: it ends the read as
   the signal would. */
unsigned char Interrupt(EditLine *, int) {
    shellSignal = SIGINT;
    prompt.interrupted = true;
    return CC_EOF;
}

} // namespace

void PromptOpen(const std::string &historyFile) {
    std::setlocale(LC_CTYPE, "");
    prompt.historyFile = historyFile;
    prompt.history = history_init();
    HistEvent event;
    if (prompt.history != nullptr) {
        history(prompt.history, &event, H_SETSIZE, kHistoryLines);
        history(prompt.history, &event, H_SETUNIQUE, 1);
        if (!historyFile.empty()) history(prompt.history, &event, H_LOAD, historyFile.c_str());
    }
    prompt.editor = el_init("zorvsound", stdin, stdout, stderr);
    if (prompt.editor == nullptr) return;
    el_set(prompt.editor, EL_EDITOR, "emacs");
    el_set(prompt.editor, EL_PROMPT, PromptText);
    el_set(prompt.editor, EL_GETCFN, ReadCharacter);
    if (prompt.history != nullptr) el_set(prompt.editor, EL_HIST, history, prompt.history);
    /* The wide form: the narrow one copies the names and never frees the copies. */
    el_wset(prompt.editor, EL_ADDFN, L"zorv-complete", L"complete a command name", Complete);
    el_set(prompt.editor, EL_BIND, "^I", "zorv-complete", nullptr);
    el_wset(prompt.editor, EL_ADDFN, L"zorv-interrupt", L"interrupt the line", Interrupt);
    el_set(prompt.editor, EL_BIND, "^C", "zorv-interrupt", nullptr);
}

PromptRead PromptGetLine(std::string &line) {
    prompt.interrupted = false;
    if (prompt.editor == nullptr) {
        std::cout << PromptText(nullptr) << std::flush;
        if (std::getline(std::cin, line)) return PromptRead::Line;
        std::cin.clear();
        return shellSignal != 0 ? PromptRead::Interrupted : PromptRead::End;
    }
    int count = 0;
    const char *text = el_gets(prompt.editor, &count);
    if (text == nullptr || count <= 0) {
        if (prompt.interrupted || shellSignal != 0) return PromptRead::Interrupted;
        return PromptRead::End;
    }
    line.assign(text, size_t(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return PromptRead::Line;
}

void PromptRemember(const std::string &line) {
    if (prompt.history == nullptr || line.find_first_not_of(" \t") == std::string::npos) return;
    HistEvent event;
    history(prompt.history, &event, H_ENTER, line.c_str());
}

void PromptClose() {
    HistEvent event;
    if (prompt.history != nullptr && !prompt.historyFile.empty())
        history(prompt.history, &event, H_SAVE, prompt.historyFile.c_str());
    if (prompt.editor != nullptr) el_end(prompt.editor);
    if (prompt.history != nullptr) history_end(prompt.history);
    prompt = Prompt{};
}
