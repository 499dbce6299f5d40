#!/usr/bin/env python3
"""The page played in real time, as a visitor's browser plays it (Chromium through its driver,
sound allowed without a gesture): a few seconds with keys, in which virtual time must follow
the wall clock, the sound must run without underruns, and Enter must leave the intro; then the
tab goes into the background, where virtual time must stand still, and comes back.

    tests/web/interactive_test.py --site build/web/site
"""

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import page_support  # noqa: E402
from page_support import stats, wait_for  # noqa: E402

try:
    from selenium import webdriver  # noqa: F401 (the check that Selenium is there)
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("interactive: skipped, no selenium (Debian package python3-selenium)")
    sys.exit(0)

PLAY_SECONDS = 4.0


def browser():
    driver = page_support.driven_chromium(["--autoplay-policy=no-user-gesture-required"])
    if driver is None:
        print("interactive: skipped, no chromedriver (Debian package chromium-driver)")
        sys.exit(0)
    return driver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    arguments = parser.parse_args()
    passed = failed = 0

    def check(ok, what, detail):
        nonlocal passed, failed
        if ok:
            passed += 1
            print(f"ok   {what}: {detail}")
        else:
            failed += 1
            print(f"FAIL {what}: {detail}")

    with page_support.serve(arguments.site) as base:
        driver = browser()
        try:
            driver.get(base + "index.html?clock=12:00:00")
            started = wait_for(driver, lambda s: s["virtualSeconds"] > 0, 20)
            check(started["virtualSeconds"] > 0, "the demo starts", f"{started}")
            check(started["pictureWidth"] == 720, "the intro is on the canvas",
                  f"picture {started['pictureWidth']} dots wide")

            # A key that is not Enter starts the sound and leaves the intro too ("any key goes
            # on"), so the sound is started by a click and Enter comes a second later.
            ActionChains(driver).move_by_offset(10, 10).click().perform()
            playing = wait_for(driver, lambda s: s["sound"] == "playing", 10)
            check(playing["sound"] == "playing", "the sound starts with a click", f"{playing}")

            time.sleep(1.0)
            check(stats(driver)["pictureWidth"] == 720, "the intro waits for a key", "")
            ActionChains(driver).send_keys(Keys.ENTER).perform()
            left = wait_for(driver, lambda s: s["pictureWidth"] == 320, 5)
            check(left["pictureWidth"] == 320, "Enter leaves the intro", f"{left}")

            first = stats(driver)
            wall_start = time.monotonic()
            time.sleep(PLAY_SECONDS)
            last = stats(driver)
            wall = time.monotonic() - wall_start
            virtual = last["virtualSeconds"] - first["virtualSeconds"]
            check(abs(virtual - wall) < 0.15 * wall, "virtual time follows the wall clock",
                  f"{virtual:.2f} s of virtual time in {wall:.2f} s")
            heard = last["playedSeconds"] - first["playedSeconds"]
            check(abs(heard - wall) < 0.15 * wall, "the sound plays in real time",
                  f"{heard:.2f} s heard in {wall:.2f} s, queue {last['queuedMs']:.0f} ms")
            check(last["underruns"] == 0, "no underruns", f"{last['underruns']} underruns")

            # Another tab in front hides the page: the machine holds its time until it is
            # back. The page notes the virtual time at each change of its visibility.
            driver.execute_script("""
                window.visibilityLog = [];
                document.addEventListener('visibilitychange', () => window.visibilityLog.push({
                    hidden: document.hidden, wall: performance.now(),
                    virtual: FrostwickPage.stats().virtualSeconds}));""")
            page_tab = driver.current_window_handle
            driver.switch_to.new_window("tab")
            time.sleep(1.5)
            driver.close()
            driver.switch_to.window(page_tab)
            time.sleep(0.5)
            log = driver.execute_script("return window.visibilityLog;")
            if len(log) >= 2 and log[0]["hidden"] and not log[1]["hidden"]:
                held = log[1]["virtual"] - log[0]["virtual"]
                away = (log[1]["wall"] - log[0]["wall"]) / 1000
                check(held < 0.05, "a hidden tab holds virtual time",
                      f"{held:.3f} s of virtual time in {away:.2f} s hidden")
                resumed = stats(driver)
                check(resumed["virtualSeconds"] > log[1]["virtual"] and resumed["sound"] == "playing",
                      "the demo goes on when the tab is back", f"{resumed}")
            else:
                print(f"note: the browser reported no hidden tab ({log}); the pause was not checked")
        finally:
            driver.quit()

    print(f"interactive: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
