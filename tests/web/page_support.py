"""What the page's tests share: a quiet web server for the built page on a free port of this
machine's loopback, headless Chromium, and the hash the page writes."""

import contextlib
import functools
import http.server
import os
import shutil
import subprocess
import threading
import time

# Chromium will not start as root with its sandbox on (a CI machine runs as root); a user's
# browser keeps it.
SANDBOX_FLAGS = ["--no-sandbox"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []
CHROMIUM_FLAGS = ["--headless=new", *SANDBOX_FLAGS, "--disable-gpu", "--no-first-run",
                  "--disable-extensions", "--mute-audio"]
# Headless Chromium under its driver, for the tests that click, tap and type.
DRIVEN_FLAGS = ["--headless=new", *SANDBOX_FLAGS, "--disable-gpu", "--no-first-run",
                "--window-size=960,720"]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, format, *args):  # the tests say what matters themselves
        pass


@contextlib.contextmanager
def serve(site):
    """Serves `site` at http://127.0.0.1:PORT/ for the length of the block; yields the base."""
    handler = functools.partial(QuietHandler, directory=str(site))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit("page test: no Chromium (Debian package chromium)")


def driven_chromium(extra_flags=(), configure=None):
    """Headless Chromium through Debian's chromedriver (Selenium), or None without one.
    `configure` may set more on the options before the browser starts."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    driver = shutil.which("chromedriver")
    if driver is None:
        return None
    options = webdriver.ChromeOptions()
    options.binary_location = chromium()
    for flag in [*DRIVEN_FLAGS, *extra_flags]:
        options.add_argument(flag)
    if configure is not None:
        configure(options)
    return webdriver.Chrome(service=Service(driver), options=options)


def stats(driver):
    """The page's own figures (FrostwickPage.stats()) as the driven browser sees them."""
    return driver.execute_script("return FrostwickPage.stats();")


def wait_for(driver, condition, seconds):
    """The page's figures once `condition` holds of them, or as they are after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        state = stats(driver)
        if condition(state):
            return state
        time.sleep(0.05)
    return stats(driver)


def run_chromium(arguments, timeout_seconds=300):
    """Runs headless Chromium and returns its standard output."""
    result = subprocess.run([chromium(), *CHROMIUM_FLAGS, *arguments], capture_output=True,
                            text=True, timeout=timeout_seconds, check=False)
    if result.returncode != 0:
        raise AssertionError(f"chromium failed ({result.returncode}): {result.stderr[-2000:]}")
    return result.stdout


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"
