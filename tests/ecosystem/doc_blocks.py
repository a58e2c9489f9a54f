#!/usr/bin/env python3
"""Writes the runnable code blocks of a Markdown file to a directory.

    doc_blocks.py [--console] FILE.md DIR

Blocks fenced as ```lua become DIR/NNN.lua and blocks fenced as ```sh
(commands that make the files the Lua blocks use) become DIR/NNN.sh, NNN
counting all blocks in document order. Blocks fenced otherwise (```console
for commands shown to the reader, ```json, ...) are not written. Prints the
file names, one a line, with the line of the block in FILE.md.

With --console only the ```console blocks are written, as DIR/NNN.console:
their commands (the lines that start with "$ ", without it), one a line.
"""
import os
import sys


def main():
    args = sys.argv[1:]
    console = args[:1] == ["--console"]
    if console:
        args = args[1:]
    source, out = args[0], args[1]
    kinds = ("console",) if console else ("lua", "sh")
    os.makedirs(out, exist_ok=True)
    block, kind, start, n = None, None, 0, 0
    with open(source) as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if block is None:
                if stripped.startswith("```"):
                    block, kind, start = [], stripped[3:].strip(), number
                continue
            if stripped == "```":
                n += 1
                if kind in kinds:
                    if console:
                        block = [l[2:] for l in block if l.startswith("$ ")]
                    name = os.path.join(out, "%03d.%s" % (n, kind))
                    with open(name, "w") as g:
                        g.write("".join(block))
                    print("%s %d" % (name, start))
                block = None
                continue
            block.append(line)
    if block is not None:
        sys.exit("%s: unclosed code block from line %d" % (source, start))


if __name__ == "__main__":
    main()
