#!/usr/bin/env python3
"""The page as a new visitor meets it, in headless Chromium through its driver with the
browser's own rule for sound (it starts only in answer to a gesture): on an emulated phone
with touch and on a desktop with a mouse, a first tap or click starts the sound, a second
leaves the intro, and the controls on the screen work (Next scene, Pause, Mute, Full screen);
the line under the picture says where the demo is; the phone's layout in both orientations;
nothing in the console. Then where-you-are lines of fast runs, against virtual time.

    tests/web/visitor_test.py --site build/web/site
    tests/web/visitor_test.py --page build/web/frostwick.html     (the one-file page, from the disk)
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
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.by import By
except ImportError:
    print("visitor: skipped, no selenium (Debian package python3-selenium)")
    sys.exit(0)

PHONE = {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True}
CONTROLS = ["Next scene", "Pause", "Mute", "Full screen"]


def browser(phone):
    def configure(options):
        if phone:
            options.add_experimental_option("mobileEmulation", {"deviceMetrics": PHONE})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = page_support.driven_chromium(configure=configure)
    if driver is None:
        print("visitor: skipped, no chromedriver (Debian package chromium-driver)")
        sys.exit(0)
    return driver


def button(driver, name):
    """The button whose accessible name (its text) is `name`."""
    return driver.find_element(By.XPATH, f"//button[normalize-space()='{name}']")


def press(driver, element, phone):
    """A tap with a finger on the phone, a click with the mouse on the desktop."""
    if phone:
        finger = PointerInput(interaction.POINTER_TOUCH, "finger")
        actions = ActionBuilder(driver, mouse=finger)
        actions.pointer_action.move_to(element).pointer_down().pause(0.05).pointer_up()
        actions.perform()
    else:
        ActionChains(driver).move_to_element(element).click().perform()


def rect(driver, element_id):
    return driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,"
        "        width: r.width, height: r.height};", element_id)


def console_problems(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def __call__(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {what}" + (f": {detail}" if detail else ""))
        else:
            self.failed += 1
            print(f"FAIL {what}: {detail}")


def visit(page, phone, check):
    """A visitor's first minute: start, leave the intro, the controls."""
    device = "phone" if phone else "desktop"
    gesture = "tap" if phone else "click"
    driver = browser(phone)
    try:
        driver.get(page + "?clock=12:00:00")
        started = wait_for(driver, lambda s: s["virtualSeconds"] > 0.3, 20)
        start = driver.find_element(By.ID, "start")
        check(start.is_displayed() and start.text == "Click or tap to start, with sound" and
              started["sound"] == "off", f"{device}: the start overlay shows before any gesture",
              f"{start.text!r}, {started}")

        picture = driver.find_element(By.ID, "picture")
        press(driver, picture, phone)
        playing = wait_for(driver, lambda s: s["sound"] == "playing", 10)
        check(playing["sound"] == "playing" and playing["player"] == "worklet",
              f"{device}: the first {gesture} starts the sound, played by a worklet", f"{playing}")
        check(not start.is_displayed(), f"{device}: the overlay goes when the sound runs")
        time.sleep(0.5)
        intro = stats(driver)
        hint = driver.find_element(By.ID, "hint")
        check(intro["scene"] == 0 and intro["pictureWidth"] == 720 and hint.is_displayed(),
              f"{device}: the intro waits, and says how to go on", f"{hint.text!r}, {intro}")

        press(driver, picture, phone)
        scene_one = wait_for(driver, lambda s: s["scene"] == 1 and s["pictureWidth"] == 320, 5)
        check(scene_one["scene"] == 1 and scene_one["pictureWidth"] == 320,
              f"{device}: a second {gesture} leaves the intro", f"{scene_one}")
        where = driver.find_element(By.ID, "where").text
        check(where.startswith("Scene 1 of 3  0:0"), f"{device}: the line says where it is",
              repr(where))

        buttons = {name: button(driver, name) for name in CONTROLS}
        picture_box = rect(driver, "picture")
        sizes = {}
        for name, element in buttons.items():
            box = driver.execute_script(
                "const r = arguments[0].getBoundingClientRect();"
                "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};", element)
            sizes[name] = element.size
            outside = (box["top"] >= picture_box["bottom"] or box["left"] >= picture_box["right"])
            check(outside and element.size["height"] >= 44 and element.size["width"] >= 44 and
                  element.get_attribute("title").startswith(name + " ("),
                  f"{device}: {name} is outside the picture, big enough, its key in its title",
                  f"{element.size}, {element.get_attribute('title')!r}")

        press(driver, buttons["Next scene"], phone)
        scene_two = wait_for(driver, lambda s: s["scene"] == 2, 5)
        check(scene_two["scene"] == 2, f"{device}: Next scene goes from scene 1 to 2",
              f"{scene_two}")

        press(driver, buttons["Pause"], phone)
        time.sleep(0.2)
        before = stats(driver)
        time.sleep(1.0)
        after = stats(driver)
        check(before["paused"] and after["virtualSeconds"] - before["virtualSeconds"] < 0.01,
              f"{device}: Pause stops virtual time",
              f"{after['virtualSeconds'] - before['virtualSeconds']:.3f} s in 1 s paused")
        press(driver, buttons["Pause"], phone)
        going = wait_for(driver, lambda s: s["virtualSeconds"] > after["virtualSeconds"] + 0.5, 3)
        check(not going["paused"] and going["virtualSeconds"] > after["virtualSeconds"] + 0.5,
              f"{device}: Pause again goes on", f"{going}")

        loud = wait_for(driver, lambda s: s["outputLevel"] > 0.01, 5)
        press(driver, buttons["Mute"], phone)
        time.sleep(0.3)
        first = stats(driver)
        time.sleep(1.0)
        last = stats(driver)
        check(loud["outputLevel"] > 0.01 and last["muted"] and last["outputLevel"] == 0 and
              last["playedSeconds"] > first["playedSeconds"] + 0.5,
              f"{device}: Mute silences the output while the demo goes on",
              f"level {loud['outputLevel']:.3f} before, {last['outputLevel']} muted; "
              f"{last['playedSeconds'] - first['playedSeconds']:.2f} s played meanwhile")
        press(driver, buttons["Mute"], phone)
        back = wait_for(driver, lambda s: s["outputLevel"] > 0.01, 5)
        check(not back["muted"] and back["outputLevel"] > 0.01, f"{device}: Mute again is heard",
              f"{back}")

        if phone:
            check_phone_layout(driver, check)
        else:
            check_full_screen(driver, buttons["Full screen"], picture, check)

        problems = console_problems(driver)
        check(not problems, f"{device}: nothing in the console", f"{problems}")

        if not phone:
            # A keyboard visitor's first key starts the sound and reaches the demo.
            driver.get(page + "?clock=12:00:00")
            wait_for(driver, lambda s: s["virtualSeconds"] > 0.3, 20)
            ActionChains(driver).send_keys(" ").perform()
            keyed = wait_for(driver, lambda s: s["sound"] == "playing" and s["scene"] == 1, 10)
            check(keyed["sound"] == "playing" and keyed["scene"] == 1,
                  "desktop: the first key starts the sound and leaves the intro", f"{keyed}")
    finally:
        driver.quit()


