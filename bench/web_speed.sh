#!/usr/bin/env bash
# The page's numbers, measured by hand (never asserted by a test):
#   - its size: every file of build/web/site (target: at most 2 MiB);
#   - its unpaced speed: the whole demo with ?fast in headless Chromium, virtual seconds per
#     wall-clock second (target: at least 150x real time);
#   - its cost in real time: the share of one core that Chromium's processes take while the
#     demo plays with sound, next to an idle page's (its sound running, nothing drawn) in the
#     same browser (target: at most twice the idle page's), in RUNS turns of each, taking
#     turns (the machine is shared and its load wanders), with the medians and the spread,
#     and the medians by process and by thread: headless Chromium composes in software, so
#     most of the figure is the browser's own (web/README.md explains it);
#   - the one-file page's size, when bash scripts/web.sh single has made it.
#
#   bash bench/web_speed.sh [PLAY_SECONDS [RUNS]]     (build first: bash scripts/web.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
site=build/web/site
play_seconds="${1:-20}"
runs="${2:-5}"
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

PLAY_SECONDS="$play_seconds" RUNS="$runs" SITE="$site" /usr/bin/python3 - <<'PYTHON'
import os
import pathlib
import re
import shutil
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path("tests/web").resolve()))
import page_support
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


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


def thread_times(root):
    """Each thread's processor time so far (user and system, seconds), keyed by process and
    thread id, with its process's type and its own name (numbers left out, so that a pool's
    threads count together)."""
    times = {}
    for pid in descendants(root):
        kind = process_kind(pid)
        try:
            tasks = list(pathlib.Path(f"/proc/{pid}/task").iterdir())
        except OSError:
            continue
        for task in tasks:
            try:
                stat = (task / "stat").read_text()
            except OSError:
                continue
            name = re.sub(r"[0-9]+", "", stat[stat.index("(") + 1:stat.rindex(")")]).rstrip("/-_")
            fields = stat.rsplit(")", 1)[1].split()
            times[(pid, int(task.name))] = (kind, name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return times


def measure(driver, root, seconds):
    """The shares of one core over `seconds`: by process type, and by process type and thread
    name; with the page's stats at the start and at the end."""
    before, wall_before = thread_times(root), time.monotonic()
    first = page_support.stats(driver)
    time.sleep(seconds)
    last = page_support.stats(driver)
    after, wall = thread_times(root), time.monotonic() - wall_before
    by_kind, by_thread = {}, {}
    for key, (kind, name, spent) in after.items():
        share = 100 * (spent - before.get(key, (kind, name, 0))[2]) / wall
        by_kind[kind] = by_kind.get(kind, 0) + share
        by_thread[(kind, name)] = by_thread.get((kind, name), 0) + share
    return {"total": sum(by_kind.values()), "kinds": by_kind, "threads": by_thread,
            "first": first, "last": last, "wall": wall}


def open_page(driver, address):
    """The page at `address`, its sound started by a click, after a second's settling."""
    driver.get(address)
    time.sleep(1)
    ActionChains(driver).move_by_offset(10, 10).click().perform()
    time.sleep(2)


def spread(values, unit=""):
    values = sorted(values)
    return f"median {statistics.median(values):.2f}{unit} ({values[0]:.2f}-{values[-1]:.2f})"


def medians(samples, field):
    keys = {key for sample in samples for key in sample[field]}
    return {key: statistics.median(sample[field].get(key, 0) for sample in samples) for key in keys}


def breakdown(shares, least=0.05):
    return ", ".join(f"{name} {share:.2f}%" for name, share in
                     sorted(shares.items(), key=lambda item: -item[1]) if share >= least)


def thread_breakdown(playing, idle):
    """Each thread's median share playing and idle, the largest differences first."""
    rows = []
    for key in set(playing) | set(idle):
        ahead, floor = playing.get(key, 0), idle.get(key, 0)
        if max(ahead, floor) >= 0.05:
            rows.append((ahead - floor, f"  {key[0]} {key[1]}: {ahead:.2f}% playing, {floor:.2f}% idle"))
    return "\n".join(row for _, row in sorted(rows, key=lambda row: -row[0]))


seconds = float(os.environ["PLAY_SECONDS"])
runs = int(os.environ["RUNS"])
with page_support.serve(os.environ["SITE"]) as base:
    driver, service = browser()
    try:
        # Unpaced: the whole demo, Enter after five seconds and ESC nowhere.
        driver.get(base + "index.html?fast&clock=12:00:00&keys=5:enter")
        state = page_support.wait_for(driver, lambda state: state["finished"], 600)
        print(f"unpaced: {state['virtualSeconds']:.1f} s of virtual time in "
              f"{state['runSeconds']:.2f} s ({state['virtualSeconds'] / state['runSeconds']:.0f}x "
              "real time)")

        # Real time with sound, and the floor: the same page with the run over at once, its
        # sound (silence) still going, nothing drawn. In turns, each run's pair in the other
        # order from the last's.
        playing_runs, idle_runs = [], []
        root = service.process.pid
        for run in range(runs):
            order = ["playing", "idle"] if run % 2 == 0 else ["idle", "playing"]
            result = {}
            for which in order:
                if which == "playing":
                    open_page(driver, base + "index.html?clock=12:00:00&keys=2:enter")
                else:
                    open_page(driver, base + "index.html?clock=12:00:00&stop=0.05")
                result[which] = measure(driver, root, seconds)
            playing, idle = result["playing"], result["idle"]
            first, last = playing["first"], playing["last"]
            wakes = (last["wakes"] - first["wakes"]) / playing["wall"]
            posts = (last["soundPosts"] - first["soundPosts"]) / playing["wall"]
            print(f"run {run + 1}: playing {playing['total']:.2f}%, idle {idle['total']:.2f}%, "
                  f"{playing['total'] / idle['total']:.2f} times; "
                  f"sound {last['sound']}, {last['underruns'] - first['underruns']} underruns, "
                  f"{last['virtualSeconds'] - first['virtualSeconds']:.2f} s of virtual time, "
                  f"{(last['drawn'] - first['drawn']) / playing['wall']:.1f} pictures, "
                  f"{wakes:.1f} wakes and {posts:.1f} sound posts a second")
            playing_runs.append(playing)
            idle_runs.append(idle)

        print(f"of one core over {seconds:.0f} s, {runs} runs of each (all of Chromium's processes):")
        print(f"  playing: {spread([run['total'] for run in playing_runs], '%')}")
        print(f"  idle page: {spread([run['total'] for run in idle_runs], '%')}")
        ratios = [playing["total"] / idle["total"] for playing, idle in zip(playing_runs, idle_runs)]
        print(f"  real time over idle, run by run: {spread(ratios)} (target: at most 2)")
        print(f"by process, medians: playing {breakdown(medians(playing_runs, 'kinds'))}")
        print(f"  idle {breakdown(medians(idle_runs, 'kinds'))}")
        print("by thread, medians:")
        print(thread_breakdown(medians(playing_runs, "threads"), medians(idle_runs, "threads")))
    finally:
        driver.quit()
PYTHON
