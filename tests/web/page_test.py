#!/usr/bin/env python3
"""The page in headless Chromium against the native build: for the same options, every `dump`
line must be the hash of the file `--dump-screen` writes, and the `sound` line the hash of the
`--wav` data up to its moment (both builds resample in the same integers). A screenshot shows
the intro on the page's canvas. The one-file page, opened from the disk and from a web server,
must write the same lines as the site.

    tests/web/page_test.py --site build/web/site --native build/release [--single FILE]
                           [--keep FOLDER]
"""

import argparse
import html
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_support  # noqa: E402

TICKS_PER_SECOND = 1193182
RATE_HZ = 48000
VIRTUAL_TIME_BUDGET_MS = 3_600_000

# The runs compared: the page's options, which the native run mirrors.
CASES = [
    {"name": "intro and scene one", "clock": "12:00:00", "keys": "5:enter",
     "dumps": ["1", "4.5", "8"], "stop": "8", "sound_blaster": True},
    {"name": "the PC speaker", "clock": "23:59:55", "keys": "2:enter",
     "dumps": ["3", "6"], "stop": "6", "sound_blaster": False},
    {"name": "every scene", "clock": "08:30:00", "keys": "1:enter,4:esc,7.5:esc",
     "dumps": ["3", "6", "9.25"], "stop": "9.25", "sound_blaster": True},
]


def ticks(seconds_text):
    whole, _, fraction = seconds_text.partition(".")
    fraction = (fraction + "000000000")[:9]
    return int(whole) * TICKS_PER_SECOND + int(fraction) * TICKS_PER_SECOND // 10**9


def frames_before(tick):
    return (tick // TICKS_PER_SECOND) * RATE_HZ + (tick % TICKS_PER_SECOND) * RATE_HZ // TICKS_PER_SECOND


def page_log(base, query, page="index.html"):
    dom = page_support.run_chromium(
        [f"--virtual-time-budget={VIRTUAL_TIME_BUDGET_MS}", "--dump-dom", base + page + "?" + query])
    match = re.search(r'<pre id="log"[^>]*>(.*?)</pre>', dom, re.S)
    if not match:
        raise AssertionError(f"no log on the page for ?{query}")
    return html.unescape(match.group(1)).splitlines()


def native_run(native, case, folder):
    command = [str(pathlib.Path(native) / "frostwick"), "--headless", "--clock", case["clock"],
               "--keys", case["keys"], "--max-seconds", case["stop"],
               "--wav", str(folder / "sound.wav")]
    if not case["sound_blaster"]:
        command.append("--no-sb")
    for index, moment in enumerate(case["dumps"]):
        command += ["--dump-screen", f"{moment}={folder / f'dump{index}.bin'}"]
    subprocess.run(command, check=True, capture_output=True, timeout=300)
    dumps = {moment: page_support.fnv1a64((folder / f"dump{index}.bin").read_bytes())
             for index, moment in enumerate(case["dumps"])}
    wav = (folder / "sound.wav").read_bytes()
    data = wav[44:44 + frames_before(ticks(case["stop"])) * 4]
    return dumps, page_support.fnv1a64(data)


def png_pixels(path):
    """The RGB(A) rows of an 8-bit PNG (what Chromium writes), as (width, height, rows)."""
    data = pathlib.Path(path).read_bytes()
    position = 8
    width = height = colour_type = None
    compressed = b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, _, colour_type = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    channels = {2: 3, 6: 4}[colour_type]
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                nearest = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                              (abs(estimate - corner), 2, corner))[2]
                line[x] = (line[x] + nearest) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows, channels


def check_screenshot(base, folder):
    shot = folder / "intro.png"
    page_support.run_chromium([f"--virtual-time-budget={VIRTUAL_TIME_BUDGET_MS}",
                               "--window-size=1280,960", f"--screenshot={shot}",
                               base + "index.html?fast&clock=12:00:00&stop=3"])
    width, height, rows, channels = png_pixels(shot)
    lit = 0
    colours = set()
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            pixel = row[x:x + 3]
            colours.add(pixel)
            lit += pixel != b"\x00\x00\x00"
    sampled = len(rows[::4]) * len(range(0, width * channels, channels * 4))
    assert lit > sampled // 50, f"the intro is missing from the screenshot ({lit} of {sampled} lit)"
    assert len(colours) >= 3, f"the intro shows only {len(colours)} colours"
    return shot


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--native", required=True, help="the native build folder with frostwick")
    parser.add_argument("--single", help="the one-file page, to compare with the site")
    parser.add_argument("--keep", help="a folder to keep the screenshot and the native files in")
    arguments = parser.parse_args()
    site_lines = {}

    passed = failed = 0
    with tempfile.TemporaryDirectory() as temporary, page_support.serve(arguments.site) as base:
        folder = pathlib.Path(arguments.keep or temporary)
        folder.mkdir(parents=True, exist_ok=True)
        for case in CASES:
            query = "&".join(["fast", f"clock={case['clock']}", f"keys={case['keys']}",
                              f"dump={','.join(case['dumps'])}", f"sound={case['stop']}",
                              f"stop={case['stop']}"] + ([] if case["sound_blaster"] else ["nosb"]))
            lines = page_log(base, query)
            site_lines[query] = lines
            dumps, sound = native_run(arguments.native, case, folder)
            expected = [f"dump {moment} {dumps[moment]}" for moment in case["dumps"]]
            problems = []
            # The sound's line comes when its last frame is made, which may be just before
            # a dump at the same moment.
            dump_lines = [line for line in lines if line.startswith("dump ")]
            if dump_lines != expected:
                problems.append(f"dumps {dump_lines} != native {expected}")
            sound_lines = [line for line in lines if line.startswith("sound ")]
            if sound_lines != [f"sound {case['stop']} {sound}"]:
                problems.append(f"sound {sound_lines} != native sound {sound}")
            if lines[-1:] != ["done"]:
                problems.append(f"the log does not end with done: {lines}")
            if problems:
                failed += 1
                print(f"FAIL {case['name']}: " + "; ".join(problems))
            else:
                passed += 1
                print(f"ok   {case['name']}: {len(expected)} dumps and {case['stop']} s of sound "
                      "equal the native build's")

        # A mistaken option is one whole error line, then done; a control byte shows escaped.
        for query, error in [("stpo=1", "error: unknown option 'stpo'"),
                             ("keys=%00", "error: keys: '\\x00' is not TIME:KEY, e.g. 1.5:enter")]:
            bad = page_log(base, query)
            if bad == [error, "done"]:
                passed += 1
                print(f"ok   ?{query} is one error line, then done")
            else:
                failed += 1
                print(f"FAIL ?{query} gave {bad}")

        try:
            shot = check_screenshot(base, folder)
            passed += 1
            print(f"ok   the intro on the page's canvas ({shot.name})")
        except AssertionError as problem:
            failed += 1
            print(f"FAIL screenshot: {problem}")

    if arguments.single:
        single = pathlib.Path(arguments.single).resolve()
        with page_support.serve(single.parent) as base:
            for query, lines in site_lines.items():
                for where, prefix in [("from the disk", single.parent.as_uri() + "/"),
                                      ("from a web server", base)]:
                    single_lines = page_log(prefix, query, single.name)
                    if single_lines == lines:
                        passed += 1
                        print(f"ok   the one-file page {where}: the site's {len(lines)} lines "
                              f"for ?{query}")
                    else:
                        failed += 1
                        print(f"FAIL the one-file page {where} for ?{query}: {single_lines} "
                              f"!= the site's {lines}")

    print(f"page: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
