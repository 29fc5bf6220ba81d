/* The shell's interactive prompt on Windows: the console's own line editing and history
   (arrow keys, F7 for the list), and Ctrl-C or Ctrl-Break that interrupts a read. */
#include <windows.h>

#include <csignal>
#include <iostream>

#include "zorvShell.h"

namespace {

const char kPromptText[] = "zorvsound> ";

/* The console's input handle when standard input is a console, else null (plain reads). */
HANDLE ConsoleInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) ? input : nullptr;
}

std::string Utf8(const std::wstring &wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

} // namespace

/* The console keeps the history of the session itself; nothing is kept across sessions, and
   the console completes no words. */
void PromptOpen(const std::string &, const Shell &, std::function<bool()>) {}

PromptRead PromptGetLine(std::string &line) {
    std::cout << kPromptText << std::flush;
    HANDLE input = ConsoleInput();
    if (input == nullptr) {
        if (std::getline(std::cin, line)) return PromptRead::Line;
        std::cin.clear();
        return shellSignal != 0 ? PromptRead::Interrupted : PromptRead::End;
    }
    /* A line as the console edits it; Ctrl-C ends the read with nothing, and the signal's
       handler (which Windows runs on a thread of its own) sets the signal soon after. */
    std::wstring wide;
    for (;;) {
        wchar_t buffer[512];
        DWORD got = 0;
        if (!ReadConsoleW(input, buffer, DWORD(sizeof buffer / sizeof buffer[0]), &got, nullptr)) got = 0;
        if (got == 0) {
            for (int i = 0; i < 50 && shellSignal == 0; ++i) Sleep(2);
            return shellSignal != 0 ? PromptRead::Interrupted : PromptRead::End;
        }
        wide.append(buffer, got);
        if (wide.back() == L'\n') break;
    }
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    /* Ctrl-Z then Enter ends the input, as Ctrl-D does on Linux. */
    if (wide == L"\x1A") return PromptRead::End;
    line = Utf8(wide);
    return PromptRead::Line;
}

void PromptRemember(const std::string &) {}

void PromptClose() {}
