#!/usr/bin/python3
"""The program's page in headless Chromium, served with and without the
headers of cross-origin isolation:

  web_page_test.py PAGE_DIR NNET HELPER WORK_DIR

The training file the page makes from the demo pictures, and from a small
official CIFAR-100 file, must be the one the nnet tool makes. Then the
training file holds one record of each of groups 0 to 3 (e2e_helper
fixture), so four groups train. In each run the page must

  - pick the threaded build when isolated, the single-thread one (and say
    why it is slower) when not;
  - refuse a file that is neither a training file nor a CIFAR-100 file, with
    the conversion's own reason;
  - take the fixture, print the progress lines of `nnet train --jobs 1` (the
    Linux build) byte for byte, and end with the networks that
    `nnet train --save` writes, byte for byte;
  - on Tab show the record stretched over the client area as the Linux build
    stretches it (nearest neighbour), every pixel outside the text line;
  - on Enter name what `nnet classify` names for the record;
  - on Space clear the picture to white.

A screenshot of each page is kept in WORK_DIR.
"""
import base64
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SIDE = 32
TEXT_ROWS = 13  # one line of the text line's font

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def start_server(page_dir, isolated):
    command = [sys.executable, os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                            "web", "serve_web.py"), "--port", "0", page_dir]
    if not isolated:
        command.insert(2, "--no-isolation")
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    return server, url


def canvas_pixels(browser):
    """The canvas as (width, height, RGBA bytes)."""
    value = browser.evaluate("""(() => {
      const c = document.getElementById('canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 8192)
        s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
      return [c.width, c.height, btoa(s)];
    })()""")
    return value[0], value[1], base64.b64decode(value[2])


def record_colour(record, i, j):
    at = 2 + j * SIDE + i
    return (record[at], record[at + SIDE * SIDE], record[at + 2 * SIDE * SIDE])


