#!/usr/bin/env python3
"""Puts the page into one HTML file: the style sheet, the sound's worklet, page.js and the
program (its WebAssembly and songs inside it, built with SINGLE_FILE) go into the page as
inline elements, the icon as a data address. The result runs from file:// and from any static
host, the program as the served site's.

    one_file_page.py --page web/page --program single/frostwick.js --output frostwick.html
"""

import argparse
import base64
import pathlib
import sys


def inline_script(text, what):
    # Inside <script> nothing may close the element early.
    if "</script" in text.lower():
        raise SystemExit(f"one_file_page: {what} holds '</script', which cannot go inline")
    return text


def replace_once(page, old, new):
    if page.count(old) != 1:
        raise SystemExit(f"one_file_page: index.html must hold {old!r} once")
    return page.replace(old, new)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of index.html and its files")
    parser.add_argument("--program", required=True, help="the program's script, wasm inside")
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    folder = pathlib.Path(arguments.page)
    read = lambda name: (folder / name).read_text(encoding="utf-8")

    page = read("index.html")
    page = replace_once(page, '<html lang="en">', '<html lang="en" data-single-file="yes">')
    icon = base64.b64encode((folder / "favicon.svg").read_bytes()).decode("ascii")
    page = replace_once(page, 'href="favicon.svg"', f'href="data:image/svg+xml;base64,{icon}"')
    page = replace_once(page, '<link rel="stylesheet" href="page.css">',
                        "<style>\n" + read("page.css") + "</style>")
    page = replace_once(page, '<script src="audio_worklet.js" data-worklet></script>',
                        "<script data-worklet>\n" +
                        inline_script(read("audio_worklet.js"), "audio_worklet.js") + "</script>")
    program = pathlib.Path(arguments.program).read_text(encoding="utf-8")
    page = replace_once(page, '<script src="page.js"></script>',
                        "<script>\n" + inline_script(read("page.js"), "page.js") + "</script>\n" +
                        "<script>\n" + inline_script(program, "the program") + "</script>")
    output = pathlib.Path(arguments.output)
    temporary = output.with_suffix(".partial")
    temporary.write_text(page, encoding="utf-8")
    temporary.replace(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
