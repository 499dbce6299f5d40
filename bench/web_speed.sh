#!/usr/bin/env bash
# The page's numbers, measured by hand (never asserted by a test):
#   - its size: every file of build/web/site (target: at most 2 MiB);
#   - its unpaced speed: the whole demo with ?fast in headless Chromium, virtual seconds per
#     wall-clock second (target: at least 150x real time);
#   - its cost in real time: the share of one core that Chromium's processes take while the
#     demo plays with sound, by process, next to an idle page's (its sound running, nothing
#     drawn) in the same browser (target: at most twice the idle page's): headless Chromium
#     composes in software, so most of the figure is the browser's own (web/README.md
#     explains it);
#   - the one-file page's size, when bash scripts/web.sh single has made it.
#
#   bash bench/web_speed.sh [PLAY_SECONDS]     (build first: bash scripts/web.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
site=build/web/site
play_seconds="${1:-20}"
if [ ! -f "$site/frostwick.wasm" ]; then
  echo "web_speed: no page in $site; build it with: bash scripts/web.sh" >&2
  exit 1
fi

echo "page size:"
find "$site" -type f -printf '  %-18f %9s bytes\n' | sort
find "$site" -type f -printf '%s\n' | awk '{total += $1} END {printf "  %-18s %9d bytes (%.2f MiB)\n", "total", total, total / 1048576}'
if [ -f build/web/frostwick.html ]; then
  stat -c '%s' build/web/frostwick.html |
    awk '{printf "  one file, frostwick.html: %d bytes (%.2f MiB)\n", $1, $1 / 1048576}'
fi

PLAY_SECONDS="$play_seconds" SITE="$site" /usr/bin/python3 - <<'EOF'
import os
import pathlib
import re
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path("tests/web").resolve()))
import page_support
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = page_support.chromium()
    for flag in [*page_support.DRIVEN_FLAGS, "--autoplay-policy=no-user-gesture-required"]:
        options.add_argument(flag)
    service = Service(shutil.which("chromedriver"))
    return webdriver.Chrome(service=service, options=options), service


def descendants(root):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_kind(pid):
    """Chromium's type for a process (renderer, gpu-process, audio, ...); its own name else."""
    try:
        command = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode()
    except OSError:
        return "gone"
    kind = re.search(r"--type=(\S+)", command)
    if kind is None:
        return pathlib.Path(command.split(" ", 1)[0]).name
    sub_type = re.search(r"--utility-sub-type=(\S+)", command)
    return sub_type.group(1).rsplit(".", 1)[-1] if sub_type else kind.group(1)


def cpu_by_kind(pids):
    """Seconds of processor time (user and system) so far, by Chromium's process type."""
    seconds = {}
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        kind = process_kind(pid)
        seconds[kind] = seconds.get(kind, 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return seconds


def cpu_seconds(pids):
    return sum(cpu_by_kind(pids).values())


def measure(driver, pids, seconds):
    """The share of one core over `seconds`, in all and by process type, and the page's stats."""
    before, wall_before = cpu_by_kind(pids), time.monotonic()
    first = driver.execute_script("return FrostwickPage.stats();")
    time.sleep(seconds)
    last = driver.execute_script("return FrostwickPage.stats();")
    after, wall = cpu_by_kind(pids), time.monotonic() - wall_before
    shares = {kind: 100 * (after[kind] - before.get(kind, 0)) / wall for kind in after}
    return sum(shares.values()), shares, first, last, wall


def breakdown(shares):
    return ", ".join(f"{kind} {share:.1f}%" for kind, share in
                     sorted(shares.items(), key=lambda item: -item[1]) if share >= 0.05)


with page_support.serve(os.environ["SITE"]) as base:
    driver, service = browser()
    try:
        # Unpaced: the whole demo, Enter after five seconds and ESC nowhere.
        driver.get(base + "index.html?fast&clock=12:00:00&keys=5:enter")
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline:
            state = driver.execute_script("return FrostwickPage.stats();")
            if state["finished"]:
                break
            time.sleep(0.2)
        print(f"unpaced: {state['virtualSeconds']:.1f} s of virtual time in "
              f"{state['runSeconds']:.2f} s ({state['virtualSeconds'] / state['runSeconds']:.0f}x "
              "real time)")

        # Real time with sound: started by a click, measured after a second's settling.
        driver.get(base + "index.html?clock=12:00:00&keys=2:enter")
        time.sleep(1)
        ActionChains(driver).move_by_offset(10, 10).click().perform()
        time.sleep(2)
        pids = descendants(service.process.pid)
        total, shares, first, last, wall = measure(driver, pids, float(os.environ["PLAY_SECONDS"]))
        playing = total
        print(f"real time: {total:.1f}% of one core over {wall:.1f} s "
              f"(all of Chromium's processes), sound {last['sound']}, "
              f"{last['underruns'] - first['underruns']} underruns, "
              f"{last['virtualSeconds'] - first['virtualSeconds']:.2f} s of virtual time, "
              f"{last['drawn'] - first['drawn']} pictures drawn")
        print(f"  by process: {breakdown(shares)}")

        # The floor: the same page with the run over at once, its timers and its
        # sound (silence) still going, nothing drawn.
        driver.get(base + "index.html?clock=12:00:00&stop=0.05")
        time.sleep(1)
        ActionChains(driver).move_by_offset(10, 10).click().perform()
        time.sleep(2)
        pids = descendants(service.process.pid)
        total, shares, _, _, wall = measure(driver, pids, float(os.environ["PLAY_SECONDS"]))
        print(f"idle page (its timers and silent sound only): {total:.1f}% of one core")
        print(f"  by process: {breakdown(shares)}")
        print(f"real time costs {playing / total:.1f} times the idle page (target: at most 2)")
    finally:
        driver.quit()
EOF