def check_stretched(picture, record, label):
    """Every pixel of the picture is the record's pixel the Linux build's
    stretch takes for it (source = destination * 32 / size), except in the
    text line."""
    width, height, pixels = picture
    wrong = 0
    text_pixels = 0
    for y in range(height):
        for x in range(width):
            at = 4 * (y * width + x)
            seen = tuple(pixels[at:at + 3])
            want = record_colour(record, x * SIDE // width, y * SIDE // height)
            if seen == want:
                continue
            # The text line is black on white, colours no pixel of the record has.
            if y < 3 * TEXT_ROWS and seen in ((0, 0, 0), (255, 255, 255)):
                text_pixels += 1
                continue
            wrong += 1
            if wrong <= 3:
                print(f"{label}: pixel ({x}, {y}) shows {seen}, the record {want}")
    check(wrong == 0, f"{label}: {wrong} pixels of the picture are not the stretched record")
    check(text_pixels > 0, f"{label}: no text line over the picture")


def run_page(url, isolated, fixture, expected_lines, expected_networks, expected_answer,
             work_dir):
    label = "isolated" if isolated else "not isolated"
    with cdp.Browser() as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        build = browser.evaluate("nnPage.build")
        check(build == ("neuralnetwork" if isolated else "neuralnetwork-single"),
              f"{label}: the page loaded {build}")
        mode = browser.evaluate("document.getElementById('mode').textContent")
        if not isolated:
            check("not cross-origin isolated" in mode and "slower" in mode,
                  f"{label}: the page does not say why it is slower: {mode!r}")

        # A file of neither kind: the page says why, and offers the start again.
        browser.set_files("#file", [os.path.join(work_dir, "neither.bin")])
        refused = browser.wait_for("nnPage.refused", 30)
        check("coarse label" in refused or "fine label" in refused,
              f"{label}: refused with {refused!r}")
        shown = browser.evaluate("document.getElementById('refused').textContent")
        check(refused in shown, f"{label}: the reason is not on the page: {shown!r}")
        check(not browser.evaluate("nnPage.started"), f"{label}: started on a refused file")

        browser.set_files("#file", [fixture])
        browser.wait_for("nnPage.ready()", 900, poll=0.5)
        lines = "".join(line + "\n" for line in browser.evaluate("nnPage.lines"))
        check(lines == expected_lines,
              f"{label}: progress lines differ from nnet train --jobs 1 "
              f"({lines.count(chr(10))} lines, {expected_lines.count(chr(10))} expected)")
        check(browser.evaluate("document.title") == "Neural Network Number Recognition",
              f"{label}: page title {browser.evaluate('document.title')!r}")
        saved = browser.evaluate("""(() => {
          const d = nnPage.networks();
          if (!d) return '';
          let s = '';
          for (let i = 0; i < d.length; i += 8192)
            s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
          return btoa(s);
        })()""")
        if not check(base64.b64decode(saved) == expected_networks,
                     f"{label}: the page's networks differ from nnet train --save"):
            kept = os.path.join(work_dir, f"networks-{'isolated' if isolated else 'single'}.bin")
            with open(kept, "wb") as f:
                f.write(base64.b64decode(saved))

        with open(fixture, "rb") as f:
            record = f.read(3074)
        browser.press("Tab")
        browser.wait_for("document.activeElement.id === 'canvas'", 5)
        time.sleep(0.5)
        picture = canvas_pixels(browser)
        browser.press("Enter")
        time.sleep(0.5)
        answer = browser.evaluate("nnPage.textLine()")
        check(answer == expected_answer, f"{label}: Enter says {answer!r}, "
              f"nnet classify {expected_answer!r}")
        browser.screenshot(os.path.join(work_dir, f"page-{'isolated' if isolated else 'single'}.png"))
        browser.press("Space")
        time.sleep(0.5)
        blank = canvas_pixels(browser)
        width, height, white = blank
        non_white = sum(1 for y in range(3 * TEXT_ROWS, height) for x in range(width)
                        if white[4 * (y * width + x):4 * (y * width + x) + 3] != b"\xff\xff\xff")
        check(non_white == 0, f"{label}: Space left {non_white} pixels below the text line")
        check_stretched(picture, record, label)
        errors = browser.evaluate("nnPage.errors")
        check(not errors, f"{label}: the program said {errors}")
        print(f"{label}: {lines.count(chr(10))} progress lines, answer {answer!r}", flush=True)


def file_in_page(browser, path):
    return base64.b64decode(browser.evaluate(f"""(() => {{
      const d = FS.readFile({path!r});
      let s = '';
      for (let i = 0; i < d.length; i += 8192)
        s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
      return btoa(s);
    }})()"""))


def check_made_files(url, nnet, work_dir):
    """The training file the page makes is the nnet tool's: from the demo
    pictures (nnet demo-data), and from an official CIFAR-100 file (nnet
    convert-cifar100)."""
    subprocess.run([nnet, "demo-data", "demo.bin", "--per-class", "2"], cwd=work_dir,
                   check=True, capture_output=True)
    # Official records: coarse label, fine label, pixels (beaver and dolphin
    # are aquatic mammals, superclass 0; apple is a fruit, superclass 4).
    with open(os.path.join(work_dir, "cifar.bin"), "wb") as f:
        for coarse, fine in ((0, 30), (4, 0), (0, 4)):
            f.write(bytes([coarse, fine]) + bytes((fine + i) % 256 for i in range(3072)))
    subprocess.run([nnet, "convert-cifar100", "cifar.bin", "converted.bin"], cwd=work_dir,
                   check=True, capture_output=True)
    for made, start in (("demo.bin", "document.getElementById('demo').click()"),
                        ("converted.bin", None)):
        with cdp.Browser() as browser:
            browser.navigate(url + "?perClass=2")
            browser.wait_for("window.nnPage && nnPage.loaded", 60)
            if start:
                browser.evaluate(start)
            else:
                browser.set_files("#file", [os.path.join(work_dir, "cifar.bin")])
            browser.wait_for("nnPage.started", 120)
            progress = browser.evaluate("document.getElementById('demo-progress').textContent")
            if start:
                check(progress.endswith("100%"), f"demo pictures: progress {progress!r}")
            with open(os.path.join(work_dir, made), "rb") as f:
                check(file_in_page(browser, "data/train.bin") == f.read(),
                      f"the page's training file is not nnet's {made}")


def main():
    page_dir, nnet, helper, work_dir = (os.path.abspath(a) for a in sys.argv[1:5])
    for tool in (nnet, helper):
        if not os.path.exists(tool):
            print(f"SKIP: {tool} is not built (the release preset builds it)")
            return 77
    os.makedirs(os.path.join(work_dir, "data"), exist_ok=True)
    fixture = os.path.join(work_dir, "data", "train.bin")
    subprocess.run([helper, "fixture", fixture, "4"], check=True)
    # Whole records, but class bytes of 5 and more: neither a training file
    # nor an official CIFAR-100 file, whose coarse labels are below 20.
    with open(os.path.join(work_dir, "neither.bin"), "wb") as f:
        f.write(bytes([30, 7]) + bytes(3072))
    expected_lines = subprocess.run(
        [nnet, "train", "--data", "data/train.bin", "--jobs", "1", "--save", "networks.bin"],
        cwd=work_dir, check=True, capture_output=True, text=True).stdout
    with open(os.path.join(work_dir, "networks.bin"), "rb") as f:
        expected_networks = f.read()
    # The record as a picture file for nnet classify.
    with open(fixture, "rb") as f:
        record = f.read(3074)
    with open(os.path.join(work_dir, "record.ppm"), "wb") as f:
        f.write(b"P6\n32 32\n255\n" + bytes(
            c for j in range(SIDE) for i in range(SIDE) for c in record_colour(record, i, j)))
    classified = subprocess.run(
        [nnet, "classify", "--networks", "networks.bin", "record.ppm"], cwd=work_dir,
        check=True, capture_output=True, text=True).stdout.split("\t")
    expected_answer = f"results: {classified[1]} {float(classified[2]):3.1f} confidence"

    for isolated in (True, False):
        server, url = start_server(page_dir, isolated)
        try:
            if isolated:
                check_made_files(url, nnet, work_dir)
            run_page(url, isolated, fixture, expected_lines, expected_networks,
                     expected_answer, work_dir)
        finally:
            server.terminate()
            server.wait()
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