def no_scroll(driver):
    return driver.execute_script(
        "return document.documentElement.scrollHeight <= innerHeight &&"
        "       document.documentElement.scrollWidth <= innerWidth;")


def check_phone_layout(driver, check):
    picture, bar = rect(driver, "picture"), rect(driver, "bar")
    check(round(picture["width"]) == PHONE["width"] and bar["top"] >= picture["bottom"] - 0.5 and
          bar["bottom"] <= PHONE["height"] and no_scroll(driver),
          "phone, portrait: the picture as wide as the screen, the controls below, no scroll",
          f"picture {picture}, bar {bar}")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": PHONE["height"], "height": PHONE["width"], "deviceScaleFactor": 3, "mobile": True,
        "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
    time.sleep(0.5)
    picture, bar = rect(driver, "picture"), rect(driver, "bar")
    largest = min(PHONE["height"] - bar["width"], PHONE["width"] * 4 / 3)
    check(picture["width"] >= largest - 1 and round(picture["height"]) == PHONE["width"] and
          bar["left"] >= picture["right"] - 0.5 and no_scroll(driver),
          "phone, landscape: the picture as large as fits, the controls beside it, no scroll",
          f"picture {picture}, bar {bar}")


def check_full_screen(driver, full_screen, picture, check):
    ActionChains(driver).move_to_element(full_screen).click().perform()
    entered = driver.execute_script("return document.fullscreenElement !== null;")
    time.sleep(0.3)
    visible = driver.execute_script("return getComputedStyle(document.getElementById('bar')).opacity;")
    time.sleep(2.5)
    hidden = driver.execute_script("return getComputedStyle(document.getElementById('bar')).opacity;")
    ActionChains(driver).move_to_element_with_offset(picture, 10, 10).perform()
    time.sleep(0.5)
    back = driver.execute_script("return getComputedStyle(document.getElementById('bar')).opacity;")
    check(entered and visible == "1" and hidden == "0" and back == "1",
          "desktop: in full screen the controls go after two seconds and come back on a move",
          f"full screen {entered}, opacity {visible}, {hidden} after 2.8 s, {back} after a move")
    driver.execute_script("document.exitFullscreen();")


# Fast runs (no sound, no gestures): the line and stats() for where a run stops.
WHERE = [
    ("keys=1:enter&stop=4.5", 1, "Scene 1 of 3  0:03"),
    ("keys=1:enter,3:esc&stop=6", 2, "Scene 2 of 3  0:0"),
    ("keys=1:enter,3:esc,5:esc&stop=7", 3, "Scene 3 of 3  0:0"),
    ("keys=1:enter,3:esc,5:esc,7:esc", 4, "The end"),
    ("stop=2", 0, "Intro"),
]


def check_where(page, check):
    driver = browser(False)
    try:
        for query, scene, line in WHERE:
            driver.get(page + "?fast&clock=12:00:00&" + query)
            state = wait_for(driver, lambda s: s["finished"], 60)
            where = driver.find_element(By.ID, "where").text
            check(state["scene"] == scene and where.startswith(line),
                  f"where a run of ?{query} ends", f"scene {state['scene']}, {where!r}")
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--site", help="the site's folder, served here")
    where.add_argument("--page", help="a page to open from the disk")
    arguments = parser.parse_args()
    check = Checks()
    with page_support.serve(arguments.site or ".") as base:
        page = (base + "index.html" if arguments.site else
                pathlib.Path(arguments.page).resolve().as_uri())
        for phone in (True, False):
            visit(page, phone, check)
        check_where(page, check)
    print(f"visitor: {check.passed} passed, {check.failed} failed")
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
