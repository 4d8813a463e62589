#!/usr/bin/env python3
"""Makes one flush of the writer a no-op, for scripts/sweep.sh.

usage: flush_mutant.py FILE count   prints how many flushes FILE makes
       flush_mutant.py FILE N       makes the Nth (from 0) a no-op in place and
                                    prints its line
A flush is a call of kernel().fsync(...) (a file), or of syncFolder(...) or
flushFolder(...) (a folder) outside their own definitions.
"""
import re
import sys

CALL = re.compile(r'kernel\(\)\.fsync\([^()]*(?:\([^()]*\))?[^()]*\)|(?:syncFolder|flushFolder)\((?:[^()]|\([^()]*\))*\)')


def flushes(lines):
    for number, line in enumerate(lines):
        if re.match(r'^(Reason|int) (syncFolder|flushFolder)\(', line):
            continue  # a definition, not a call
        for match in CALL.finditer(line):
            yield number, match


def main():
    path, what = sys.argv[1], sys.argv[2]
    with open(path) as f:
        lines = f.readlines()
    found = [(n, m) for n, m in flushes(lines) if not is_helper(lines, n)]
    if what == 'count':
        print(len(found))
        return
    number, match = found[int(what)]
    text = match.group(0)
    # A flush that "succeeds" without flushing: fsync and flushFolder give 0,
    # syncFolder no reason.
    replacement = 'Reason()' if text.startswith('syncFolder') else '0'
    line = lines[number]
    lines[number] = line[:match.start()] + replacement + line[match.end():]
    with open(path, 'w') as f:
        f.writelines(lines)
    print(f'line {number + 1}: {line.strip()}')


def is_helper(lines, number):
    """The calls inside syncFolder and flushFolder themselves are their
    definitions' bodies: a mutant of those is every folder flush at once."""
    for back in range(number, max(number - 8, -1), -1):
        if re.match(r'^(Reason|int) (syncFolder|flushFolder)\(', lines[back]):
            return True
        if lines[back].startswith('}'):
            return False
    return False


if __name__ == '__main__':
    main()
