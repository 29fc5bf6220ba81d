/* The shell's interactive prompt on libedit: editing keys (emacs style), history kept in a
   file across sessions, completion of what is typed, and Ctrl-C that interrupts a read. */
#include <histedit.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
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
    bool stopped = false;       /* the last read ended because `idle` said so */
    const Shell *shell = nullptr;
    std::function<bool()> idle;
} prompt;

constexpr int kIdleMs = 200;

const char *PromptText(EditLine *) { return "zorvsound> "; }

/* Waits until standard input can be read; false when a signal came first, also one that
   came just before the wait, or when the idle check asks the read to stop. */
bool InputReady() {
    for (;;) {
        const int ready = WaitForInput(STDIN_FILENO, prompt.idle ? kIdleMs : -1);
        if (ready != 0) return ready > 0;
        if (!prompt.idle()) {
            prompt.stopped = true;
            return false;
        }
    }
}

/* Reads one character for libedit. A signal ends the read: the caller learns it was
   interrupted. */
int ReadCharacter(EditLine *, wchar_t *out) {
    std::mbstate_t state = {};
    for (;;) {
        char byte = 0;
        if (!InputReady()) {
            prompt.interrupted = !prompt.stopped;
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

/* Tab: completes the word before the cursor from what the shell offers there (command
   names, subcommands, files, sound ids, stream numbers, classes); with several candidates,
   completes their common part, or lists them, each with its note, when there is none to add. */
unsigned char Complete(EditLine *el, int) {
    const LineInfo *info = el_line(el);
    const std::string before(info->buffer, size_t(info->cursor - info->buffer));
    size_t start = 0;
    const std::vector<Completion> matches = ShellComplete(*prompt.shell, before, start);
    if (matches.empty()) return CC_ERROR;
    const std::string typed = before.substr(start);
    std::string common = matches[0].text;
    for (const Completion &m : matches) {
        size_t n = 0;
        while (n < common.size() && n < m.text.size() && common[n] == m.text[n]) ++n;
        common.resize(n);
    }
    if (matches.size() == 1 && (common.empty() || common.back() != '/')) common += " ";
    if (common.size() > typed.size()) {
        el_insertstr(el, common.c_str() + typed.size());
        return CC_REFRESH;
    }
    std::string list = "\n";
    const bool notes = std::any_of(matches.begin(), matches.end(), [](const Completion &m) { return !m.note.empty(); });
    for (const Completion &m : matches) list += notes ? m.text + "  " + m.note + "\n" : m.text + "  ";
    std::fprintf(stdout, "%s%s", list.c_str(), notes ? "" : "\n");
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

void PromptOpen(const std::string &historyFile, const Shell &shell, std::function<bool()> idle) {
    std::setlocale(LC_CTYPE, "");
    prompt.historyFile = historyFile;
    prompt.shell = &shell;
    prompt.idle = std::move(idle);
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
    el_wset(prompt.editor, EL_ADDFN, L"zorv-complete", L"complete the word", Complete);
    el_set(prompt.editor, EL_BIND, "^I", "zorv-complete", nullptr);
    el_wset(prompt.editor, EL_ADDFN, L"zorv-interrupt", L"interrupt the line", Interrupt);
    el_set(prompt.editor, EL_BIND, "^C", "zorv-interrupt", nullptr);
}

PromptRead PromptGetLine(std::string &line) {
    prompt.interrupted = false;
    prompt.stopped = false;
    if (prompt.editor == nullptr) {
        std::cout << PromptText(nullptr) << std::flush;
        if (std::getline(std::cin, line)) return PromptRead::Line;
        std::cin.clear();
        return shellSignal != 0 ? PromptRead::Interrupted : PromptRead::End;
    }
    int count = 0;
    const char *text = el_gets(prompt.editor, &count);
    if (text == nullptr || count <= 0) {
        if (prompt.stopped) return PromptRead::Stopped;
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
