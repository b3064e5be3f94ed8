#!/usr/bin/python3
"""Whether the program's page keeps running its own events while the groups
train, in headless Chromium, served with and without the headers of
cross-origin isolation (without them, on the workers the page's service
worker lets it start, and on the page's own thread, ?build=neuralnetwork-single):

  web_timer_test.py PAGE_DIR HELPER WORK_DIR [SECONDS]

The training file holds one record of each of groups 0 to 19 (e2e_helper
fixture), 100,000 steps a group. A timer of the page's own runs every 20 ms
from the moment training starts, for SECONDS (default 20) of training; the
test reports how often it ran, the longest time between two of its runs
(goal: 250 ms or less) and how far training got meanwhile. It fails only when
the page could not be measured (the figures depend on the machine), or when
the page's thread stopped for more than 5 s at a time.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

GOAL_MS = 250
STOPPED_MS = 5000

START_TIMER = """(() => {
  window.nnGaps = [];
  let last = performance.now();
  window.nnTimer = setInterval(() => {
    const now = performance.now();
    nnGaps.push(now - last);
    last = now;
  }, 20);
  return true;
})()"""


def start_server(page_dir, isolated):
    command = [sys.executable, os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                            "web", "serve_web.py"), "--port", "0", page_dir]
    if not isolated:
        command.insert(2, "--no-isolation")
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    return server, server.stdout.readline().strip()


def measure(url, label, fixture, seconds):
    with cdp.Browser() as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.set_files("#file", [fixture])
        browser.wait_for("nnPage.started", 60)
        browser.evaluate(START_TIMER)
        began = time.time()
        while time.time() - began < seconds and not browser.evaluate("nnPage.ready()"):
            time.sleep(0.5)
        gaps = browser.evaluate("clearInterval(nnTimer), nnGaps")
        lines = browser.evaluate("nnPage.lines.length")
        ready = browser.evaluate("nnPage.ready()")
        label += " (" + ", ".join(browser.evaluate("[nnPage.build, nnPage.isolatedBy]")) + ")"
    if not gaps:
        print(f"FAIL: {label}: the page's timer never ran during training", flush=True)
        return False
    longest = max(gaps)
    over = sum(1 for gap in gaps if gap > GOAL_MS)
    print(f"{label}: the 20 ms timer ran {len(gaps)} times in {time.time() - began:.1f} s of "
          f"training; longest gap {longest:.0f} ms (goal: {GOAL_MS} or less), "
          f"{over} gaps over the goal; {lines} of 2000 progress lines"
          f"{', training over' if ready else ''}", flush=True)
    if longest > STOPPED_MS:
        print(f"FAIL: {label}: the page's thread stopped for {longest:.0f} ms", flush=True)
        return False
    return True


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    page_dir, helper, work_dir = sys.argv[1:4]
    seconds = float(sys.argv[4]) if len(sys.argv) == 5 else 20.0
    if not os.path.exists(cdp.CHROMIUM):
        print(f"{cdp.CHROMIUM} is missing: skipped", flush=True)
        return 77
    os.makedirs(os.path.join(work_dir, "data"), exist_ok=True)
    fixture = os.path.join(work_dir, "data", "train.bin")
    subprocess.run([helper, "fixture", fixture, "20"], check=True)
    ok = True
    for isolated, query, label in ((True, "", "isolated"),
                                   (False, "", "isolated by the service worker"),
                                   (False, "?build=neuralnetwork-single", "on the page's thread")):
        server, url = start_server(page_dir, isolated)
        try:
            ok = measure(url + query, label, fixture, seconds) and ok
        finally:
            server.terminate()
            server.wait()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
