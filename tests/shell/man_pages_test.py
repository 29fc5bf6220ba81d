#!/usr/bin/env python3
"""The tools' manual pages follow the programs: every option a program's --help lists, and
every command the shell's 'help' lists, is an entry of its own in the page (a .TP tag of its
OPTIONS or COMMANDS section), no entry names an option or a command that the program no
longer has, and the page's header carries the program's version.

    man_pages_test.py ZORVSOUND ZORVLEVELS MANDIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

ALTERNATING = {".BI", ".BR", ".IB", ".IR", ".RB", ".RI"}


def plain(line):
    """The text a line of a page shows, without its macro and font changes."""
    line = line.replace("\\-", "-").replace("\\(dq", '"')
    line = re.sub(r"\\f[BIRP]", "", line)
    if line.startswith("."):
        macro, _, rest = line.partition(" ")
        words = shlex.split(rest)
        return ("" if macro in ALTERNATING else " ").join(words)
    return line


def sections(page):
    """The plain text of each .TP tag, by section."""
    tags, section, lines = {}, None, page.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            section = plain(line)
        elif line == ".TP" and i + 1 < len(lines):
            tags.setdefault(section, []).append(plain(lines[i + 1]))
    return tags


def options(synopsis):
    """The options a synopsis names: words that start with '-'."""
    return {w.rstrip(",") for w in synopsis.split() if re.fullmatch(r"--?[a-z][a-z-]*,?", w)}


def commands(synopsis):
    """The command words a synopsis names: 'load ID | unload ID' names load and unload,
    'stream play|stop N' names 'stream play' and 'stream stop'; a line that starts with an
    argument (GROUP:COMMAND) names none."""
    names = set()
    for part in synopsis.split(" | "):
        words = []
        for w in part.split():
            if not re.fullmatch(r"[a-z]+(\|[a-z]+)*", w):
                break
            words.append(w.split("|"))
        phrases = [""]
        for alternatives in words:
            phrases = [f"{p} {a}".strip() for p in phrases for a in alternatives]
        names.update(p for p in phrases if p)
    return names


def help_lines(text):
    """The synopsis column of each entry of a help text: lines indented by two spaces, up to
    the first run of two spaces."""
    return [re.split(r"\s{2,}", line.strip())[0] for line in text.splitlines()
            if re.match(r"  \S", line)]


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, timeout=60).stdout


def compare(label, listed, documented):
    missing, stale = sorted(listed - documented), sorted(documented - listed)
    for name in missing:
        print(f"FAILED: {label}: '{name}' is listed by the program but has no entry in the page")
    for name in stale:
        print(f"FAILED: {label}: the page has an entry for '{name}', which the program does not list")
    return not missing and not stale


def check(program, page_path, command_help=None):
    name = os.path.basename(program)
    page = open(page_path, encoding="utf-8").read()
    tags = sections(page)
    ok = True

    usage = run(program, "--help")
    listed = set().union(*(options(s) for s in help_lines(usage)))
    listed |= options(" ".join(re.findall(r"\[(--?[a-z][a-z-]*)", usage.splitlines()[0])))
    # -h is the short form the pages give beside --help; long options must match both ways.
    documented = set().union(*(options(t) for t in tags.get("OPTIONS", [""])))
    ok &= compare(f"{name} options", listed, documented - {"-h"})

    if command_help is not None:
        listed = set().union(*(commands(s) for s in help_lines(command_help)))
        documented = set().union(*(commands(t) for t in tags.get("COMMANDS", [""])))
        ok &= compare(f"{name} commands", listed, documented)

    version = run(program, "--version").split()[1]
    header = re.search(r'^\.TH .*"xwSound2 ([^"]+)"', page, re.M)
    if header is None or header.group(1) != version:
        print(f"FAILED: {name}: the page's header names version "
              f"{header.group(1) if header else '(none)'}, the program {version}")
        ok = False
    return ok


def main():
    zorvsound, zorvlevels, mandir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        # The shell's own list of commands, from a script; rendering offline needs no device.
        command_help = run(zorvsound, "--render", os.path.join(scratch, "help.wav"), "-", stdin="help\n")
    if "register" not in command_help:
        print(f"FAILED: the shell's 'help' printed no commands:\n{command_help}")
        return 1
    ok = check(zorvsound, os.path.join(mandir, "zorvsound.1"), command_help)
    ok &= check(zorvlevels, os.path.join(mandir, "zorvlevels.1"))
    if ok:
        print("every option and command the programs list has its entry in their manual pages")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
