#!/usr/bin/python3
"""The program's page in headless Chromium, served with and without the
headers of cross-origin isolation (without them, the page's own service
worker adds them after one reload, so that it trains on workers in both):

  web_page_test.py PAGE_DIR NNET HELPER WORK_DIR TOOLS_DIR

TOOLS_DIR holds what npm installed for the test (axe-core). NN_WEB_CASES=a,b
runs only those cases: made, options, networks, saved, page, trained,
faults, stop, later, camera, serving, files.

The training file the page makes from the demo pictures, and from a small
official CIFAR-100 file, must be the one the nnet tool makes. Then the
training file holds one record of each of groups 0 to 3 (e2e_helper
fixture), so four groups train. In each run the page must

  - pick the threaded build;
  - refuse a file that trains no group with nnet train's reason;
  - take the fixture, print the progress lines of `nnet train --jobs 1` (the
    Linux build) byte for byte, and end with the networks that
    `nnet train --save` writes, byte for byte;
  - on Tab show the record stretched over the client area as the Linux build
    stretches it (nearest neighbour), every pixel outside the text line;
  - on Enter name what `nnet classify` names for the record;
  - on Space clear the picture to white.

and, for a first-time visitor (the second run on a phone's screen, 390 x 844):

  - have a viewport element, no sideways scrolling, an icon, the first Tab
    on a control, buttons for Tab, Space and Enter with their key shortcuts,
    Escape out of the picture, and a live region that carries the text line;
  - refuse a file whose records train no group with nnet train's reason,
    keeping the start panel;
  - say which group each block of progress lines belongs to, chart each
    group's error, and show the learned filters of a group as the report of
    `nnet evaluate --report` draws them, pixel for pixel;
  - after Tab, give the shown record's true class;
  - name a PNG of the visitor's own (opened, dropped and pasted) as
    `nnet classify --top 3` names it, all three answers shown;
  - start from a saved networks file as `--networks` does, and say wrong
    address options in its own words;
  - on a fake camera (a .y4m file made here), name each frame live as
    `nnet classify --top 3` names its centre square saved as a PNG, keep a
    frame as the picture on Take, and say a refused or missing camera.

The site is the one `cmake --install PAGE_DIR --prefix DIR` writes, which
must hold the page's files and nothing else. Served by serve_web.py, each
file is compressed and has an ETag: a first visit fetches every file once
(the workers share the page's fetch of the program), a reload gets a 304
for each. A browser that passes the service worker by trains on the page's
own thread, and says why.

The files of training_file_cases.txt, which nnet's own tests read too, are
taken, converted or refused as nnet train takes them, in nnet's words. A
screenshot of each page is kept in WORK_DIR (docs/update_pictures.sh takes
the isolated page with the camera named for the README).

The official CIFAR-100 archive, in a small .tar.gz of the official layout
made here, is taken as a training file: unpacked in the page, its train.bin
converted and trained on exactly as `nnet convert-cifar100` and
`nnet train` do. A damaged or cut archive, one without train.bin, and a
browser without DecompressionStream are refused in words.

In both serving modes, too: the time left as a training goes (from a fifth
of the steps on, within half of the time in fact left), axe-core on the
trained page, a forward Tab through every control and out of the page, the
chart's axes and legend, a test file scored as `nnet evaluate` prints it;
a sparse file's groups named, the true class of a Tab held during
training, drops and refusals said; Stop keeping the groups trained; and a
training file opened after a start from a networks file.

The networks the page saves always read back: trained on workers, in slices
on the page's own thread, or started from a networks file, each with no Tab,
a Tab before group 0 and a Tab during group 5, the saved file answers with
`nnet classify` as the page answers.
"""
import base64
import gzip
import http.client
import os
import shutil
import struct
import io
import subprocess
import sys
import tarfile
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SIDE = 32
TEXT_ROWS = 13  # one line of the text line's font
# What the installed site must hold, and only that.
SITE_FILES = {
    "index.html", "page.js", "isolation-worker.js", "favicon.svg", "neuralnetwork.js",
    "neuralnetwork.wasm",
    "neuralnetwork.worker.js", "neuralnetwork-single.js", "neuralnetwork-single.wasm",
    "neuralnetwork-single-plain.js", "neuralnetwork-single-plain.wasm",
}

failures = []
NOTHING_TO_TRAIN = None  # nnet train's reason for a file that trains no group


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def start_server(page_dir, isolated, log):
    command = [sys.executable, os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                            "web", "serve_web.py"), "--port", "0", "--log", log,
               page_dir]
    if not isolated:
        command.insert(2, "--no-isolation")
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    return server, url


def served(log):
    """The answers the server wrote to its log since the last call, as
    (path, status, bytes); the log is emptied."""
    with open(log, encoding="utf-8") as f:
        lines = f.read().split("\n")
    open(log, "w").close()
    return [(p, int(st), int(n)) for p, st, n in (line.split() for line in lines if line)]


def check_serving(url, log, isolated, site):
    """A first visit fetches each of the site's files once (the workers take
    the program from the page's one fetch), compressed; a reload gets a 304
    for every file. Without the isolation headers from the server, the
    page's service worker makes the page isolated after one reload. Returns
    the first visit's bytes."""
    label = "served " + ("isolated" if isolated else "without isolation headers")
    served(log)
    with cdp.Browser() as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        state = browser.evaluate("[nnPage.build, nnPage.isolatedBy, crossOriginIsolated]")
        check(state == ["neuralnetwork", "server" if isolated else "service worker", True],
              f"{label}: the page runs {state}")
        first = served(log)
        fetched = [p for p, status, _ in first if status == 200]
        check(sorted(fetched) == sorted(set(fetched)) and
              {"/neuralnetwork.js", "/neuralnetwork.wasm", "/neuralnetwork.worker.js"} <=
              set(fetched), f"{label}: the first visit fetched {fetched}")
        browser.evaluate("location.reload()")
        time.sleep(1)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        again = served(log)
        check(again and all(status == 304 for _, status, _ in again),
              f"{label}: a reload got {again}")
    # Every file compressed, and the same bytes once unpacked; an ETag that
    # gives a 304.
    host = urllib.parse.urlsplit(url).netloc
    for name in sorted(SITE_FILES):
        connection = http.client.HTTPConnection(host, timeout=30)
        connection.request("GET", "/" + name, headers={"Accept-Encoding": "gzip"})
        reply = connection.getresponse()
        body = reply.read()
        tag = reply.getheader("ETag")
        with open(os.path.join(site, name), "rb") as f:
            whole = f.read()
        check(reply.status == 200 and reply.getheader("Content-Encoding") == "gzip" and
              gzip.decompress(body) == whole and len(body) < len(whole) and tag,
              f"{label}: {name} is served {reply.status} {reply.getheaders()}")
        connection.request("GET", "/" + name, headers={"If-None-Match": tag or ""})
        reply = connection.getresponse()
        reply.read()
        check(reply.status == 304, f"{label}: {name} with its ETag gives {reply.status}")
        connection.close()
    sent = sum(size for _, _, size in first)
    print(f"{label}: the first visit transfers {sent} bytes "
          f"({', '.join(f'{p} {size}' for p, _, size in first)})", flush=True)
    return sent


def check_without_service_worker(url):
    """A browser whose requests pass the service worker by trains on the
    page's own thread, and says why."""
    with cdp.Browser() as browser:
        browser.call("Network.enable")
        browser.call("Network.setBypassServiceWorker", bypass=True)
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        build = browser.evaluate("nnPage.build")
        check(build == "neuralnetwork-single",
              f"without the service worker: the page loaded {build}")
        mode = browser.evaluate("document.getElementById('mode').textContent")
        check("not cross-origin isolated" in mode and "slower" in mode and
              "service worker" in mode,
              f"without the service worker: the page does not say why it is slower: {mode!r}")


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


# Official records (coarse label, fine label) of superclasses 0, 5 and 6:
# beaver, clock, bed, dolphin; groups 0, 5 and 6 train.
ARCHIVE_RECORDS = ((0, 4), (5, 22), (6, 5), (0, 30))
ARCHIVE_NAME = "cifar-100-binary.tar.gz"
# A Tab pressed by a click once the page has given `%d` groups (or more),
# and the count it was pressed at, in nnPage.tabAt.
TAB_AT = """(() => {
  nnPage.tabAt = -1;
  const watch = () => {
    if (!nnPage.started || Module._nn_trained_count() < %d) return setTimeout(watch, 0);
    nnPage.tabAt = Module._nn_trained_count();
    document.getElementById('key-tab').click();
  };
  watch();
})()"""


def official_records(labels):
    return b"".join(bytes([coarse, fine]) + bytes((fine * 7 + i) % 256 for i in range(3072))
                    for coarse, fine in labels)


def write_archive(path, members, form=tarfile.GNU_FORMAT, change=None):
    """A .tar.gz of the official layout: the folder cifar-100-binary/ and
    `members` (name: bytes) in it, in their order; `change` alters the
    compressed bytes."""
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w:gz", format=form) as tar:
        folder = tarfile.TarInfo("cifar-100-binary")
        folder.type, folder.mode = tarfile.DIRTYPE, 0o755
        tar.addfile(folder)
        for name, data in members.items():
            info = tarfile.TarInfo(f"cifar-100-binary/{name}")
            info.size, info.mode = len(data), 0o644
            tar.addfile(info, io.BytesIO(data))
    data = packed.getvalue()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(change(data) if change else data)


def make_archives(work_dir):
    """The archive trained on, and the damaged, cut and train.bin-less ones
    the page refuses (each named as the official one, in a folder of its
    own); the archive's train.bin as it is."""
    train = official_records(ARCHIVE_RECORDS)
    # A name longer than a tar header holds comes before train.bin: a GNU
    # long-name entry here, a pax header in the pax archive.
    members = {"coarse_label_names.txt": b"aquatic_mammals\nfish\n",
               "fine_label_names.txt": b"apple\naquarium_fish\n",
               "a-name-longer-than-a-tar-header-holds-" + "x" * 80 + ".txt": b"long\n",
               "test.bin": official_records(((4, 0), (0, 55))), "train.bin": train}
    write_archive(os.path.join(work_dir, ARCHIVE_NAME), members)
    without = {k: v for k, v in members.items() if k != "train.bin"}
    write_archive(os.path.join(work_dir, "no-train", ARCHIVE_NAME), without, tarfile.PAX_FORMAT)
    write_archive(os.path.join(work_dir, "cut", ARCHIVE_NAME), members,
                  change=lambda d: d[:len(d) * 2 // 3])
    write_archive(os.path.join(work_dir, "damaged", ARCHIVE_NAME), members,
                  change=lambda d: d[:len(d) // 2] + bytes(64) + d[len(d) // 2 + 64:])
    return train


def write_png(path, width, height, pixel):
    """An RGBA PNG whose pixel (x, y) is pixel(x, y)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def data_url(path, kind):
    with open(path, "rb") as f:
        return f"data:{kind};base64," + base64.b64encode(f.read()).decode()


def check_first_visit(browser, label):
    """What a visitor meets before any file: the page fits, the first Tab
    lands on a control, and the commands have buttons."""
    check(browser.evaluate("!!document.querySelector('meta[name=viewport]')"),
          f"{label}: no viewport element")
    check(browser.evaluate("""fetch(document.querySelector('link[rel=icon]').href)
                             .then((r) => r.ok)""", await_promise=True),
          f"{label}: no icon")
    browser.press("Tab")
    focused = browser.evaluate("[document.activeElement.tagName, document.activeElement.id]")
    check(focused[0] in ("BUTTON", "INPUT", "SELECT") and focused[1] != "canvas",
          f"{label}: the first Tab focuses {focused}")
    shortcuts = browser.evaluate("""[...document.querySelectorAll('[aria-keyshortcuts]')]
                                   .map((b) => b.tagName + ' ' + b.getAttribute('aria-keyshortcuts'))""")
    check(sorted(shortcuts) == ["BUTTON Enter", "BUTTON Space", "BUTTON Tab"],
          f"{label}: the key buttons are {shortcuts}")
    check(browser.evaluate("document.getElementById('text-line').getAttribute('aria-live')")
          == "polite", f"{label}: the text line is no polite live region")
    check_no_sideways(browser, label)


def check_no_sideways(browser, label):
    widths = browser.evaluate("[document.documentElement.scrollWidth, window.innerWidth]")
    check(widths[0] <= widths[1], f"{label}: the page is {widths[0]} px wide in {widths[1]}")


def check_refusals(browser, label, work_dir):
    """Files the page does not take: it says why and offers the start again."""
    archive_refused = "cifar-100-binary.tar.gz: "
    cases = (("neither.bin", lambda r: r.startswith("No training data: neither.bin (its one "
                                                    "record has a group beyond 19)")),
             ("damaged/cifar-100-binary.tar.gz", lambda r: r.startswith(archive_refused) and
              "damaged: its gzip data cannot be unpacked" in r),
             ("cut/cifar-100-binary.tar.gz", lambda r: r.startswith(archive_refused) and
              ("damaged" in r or "ends inside cifar-100-binary/train.bin" in r)),
             ("no-train/cifar-100-binary.tar.gz",
              lambda r: r == archive_refused + "a .tar.gz archive without "
              "cifar-100-binary/train.bin"),
             ("!cifar-100-binary.tar.gz", lambda r: r.startswith(archive_refused) and
              "cannot unpack one (it has no DecompressionStream)" in r),
             ("beyond.bin", lambda r: r.startswith("No training data: beyond.bin ")
              and r.endswith(NOTHING_TO_TRAIN)),
             ("own.png", lambda r: r.startswith("No training data: own.png (") and
              "own.png is a picture, not a training file" in r))
    for name, right in cases:
        # "!": the browser has no DecompressionStream.
        hidden = name.startswith("!")
        if hidden:
            name = name[1:]
            browser.evaluate("window.keptStream = DecompressionStream; "
                             "delete window.DecompressionStream")
        browser.set_files("#file", [os.path.join(work_dir, name)])
        refused = browser.wait_for("nnPage.refused", 30)
        if hidden:
            browser.evaluate("window.DecompressionStream = window.keptStream")
        check(right(refused), f"{label}: {name} refused with {refused!r}")
        shown = browser.evaluate("document.getElementById('refused').textContent")
        check(refused in shown, f"{label}: the reason is not on the page: {shown!r}")
        check(not browser.evaluate("nnPage.started"), f"{label}: started on {name}")
        check(browser.evaluate("!document.getElementById('start').hidden && "
                               "!document.getElementById('file').disabled"),
              f"{label}: the start panel is gone after {name}")
        browser.evaluate("nnPage.refused = ''")


def check_learned(browser, label, report_dir):
    """The progress panel's group heads, the error chart, and the filters of
    each trained group as the report draws them."""
    heads = browser.evaluate("""[...document.querySelectorAll('#lines .group-head')]
                               .map((h) => h.textContent)""")
    check([h.split(" (")[0] for h in heads] == [f"Group {g}" for g in range(4)],
          f"{label}: the progress lines' groups are {heads}")
    groups = browser.evaluate("nnPage.lineGroups")
    check(groups == sorted(groups) and set(groups) == {0, 1, 2, 3},
          f"{label}: the lines' groups {sorted(set(groups))}")
    charted = browser.evaluate("""[...document.querySelectorAll('#chart polyline')]
                                 .map((p) => p.dataset.group + ':' +
                                      p.getAttribute('points').split(' ').length)""")
    check([c.split(":")[0] for c in charted] == ["0", "1", "2", "3"] and
          all(int(c.split(":")[1]) > 10 for c in charted),
          f"{label}: the error chart shows {charted}")
    for group in range(4):
        browser.evaluate(f"""(() => {{ const s = document.getElementById('filter-group');
          s.value = '{group}'; s.dispatchEvent(new Event('change')); }})()""")
        png = data_url(os.path.join(report_dir, f"filters-{group:02d}.png"), "image/png")
        same = browser.evaluate(f"""new Promise((done) => {{
          const img = new Image();
          img.onload = () => {{
            const shown = document.getElementById('filters');
            if (shown.width !== img.width || shown.height !== img.height)
              return done('size ' + shown.width + 'x' + shown.height + ', report ' +
                          img.width + 'x' + img.height);
            const c = document.createElement('canvas');
            c.width = img.width; c.height = img.height;
            const x = c.getContext('2d'); x.drawImage(img, 0, 0);
            const a = x.getImageData(0, 0, c.width, c.height).data;
            const b = shown.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let differ = 0;
            for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++differ;
            done(differ === 0 ? 'same' : differ + ' bytes differ');
          }};
          img.onerror = () => done('report picture not loaded');
          img.src = {png!r};
        }})""", await_promise=True)
        check(same == "same", f"{label}: group {group}'s filters: {same}")


def check_own_picture(browser, label, picture, expected):
    """The visitor's PNG, opened, dropped and pasted, is named as
    `nnet classify --top 3` names it, all three answers shown."""
    png = data_url(picture, "image/png")
    ways = {
        "opened": lambda: browser.set_files("#picture", [picture]),
        "dropped": lambda: browser.evaluate(f"""fetch({png!r}).then((r) => r.blob()).then((b) => {{
            const t = new DataTransfer();
            t.items.add(new File([b], 'own.png', {{ type: 'image/png' }}));
            window.dispatchEvent(new DragEvent('drop', {{ dataTransfer: t, cancelable: true }}));
          }})""", await_promise=True),
        "pasted": lambda: browser.evaluate(f"""fetch({png!r}).then((r) => r.blob()).then((b) => {{
            const t = new DataTransfer();
            t.items.add(new File([b], 'own.png', {{ type: 'image/png' }}));
            window.dispatchEvent(new ClipboardEvent('paste', {{ clipboardData: t,
                                                                cancelable: true }}));
          }})""", await_promise=True),
    }
    for way, give in ways.items():
        browser.evaluate("nnPage.ownAnswer = ''")
        give()
        answer = browser.wait_for("nnPage.ownAnswer", 30)
        check(answer.split("\t")[1:] == expected.split("\t")[1:],
              f"{label}: the {way} picture is named {answer!r}, nnet classify --top 3 "
              f"{expected!r}")
        shown = browser.evaluate("""[...document.querySelectorAll('#answers li')]
                                   .map((li) => li.textContent)""")
        fields = expected.rstrip("\n").split("\t")
        want = [f"{fields[1]} {fields[2]}", f"{fields[5]} {fields[6]}", f"{fields[7]} {fields[8]}"]
        check(shown == want, f"{label}: the {way} picture's answers show {shown}, not {want}")
    time.sleep(0.5)
    line = browser.evaluate("nnPage.textLine()")
    check(line.startswith(f"results: {fields[1]} "),
          f"{label}: after the picture the window says {line!r}")


def check_networks_start(url, label, networks, expected_lines):
    """A saved networks file starts the program as --networks does; and
    ?threads=1 is said as the page's own thread."""
    with cdp.Browser() as browser:
        browser.navigate(url + "?threads=1")
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.set_files("#file", [networks])
        browser.wait_for("nnPage.ready()", 120, poll=0.2)
        check(browser.evaluate("nnPage.startedFrom") == "networks",
              f"{label}: a networks file started {browser.evaluate('nnPage.startedFrom')}")
        lines = "".join(line + "\n" for line in browser.evaluate("nnPage.lines"))
        check(lines == expected_lines, f"{label}: the networks file's lines differ")
        mode = browser.evaluate("document.getElementById('mode').textContent")
        check("on workers" not in mode, f"{label}: with ?threads=1 the page says {mode!r}")
        browser.press("Enter")
        time.sleep(0.5)
        answer = browser.evaluate("nnPage.textLine()")
        check(answer.startswith("results: "), f"{label}: from the networks file Enter says "
              f"{answer!r}")


def check_options(url, label):
    """Wrong address options are said in the page's own words, with their
    ranges, and the defaults taken."""
    with cdp.Browser() as browser:
        browser.navigate(url + "?threads=15&perClass=abc&build=other")
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        notes = browser.evaluate("document.getElementById('options').textContent")
        for want in ("?threads=15 is not a whole number from 1 to 8",
                     "?perClass=abc is not a whole number from 1 to 1000",
                     "?build=other is none of"):
            check(want in notes, f"{label}: the page does not say {want!r}: {notes!r}")
        body = browser.evaluate("document.body.innerText")
        check("NaN" not in body and "NN_TRAINING_THREADS" not in body,
              f"{label}: the page shows {body!r}")


def run_page(url, isolated, fixture, expected_lines, expected_networks, expected_answer,
             work_dir, expected_own):
    label = "isolated" if isolated else "no isolation headers, on a phone"
    size = {"width": 1280, "height": 900} if isolated else {"width": 390, "height": 844,
                                                             "phone": True}
    with cdp.Browser(**size) as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        check_first_visit(browser, label)
        # Without the server's headers, the page's service worker makes
        # it isolated.
        build = browser.evaluate("[nnPage.build, nnPage.isolatedBy]")
        check(build == ["neuralnetwork", "server" if isolated else "service worker"],
              f"{label}: the page loaded {build}")

        check_refusals(browser, label, work_dir)

        browser.set_files("#file", [fixture])
        status = browser.wait_for("""(() => {
          const t = document.getElementById('status').textContent;
          return / of 20 groups done/.test(t) && t; })()""", 60)
        check(browser.wait_for("document.getElementById('text-line').textContent", 30)
              .startswith("Loading Training data"), f"{label}: no loading count as text")
        browser.wait_for("nnPage.ready()", 900, poll=0.5)
        time.sleep(0.6)
        done = browser.evaluate("document.getElementById('status').textContent")
        check(done.startswith("4 groups trained in") and done.endswith(
              " Not trained: groups 4 to 19 (no records in the training file)."),
              f"{label}: the status says {status!r}, then {done!r}")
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
        shown = browser.wait_for("nnPage.shown", 5)
        with open(fixture, "rb") as f:
            f.seek(3074 * shown["record"])
            record = f.read(3074)
        check([shown["group"], shown["classInGroup"]] == list(record[:2]) and shown["label"] and
              shown["label"] in browser.evaluate("document.getElementById('true-class')"
                                                 ".textContent"),
              f"{label}: after Tab the page gives {shown}, the record {list(record[:2])}")
        browser.press("Enter")
        time.sleep(0.5)
        answer = browser.evaluate("nnPage.textLine()")
        check(answer == expected_answer, f"{label}: Enter says {answer!r}, "
              f"nnet classify {expected_answer!r}")
        time.sleep(0.6)
        spoken = browser.evaluate("document.getElementById('text-line').textContent")
        check(spoken == answer, f"{label}: the live region says {spoken!r}")
        browser.press("Space")
        time.sleep(0.5)
        blank = canvas_pixels(browser)
        width, height, white = blank
        non_white = sum(1 for y in range(3 * TEXT_ROWS, height) for x in range(width)
                        if white[4 * (y * width + x):4 * (y * width + x) + 3] != b"\xff\xff\xff")
        check(non_white == 0, f"{label}: Space left {non_white} pixels below the text line")
        check_stretched(picture, record, label)
        browser.press("Escape")
        check(browser.evaluate("document.activeElement.id") == "picture",
              f"{label}: Escape leaves the focus on {browser.evaluate('document.activeElement.id')}")
        # The buttons do what the keys do.
        browser.evaluate("document.getElementById('key-tab').click()")
        browser.wait_for("nnPage.shown", 5)
        browser.evaluate("document.getElementById('key-enter').click()")
        time.sleep(0.5)
        check(browser.evaluate("nnPage.textLine()").startswith("results: "),
              f"{label}: the Enter button leaves {browser.evaluate('nnPage.textLine()')!r}")
        check_learned(browser, label, os.path.join(work_dir, "report"))
        check_own_picture(browser, label, os.path.join(work_dir, "own.png"), expected_own)
        check_no_sideways(browser, label)
        shown_size = browser.evaluate("""(() => {
          const c = document.getElementById('canvas');
          return [c.getBoundingClientRect().width, c.width, getComputedStyle(c).imageRendering];
        })()""")
        check(shown_size[0] > shown_size[1] and shown_size[2] == "pixelated",
              f"{label}: the picture shows {shown_size[0]:.0f} px wide of its {shown_size[1]}, "
              f"{shown_size[2]}")
        shot = os.path.join(work_dir, f"page-{'isolated' if isolated else 'single'}.png")
        browser.screenshot(shot)
        errors = browser.evaluate("nnPage.errors")
        check(not errors, f"{label}: the program said {errors}")
        print(f"{label}: {lines.count(chr(10))} progress lines, answer {answer!r}", flush=True)


# The fake camera's frames: 320 x 240, a black band of 40 columns on each
# side of the centre square, which differs from frame to frame.
CAMERA_WIDTH, CAMERA_HEIGHT, CAMERA_BAND = 320, 240, 40


def camera_rgb(frame, x, y):
    if x < CAMERA_BAND or x >= CAMERA_WIDTH - CAMERA_BAND:
        return (0, 0, 0)
    x -= CAMERA_BAND
    return (40 + (x * 3 + frame * 50) % 200, 40 + (y * 2 + frame * 30) % 200,
            40 + ((x // 20 + y // 20 + frame) % 2) * 160)


def write_y4m(path, frames):
    """A 4:2:0 YUV4MPEG2 file of the camera's frames, at 5 frames a second."""
    def ycbcr(r, g, b):
        y = 0.299 * r + 0.587 * g + 0.114 * b
        return (round(y), round(128 + (b - y) * 0.564), round(128 + (r - y) * 0.713))
    with open(path, "wb") as f:
        f.write(f"YUV4MPEG2 W{CAMERA_WIDTH} H{CAMERA_HEIGHT} F5:1 Ip A1:1 C420jpeg\n".encode())
        for frame in range(frames):
            pixels = [[ycbcr(*camera_rgb(frame, x, y)) for x in range(CAMERA_WIDTH)]
                      for y in range(CAMERA_HEIGHT)]
            luma = bytes(min(255, max(0, p[0])) for row in pixels for p in row)
            chroma = [bytes(min(255, max(0, pixels[y][x][c]))
                            for y in range(0, CAMERA_HEIGHT, 2)
                            for x in range(0, CAMERA_WIDTH, 2)) for c in (1, 2)]
            f.write(b"FRAME\n" + luma + chroma[0] + chroma[1])


def bytes_in_page(browser, expression):
    """The bytes of the Uint8Array `expression` gives in the page."""
    return base64.b64decode(browser.evaluate(f"""(() => {{
      const d = {expression};
      let s = '';
      for (let i = 0; i < d.length; i += 8192)
        s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
      return btoa(s);
    }})()"""))


def camera_said(url, label, args):
    """What the page says to the Camera button in a browser started with `args`."""
    with cdp.Browser(extra_args=args) as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.evaluate("document.getElementById('camera').click()")
        said = browser.wait_for("nnPage.cameraSaid", 30)
        check(not browser.evaluate("nnPage.cameraOn"), f"{label}: the camera is on after {said!r}")
        shown = browser.evaluate("document.getElementById('camera-said').textContent")
        check(shown == said, f"{label}: the page shows {shown!r} for {said!r}")
        return said


def check_camera(url, label, nnet, work_dir, networks):
    """The Camera button on a fake capture device: before the networks are
    trained the frame is only shown; then each frame named live is named as
    `nnet classify --top 3` names that frame saved as a PNG, which is the
    camera's centre square; Take makes the frame the window's picture. A
    refused permission and a missing camera are said. A screenshot of the
    page with the camera named is kept for the README."""
    y4m = os.path.join(work_dir, "camera.y4m")
    if not os.path.exists(y4m):
        write_y4m(y4m, 4)
    fake = ["--use-fake-device-for-media-stream", f"--use-file-for-fake-video-capture={y4m}"]
    with cdp.Browser(width=1280, height=900,
                     extra_args=fake + ["--use-fake-ui-for-media-stream"]) as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.evaluate("document.getElementById('camera').click()")
        state = browser.wait_for("""nnPage.cameraOn && (() => {
          const t = document.getElementById('camera-state').textContent;
          return t.startsWith('Start the program first') && t; })()""", 30)
        check(browser.evaluate("document.querySelectorAll('#answers li').length") == 0 and
              not browser.evaluate("document.getElementById('own-result').hidden"),
              f"{label}: before a start the camera shows {state!r} and answers")
        browser.set_files("#file", [networks])
        browser.wait_for("nnPage.ready()", 120, poll=0.2)
        browser.evaluate("nnPage.cameraFrames = []")
        browser.wait_for("nnPage.cameraFrames.length >= 4", 30)
        frames = browser.evaluate("nnPage.cameraFrames.length")
        seen = set()
        for i in range(frames):
            png = bytes_in_page(browser, f"nnPage.cameraFrames[{i}].png")
            answer = browser.evaluate(f"nnPage.cameraFrames[{i}].answer")
            path = os.path.join(work_dir, f"camera-frame-{i}.png")
            with open(path, "wb") as f:
                f.write(png)
            size = struct.unpack(">II", png[16:24])
            check(png[:8] == b"\x89PNG\r\n\x1a\n" and size == (CAMERA_HEIGHT, CAMERA_HEIGHT),
                  f"{label}: camera frame {i} is a picture of {size}, not the centre square")
            expected = subprocess.run([nnet, "classify", "--networks", networks, "--top", "3",
                                       path], capture_output=True, text=True).stdout
            check(answer.split("\t")[1:] == expected.split("\t")[1:],
                  f"{label}: camera frame {i} is named {answer!r}, nnet classify --top 3 "
                  f"{expected!r}")
            seen.add(png)
        # The band beside the centre square is black; the square has none.
        darkest = browser.evaluate("""createImageBitmap(new Blob([nnPage.cameraFrames[0].png]))
          .then((b) => { const c = document.createElement('canvas');
            c.width = b.width; c.height = b.height;
            const x = c.getContext('2d'); x.drawImage(b, 0, 0);
            const d = x.getImageData(0, 0, 4, c.height).data;
            let least = 255;
            for (let i = 0; i < d.length; i += 4) least = Math.min(least, d[i] + d[i + 1] + d[i + 2]);
            return least; })""", await_promise=True)
        check(darkest > 60, f"{label}: the camera frame's left edge is dark ({darkest}): "
              "not the centre square")
        check(len(seen) > 1, f"{label}: the camera named one frame {frames} times")
        shown = browser.evaluate("""[...document.querySelectorAll('#answers li')]
                                   .map((li) => li.textContent)""")
        check(len(shown) == 3, f"{label}: the live answers show {shown}")
        # Take: the frame is the window's picture, named as Enter names it.
        browser.evaluate("nnPage.ownAnswer = ''")
        browser.evaluate("document.getElementById('camera-take').click()")
        answer = browser.wait_for("nnPage.ownAnswer", 30)
        taken = os.path.join(work_dir, "camera-taken.png")
        with open(taken, "wb") as f:
            f.write(bytes_in_page(browser, "nnPage.cameraTaken"))
        expected = subprocess.run([nnet, "classify", "--networks", networks, "--top", "3", taken],
                                  capture_output=True, text=True).stdout
        check(answer.split("\t")[1:] == expected.split("\t")[1:],
              f"{label}: the taken frame is named {answer!r}, nnet classify {expected!r}")
        check(not browser.evaluate("nnPage.cameraOn"), f"{label}: the camera is on after Take")
        time.sleep(0.5)
        line = browser.evaluate("nnPage.textLine()")
        check(line.startswith(f"results: {expected.split(chr(9))[1]} "),
              f"{label}: after Take the window says {line!r}")
        # On again, named live beside the taken picture, for the README.
        browser.evaluate("nnPage.cameraFrames = []; document.getElementById('camera').click()")
        browser.wait_for("nnPage.cameraFrames.length >= 1", 30)
        time.sleep(0.3)
        browser.screenshot(os.path.join(work_dir, f"page-camera-"
                                        f"{'isolated' if 'not' not in label else 'single'}.png"))
        errors = browser.evaluate("nnPage.errors")
        check(not errors, f"{label}: the program said {errors}")
    refused = camera_said(url, f"{label}, camera refused",
                          fake + ["--deny-permission-prompts"])
    check(refused.startswith("No camera: the permission to use it was refused"),
          f"{label}: a refused camera is said as {refused!r}")
    missing = camera_said(url, f"{label}, no camera", ["--use-fake-ui-for-media-stream"])
    check(missing == "No camera: the browser finds none on this device.",
          f"{label}: a missing camera is said as {missing!r}")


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
    pictures (nnet demo-data), and from an official CIFAR-100 file and the
    official archive's train.bin (nnet convert-cifar100)."""
    subprocess.run([nnet, "demo-data", "demo.bin", "--per-class", "2"], cwd=work_dir,
                   check=True, capture_output=True)
    # Official records: coarse label, fine label, pixels (beaver and dolphin
    # are aquatic mammals, superclass 0; apple is a fruit, superclass 4).
    with open(os.path.join(work_dir, "cifar.bin"), "wb") as f:
        for coarse, fine in ((0, 30), (4, 0), (0, 55)):
            f.write(bytes([coarse, fine]) + bytes((fine + i) % 256 for i in range(3072)))
    subprocess.run([nnet, "convert-cifar100", "cifar.bin", "converted.bin"], cwd=work_dir,
                   check=True, capture_output=True)
    for made, opened in (("demo.bin", None), ("converted.bin", "cifar.bin"),
                         ("archive-train.bin", ARCHIVE_NAME)):
        with cdp.Browser() as browser:
            browser.navigate(url + "?perClass=2")
            browser.wait_for("window.nnPage && nnPage.loaded", 60)
            start = opened is None
            if start:
                browser.evaluate("document.getElementById('demo').click()")
            else:
                browser.set_files("#file", [os.path.join(work_dir, opened)])
            browser.wait_for("nnPage.started", 120)
            progress = browser.evaluate("document.getElementById('demo-progress').textContent")
            if start:
                check(progress.endswith("100%"), f"demo pictures: progress {progress!r}")
            with open(os.path.join(work_dir, made), "rb") as f:
                check(file_in_page(browser, "data/train.bin") == f.read(),
                      f"the page's training file is not nnet's {made}")


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                     "training_file_cases.txt")


def training_file_cases():
    """The cases of training_file_cases.txt, which nnet's own tests read
    too: (name, bytes, outcome, what is said)."""
    cases = []
    with open(CASES, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, records, stray, outcome, *said = line.split(" | ")
            data = bytearray()
            for record in ([] if records == "-" else records.split()):
                kinds, _, count = record.partition("x")
                group, class_in_group = (int(v) for v in kinds.split(":"))
                for _ in range(int(count or 1)):
                    shade = (len(data) // 3074 * 37 + 11) % 256
                    data += bytes([group, class_in_group]) + bytes([shade]) * 3072
            data += bytes([7]) * int(stray)
            cases.append((name, bytes(data), outcome, said))
    return cases


def check_training_file_cases(url, nnet, work_dir):
    """Every file of the shared cases: what nnet train takes, the page takes
    as it is, with nnet train's warnings; what nnet would call an official
    CIFAR-100 file, the page converts as nnet convert-cifar100 does; what
    nnet refuses, the page refuses with nnet's reason."""
    folder = os.path.join(work_dir, "cases")
    os.makedirs(folder, exist_ok=True)
    with cdp.Browser() as browser:
        for name, data, outcome, said in training_file_cases():
            label = f"training file case {name}"
            shown = name + ".bin"
            path = os.path.join(folder, shown)
            with open(path, "wb") as f:
                f.write(data)
            browser.navigate(url + "?perClass=2")
            browser.wait_for("window.nnPage && nnPage.loaded", 60)
            browser.set_files("#file", [path])
            browser.wait_for("nnPage.refused || nnPage.started", 30)
            refused = browser.evaluate("nnPage.refused")
            if outcome == "refuses":
                check(refused == f"No training data: {shown} ({said[0]})",
                      f"{label}: refused with {refused!r}")
                continue
            if not check(not refused, f"{label}: refused with {refused!r}"):
                continue
            notes = browser.evaluate("nnPage.fileNotes")
            taken = file_in_page(browser, "data/train.bin")
            if outcome == "converts":
                subprocess.run([nnet, "convert-cifar100", path, path + ".converted"],
                               check=True, capture_output=True)
                with open(path + ".converted", "rb") as f:
                    want = f.read()
                check(notes == [f"{shown}: an official CIFAR-100 file, converted as nnet "
                                "convert-cifar100 converts it"], f"{label}: the page says {notes}")
            else:
                want = data
                converted = f"{shown} {name}-converted.bin"
                warnings = [f"warning: {shown}: " + w.replace("IN OUT", converted) for w in said]
                check(notes == warnings, f"{label}: the page says {notes}, nnet {warnings}")
            check(taken == want, f"{label}: the page's training file is not "
                  f"{'the converted file' if outcome == 'converts' else 'the file as it is'}")


def check_saved_networks(url, nnet, work_dir, trained_lines, trained_networks):
    """Networks trained on workers, in slices (one thread), or taken from a
    networks file, each with no Tab, a Tab before group 0 and one during
    group 5: the Save button downloads a networks file that `nnet classify`
    reads and that answers the visitor's picture as the page answers it.
    Without a Tab it is nnet train --save's file (or the one opened)."""
    networks = os.path.join(work_dir, "archive-networks.bin")
    own = os.path.join(work_dir, "own.png")
    sources = {"trained": ("", ARCHIVE_NAME), "slices": ("?build=neuralnetwork-single",
                                                         ARCHIVE_NAME),
               "networks": ("", networks)}
    with open(networks, "rb") as f:
        opened_networks = f.read()
    for source, (query, opened) in sources.items():
        for tab in (None, 0, 5):
            label = f"saved, {source}, " + ("no Tab" if tab is None else f"Tab at group {tab}")
            downloads = os.path.join(work_dir, "downloads", f"{source}-{tab}")
            shutil.rmtree(downloads, ignore_errors=True)
            os.makedirs(downloads)
            with cdp.Browser() as browser:
                browser.call("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
                browser.navigate(url + query)
                browser.wait_for("window.nnPage && nnPage.loaded", 60)
                if tab is not None:
                    browser.evaluate(TAB_AT % tab)
                browser.set_files("#file", [os.path.join(work_dir, opened)])
                browser.wait_for("nnPage.ready()", 600, poll=0.2)
                if tab is not None:
                    at = browser.wait_for("nnPage.tabAt >= 0 && nnPage.tabAt + 1", 10) - 1
                    check(at == tab, f"{label}: the Tab came at group {at}")
                browser.wait_for("!document.getElementById('save-networks').disabled", 5)
                browser.evaluate("document.getElementById('save-networks').click()")
                said = browser.evaluate("document.getElementById('save-refused').textContent")
                check(said == "", f"{label}: Save says {said!r}")
                saved_path = os.path.join(downloads, "networks.bin")
                deadline = time.time() + 30
                while not os.path.exists(saved_path) and time.time() < deadline:
                    time.sleep(0.1)
                if not check(os.path.exists(saved_path), f"{label}: Save downloaded nothing"):
                    continue
                with open(saved_path, "rb") as f:
                    saved = f.read()
                if tab is None:
                    lines = "".join(line + "\n" for line in browser.evaluate("nnPage.lines"))
                    check(lines == trained_lines, f"{label}: the progress lines differ from "
                          "nnet train's of the archive's converted train.bin")
                    want = opened_networks if source == "networks" else trained_networks
                    check(saved == want, f"{label}: the saved networks differ from "
                          f"{'the file opened' if source == 'networks' else 'nnet train --save'}")
                browser.evaluate("nnPage.ownAnswer = ''")
                browser.set_files("#picture", [own])
                page_answer = browser.wait_for("nnPage.ownAnswer", 30)
            read_back = subprocess.run([nnet, "classify", "--networks", saved_path, "--top", "3",
                                        own], capture_output=True, text=True)
            check(read_back.returncode == 0 and
                  read_back.stdout.split("\t")[1:] == page_answer.split("\t")[1:],
                  f"{label}: nnet classify of the saved file says {read_back.stdout!r} "
                  f"{read_back.stderr!r}, the page {page_answer!r}")


# The controls a forward Tab reaches, in the page's order: every button,
# input, select and element with a tab index that is shown and enabled.
TAB_STOPS = """[...document.querySelectorAll('button, input, select, textarea, [tabindex]')]
  .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0 &&
                 !e.closest('[hidden]'))
  .map((e) => e.id)"""


def case_wanted(name):
    """NN_WEB_CASES=a,b runs only those cases (while developing); unset, all."""
    chosen = os.environ.get("NN_WEB_CASES")
    return not chosen or name in chosen.split(",")


def train_page(browser, url, path, timeout=600):
    browser.navigate(url)
    browser.wait_for("window.nnPage && nnPage.loaded", 60)
    browser.set_files("#file", [path])
    browser.wait_for("nnPage.started", 60)


def check_time_left(browser, label):
    """From a fifth of the steps on, every time left the page gave is within
    half of the time that was in fact left (the page reads the steps four
    times a second: a quarter of a second is allowed on top)."""
    ready_at = browser.evaluate("(nnPage.readyAt - nnPage.startedAt) / 1000")
    estimates = browser.evaluate("nnPage.estimates")
    judged = [(at, part, left) for at, part, left in estimates
              if part >= 0.2 and ready_at - at >= 1.0]
    check(len(judged) >= 3, f"{label}: only {len(judged)} times left to judge of {estimates}")
    wrong = [(round(at, 2), round(part, 3), round(left, 2), round(ready_at - at, 2))
             for at, part, left in judged
             if abs(left - (ready_at - at)) > 0.5 * (ready_at - at) + 0.25]
    check(not wrong, f"{label}: times left off by more than half (at, part, said, real): "
          f"{wrong[:5]} of {len(judged)}")
    worst = max(judged, key=lambda e: abs(e[2] - (ready_at - e[0])) / (ready_at - e[0]),
                default=None)
    if worst:
        print(f"{label}: {len(judged)} times left judged, trained in {ready_at:.1f} s; the "
              f"worst: {worst[2]:.1f} s said at {worst[0]:.1f} s ({100 * worst[1]:.0f} % of "
              f"the steps made), {ready_at - worst[0]:.1f} s in fact", flush=True)


def check_axe(browser, label, axe_script):
    """axe-core finds no violation of serious or critical impact."""
    if not check(os.path.exists(axe_script), f"{label}: {axe_script} is missing (the "
                 "web_test_tools test installs it with npm)"):
        return
    with open(axe_script, encoding="utf-8") as f:
        browser.evaluate(f.read())
    passed, violations = browser.evaluate("""axe.run(document, { resultTypes: ['violations'] })
      .then((r) => [r.passes.length, r.violations.map((v) => ({ id: v.id, impact: v.impact,
        nodes: v.nodes.map((n) => n.target.join(' ')) }))])""", await_promise=True)
    check(passed > 10, f"{label}: axe-core passed only {passed} rules")
    serious = [v for v in violations if v["impact"] in ("serious", "critical")]
    check(not serious, f"{label}: axe-core finds {serious}")
    if violations:
        print(f"{label}: axe-core, minor or moderate: {violations}", flush=True)


def check_forward_tab(browser, label):
    """A forward Tab from the page's start reaches every control once, in
    order, the picture too, and then leaves the page; the picture takes the
    keys once Enter chose it, and Escape then moves on to the next control."""
    stops = browser.evaluate(TAB_STOPS)
    # A click in the page's top left corner (on no control) starts the Tab
    # order at the page's start.
    browser.evaluate("document.activeElement && document.activeElement.blur()")
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", type=kind, x=2, y=2, button="left",
                     clickCount=1)
    reached = []
    for _ in range(len(stops) + 3):
        browser.press("Tab")
        focused = browser.evaluate("document.activeElement === document.body ? null : "
                                   "document.activeElement.id")
        if focused is None:
            break
        reached.append(focused)
    check(reached == stops, f"{label}: forward Tab reaches {reached}, the page's controls "
          f"are {stops}")
    check(len(reached) < len(stops) + 3, f"{label}: Tab never leaves the page")
    keys = browser.evaluate("document.getElementById('picture-keys').textContent")
    check(all(k in keys for k in ("Enter", "Escape", "Tab", "Space")),
          f"{label}: the page does not say the picture's keys: {keys!r}")
    browser.evaluate("document.getElementById('canvas').focus()")
    browser.press("Enter")
    browser.evaluate("nnPage.shown = null")
    browser.press("Tab")
    check(browser.evaluate("document.activeElement.id") == "canvas",
          f"{label}: once chosen, the picture's Tab moves the focus")
    browser.wait_for("nnPage.shown", 10)
    browser.press("Escape")
    after = stops[stops.index("canvas") + 1]
    check(browser.evaluate("document.activeElement.id") == after,
          f"{label}: Escape from the picture leaves the focus on "
          f"{browser.evaluate('document.activeElement.id')}, not {after}")


def check_chart_parts(browser, label):
    """The error chart has two axes with numbers and names, and a legend that
    names each line's group in its colour."""
    axes = browser.evaluate("""[document.querySelectorAll('#chart line.axis').length,
      [...document.querySelectorAll('#chart text')].map((t) => t.textContent)]""")
    check(axes[0] >= 2 and "step" in axes[1] and "mean error" in axes[1] and
          sum(1 for t in axes[1] if t.replace(".", "").isdigit()) >= 6,
          f"{label}: the chart's axes are {axes}")
    legend = browser.evaluate("""[...document.querySelectorAll('#chart-legend li')].map((li) =>
      [li.dataset.group, li.textContent, getComputedStyle(li.querySelector('.swatch'))
        .backgroundColor])""")
    lines = browser.evaluate("""[...document.querySelectorAll('#chart polyline')].map((p) =>
      [p.dataset.group, getComputedStyle(p).stroke])""")
    check([g for g, _, _ in legend] == [g for g, _ in lines] and
          all(text.startswith(f"Group {g} (") for g, text, _ in legend) and
          [c for _, _, c in legend] == [c for _, c in lines],
          f"{label}: the legend is {legend}, the lines {lines}")


def check_score(browser, label, work_dir, nnet):
    """A test file (nnet demo-data's, an official CIFAR-100 one) is scored as
    `nnet evaluate` prints it; one that nnet evaluate refuses is refused with
    its reason."""
    demo_test = os.path.join(work_dir, "score", "demo-test.bin")
    subprocess.run([nnet, "demo-data", os.path.join(work_dir, "score", "demo-train.bin"),
                    "--per-class", "1", "--test", demo_test, "--test-per-class", "2",
                    "--groups", "0-5"], check=True, capture_output=True)
    official = os.path.join(work_dir, "score", "test.bin")
    with open(official, "wb") as f:
        f.write(official_records(((0, 4), (1, 1), (2, 54), (3, 9), (0, 30))))
    converted = os.path.join(work_dir, "score", "test-converted.bin")
    subprocess.run([nnet, "convert-cifar100", official, converted], check=True,
                   capture_output=True)
    cut = os.path.join(work_dir, "score", "cut.bin")
    with open(demo_test, "rb") as f, open(cut, "wb") as out:
        out.write(f.read(3074 * 2 + 100))
    networks = os.path.join(work_dir, "networks.bin")
    for opened, evaluated in ((demo_test, demo_test), (official, converted), (cut, cut)):
        said = subprocess.run([nnet, "evaluate", "--networks", networks, "--test", evaluated],
                              capture_output=True, text=True)
        browser.evaluate("nnPage.score = null; nnPage.scoreRefused = null")
        browser.set_files("#test-file", [opened])
        score = browser.wait_for("nnPage.score !== null && (nnPage.score || nnPage.scoreRefused)"
                                 " && [nnPage.score, nnPage.scoreRefused]", 60)
        name = os.path.basename(opened)
        if said.returncode == 0:
            check(score[0] == said.stdout, f"{label}: {name} scores {score!r}, nnet evaluate "
                  f"{said.stdout!r}")
            shown = browser.evaluate("document.getElementById('score').textContent")
            check(said.stdout in shown, f"{label}: the score on the page is {shown!r}")
        else:
            reason = said.stderr.strip().split(": ", 1)[1].replace(evaluated, name)
            check(score[1] == reason, f"{label}: {name} is refused with {score[1]!r}, "
                  f"nnet evaluate's {reason!r}")


def check_trained_page(url, isolated, fixture, work_dir, nnet, axe_script):
    """A training watched to its end (on three workers for the four groups
    when isolated, so that the last group trains alone): the time left, the
    mode said, then on the trained page axe-core, the keyboard, the chart's
    axes and legend and a test file's score."""
    # Without the server's headers the page is isolated by its service
    # worker and trains on workers as well; the build without threads is
    # asked for there, so that the page's own thread is judged too.
    label = "trained page, " + ("isolated, ?threads=3" if isolated else
                                "not isolated, ?build=neuralnetwork-single")
    with cdp.Browser(width=1280, height=900) as browser:
        train_page(browser, url + ("?threads=3" if isolated else "?build=neuralnetwork-single"),
                   fixture)
        browser.wait_for("nnPage.ready()", 900, poll=0.5)
        time.sleep(0.6)
        mode = browser.evaluate("document.getElementById('mode').textContent")
        if isolated:
            check("Training on 3 workers" in mode, f"{label}: the page says {mode!r}")
        else:
            check("page's own thread" in mode and "answers late" not in mode,
                  f"{label}: the page says {mode!r}")
        check_time_left(browser, label)
        check(browser.evaluate("document.getElementById('stop').hidden"),
              f"{label}: Stop is offered once training is over")
        check_axe(browser, label, axe_script)
        check_forward_tab(browser, label)
        check_chart_parts(browser, label)
        check_score(browser, label, work_dir, nnet)
        check(not browser.evaluate("nnPage.errors"),
              f"{label}: the program said {browser.evaluate('nnPage.errors')}")


def check_small_faults(url, isolated, work_dir):
    """A sparse file (one record of groups 3 and 7), with a Tab pressed while
    group 3 trains: the true class once the picture is drawn, "2 groups
    trained" and the others named untrained in the filter list; a dropped
    file that is no picture, and a drop of no file, said; a refused picture
    takes the earlier answers away."""
    label = "small faults, " + ("isolated" if isolated else "not isolated")
    sparse = os.path.join(work_dir, "sparse.bin")
    records = [bytes([3, 2]) + bytes((i * 3) % 256 for i in range(3072)),
               bytes([7, 4]) + bytes((i * 5 + 1) % 256 for i in range(3072))]
    with open(sparse, "wb") as f:
        f.write(b"".join(records))
    notes = os.path.join(work_dir, "notes.txt")
    with open(notes, "w") as f:
        f.write("not a picture\n")
    with cdp.Browser(width=1280, height=900) as browser:
        browser.navigate(url)
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.evaluate(TAB_AT % 3)
        browser.set_files("#file", [sparse])
        browser.wait_for("nnPage.tabAt >= 0", 60)
        shown = browser.wait_for("nnPage.shown", 300, poll=0.2)
        record = records[shown["record"]]
        said = browser.evaluate("document.getElementById('true-class').textContent")
        check([shown["group"], shown["classInGroup"]] == list(record[:2]) and
              shown["label"] and shown["label"] in said,
              f"{label}: a Tab during training gives {shown}, {said!r}")
        browser.wait_for("nnPage.ready()", 600, poll=0.5)
        time.sleep(0.6)
        status = browser.evaluate("document.getElementById('status').textContent")
        check(status.startswith("2 groups trained in ") and "Not trained: groups 0 to 2, 4 to 6 "
              "and 8 to 19 (no records in the training file)." in status,
              f"{label}: the status says {status!r}")
        options = browser.evaluate("""[...document.querySelectorAll('#filter-group option')]
                                     .map((o) => o.textContent)""")
        untrained = [i for i, o in enumerate(options)
                     if o.endswith(": not trained (no records in the training file)")]
        check(untrained == [g for g in range(20) if g not in (3, 7)],
              f"{label}: the filter list is {options}")
        first = browser.evaluate("document.getElementById('filter-group').value")
        check(first == "3", f"{label}: the filter list starts at group {first}")
        # A picture named, then a file that is none: the answers go.
        browser.evaluate("nnPage.ownAnswer = ''")
        browser.set_files("#picture", [os.path.join(work_dir, "own.png")])
        browser.wait_for("nnPage.ownAnswer", 30)
        browser.evaluate("nnPage.pictureRefused = ''")
        browser.set_files("#picture", [notes])
        refused = browser.wait_for("nnPage.pictureRefused", 30)
        left = browser.evaluate("""[document.querySelectorAll('#answers li').length,
                                   document.getElementById('own-result').hidden]""")
        check("notes.txt" in refused and left == [0, True],
              f"{label}: after {refused!r} the answers left are {left}")
        for dropped, want in (("notes.txt", "notes.txt"), (None, "holds no file")):
            browser.evaluate("nnPage.pictureRefused = ''")
            add = (f"t.items.add(new File(['not a picture'], {dropped!r}, {{ type: 'text/plain' }}));"
                   if dropped else "t.setData('text/plain', 'some words');")
            browser.evaluate(f"""(() => {{ const t = new DataTransfer(); {add}
              window.dispatchEvent(new DragEvent('drop', {{ dataTransfer: t,
                                                            cancelable: true }})); }})()""")
            refused = browser.wait_for("nnPage.pictureRefused", 30)
            shown = browser.evaluate("document.getElementById('picture-refused').textContent")
            check(want in refused and refused in shown,
                  f"{label}: a drop of {dropped or 'text'} says {refused!r}, shows {shown!r}")


def check_stop(url, isolated, fixture, expected_lines):
    """Stop ends the training and keeps the groups already trained: their
    progress lines are nnet train's, the others are named stopped, and Enter
    answers."""
    label = "stop, " + ("isolated" if isolated else "not isolated")
    with cdp.Browser(width=1280, height=900) as browser:
        train_page(browser, url, fixture)
        browser.wait_for("Module._nn_trained_count() >= 1", 300, poll=0.1)
        browser.evaluate("document.getElementById('stop').click()")
        browser.wait_for("nnPage.ready()", 60, poll=0.2)
        time.sleep(0.6)
        kept = browser.evaluate("nnPage.stoppedAt")
        status = browser.evaluate("document.getElementById('status').textContent")
        check(kept is not None and kept < 4 and status.startswith(
              f"Training stopped: {kept} group{'s' if kept > 1 else ''} trained in ") and
              "(stopped before it)" in status, f"{label}: stopped at {kept}, the status says "
              f"{status!r}")
        # The lines of the groups kept, as nnet train prints them.
        per_group = expected_lines.split("case 1000 ")[1:]
        want = "".join("case 1000 " + g for g in per_group[:kept or 0])
        lines = "".join(line + "\n" for line in browser.evaluate("nnPage.lines"))
        check(lines.startswith(want), f"{label}: the lines of the {kept} groups kept differ")
        check(browser.evaluate("[0, 1, 2, 3].map((g) => Module._nn_group_trained(g))") ==
              [1] * (kept or 0) + [0] * (4 - (kept or 0)),
              f"{label}: the groups with networks after the stop")
        browser.press("Enter")
        time.sleep(0.5)
        check(browser.evaluate("nnPage.textLine()").startswith("results: "),
              f"{label}: after the stop Enter says {browser.evaluate('nnPage.textLine()')!r}")


def check_training_after_networks(url, isolated, networks, fixture):
    """After a start from a networks file Tab asks for a training file in the
    page's words (and the program complains of none), a networks file is
    refused there, and a training file opened then is what Tab shows."""
    label = "training file after networks, " + ("isolated" if isolated else "not isolated")
    with cdp.Browser(width=1280, height=900) as browser:
        train_page(browser, url, networks)
        browser.wait_for("nnPage.ready()", 120, poll=0.2)
        browser.press("Tab")
        time.sleep(0.5)
        asked = browser.evaluate("""[document.getElementById('true-class').textContent,
          document.getElementById('no-training').textContent,
          document.getElementById('later-training').hidden]""")
        check("no training file" in asked[0] and "networks file" in asked[1] and not asked[2],
              f"{label}: Tab after a networks start says {asked}")
        errors = browser.evaluate("nnPage.errors")
        check(not errors, f"{label}: the program said {errors}")
        check("this.program" not in browser.evaluate("document.body.innerText"),
              f"{label}: the page names a placeholder program")
        browser.set_files("#later-file", [networks])
        refused = browser.wait_for("nnPage.laterRefused", 30)
        check("a networks file" in refused, f"{label}: a networks file for Tab: {refused!r}")
        browser.set_files("#later-file", [fixture])
        browser.wait_for("nnPage.hasTrainingFile", 30)
        browser.evaluate("document.getElementById('canvas').focus()")
        browser.press("Enter")
        browser.press("Tab")
        shown = browser.wait_for("nnPage.shown", 10)
        with open(fixture, "rb") as f:
            f.seek(3074 * shown["record"])
            record = f.read(2)
        check([shown["group"], shown["classInGroup"]] == list(record),
              f"{label}: Tab shows {shown}, the file's record {list(record)}")
        check(not browser.evaluate("nnPage.errors"),
              f"{label}: the program said {browser.evaluate('nnPage.errors')}")


def main():
    page_dir, nnet, helper, work_dir, tools = (os.path.abspath(a) for a in sys.argv[1:6])
    axe_script = os.path.join(tools, "node_modules", "axe-core", "axe.min.js")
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
    # Whole records, all of group 200: a training file that trains nothing.
    with open(os.path.join(work_dir, "beyond.bin"), "wb") as f:
        f.write((bytes([200, 0]) + bytes(3072)) * 10)
    refused = subprocess.run([nnet, "train", "--data", "beyond.bin"], cwd=work_dir,
                             capture_output=True, text=True)
    global NOTHING_TO_TRAIN
    # The reason, in brackets after the file's whole path.
    said = refused.stderr.strip()
    NOTHING_TO_TRAIN = said[said.index(" ("):said.index(")") + 1]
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
    # A picture of one's own: not square, partly transparent.
    own = os.path.join(work_dir, "own.png")
    write_png(own, 45, 37, lambda x, y: (x * 5 % 256, y * 7 % 256, (x * y) % 256,
                                         255 if x < 30 else 128))
    expected_own = subprocess.run(
        [nnet, "classify", "--networks", "networks.bin", "--top", "3", "own.png"], cwd=work_dir,
        check=True, capture_output=True, text=True).stdout
    # The official archive, and its train.bin converted and trained on.
    with open(os.path.join(work_dir, "archive-official.bin"), "wb") as f:
        f.write(make_archives(work_dir))
    subprocess.run([nnet, "convert-cifar100", "archive-official.bin", "archive-train.bin"],
                   cwd=work_dir, check=True, capture_output=True)
    archive_lines = subprocess.run(
        [nnet, "train", "--data", "archive-train.bin", "--jobs", "1", "--save",
         "archive-networks.bin"], cwd=work_dir, check=True, capture_output=True, text=True).stdout
    with open(os.path.join(work_dir, "archive-networks.bin"), "rb") as f:
        archive_networks = f.read()
    # The filters as the report draws them.
    subprocess.run([nnet, "evaluate", "--networks", "networks.bin", "--test", "data/train.bin",
                    "--report", "report"], cwd=work_dir, check=True, capture_output=True)

    # The site as it is installed: the page's files and nothing else.
    site = os.path.join(work_dir, "site")
    shutil.rmtree(site, ignore_errors=True)
    subprocess.run([shutil.which("cmake") or "cmake", "--install", page_dir, "--prefix", site],
                   check=True, capture_output=True)
    installed = {os.path.relpath(os.path.join(d, f), site)
                 for d, _, files in os.walk(site) for f in files}
    check(installed == SITE_FILES, f"the installed site holds {sorted(installed)}")
    page_dir = site

    log = os.path.join(work_dir, "served.log")
    for isolated in (True, False):
        server, url = start_server(page_dir, isolated, log)
        try:
            networks = os.path.join(work_dir, "networks.bin")
            if case_wanted("serving"):
                check_serving(url, log, isolated, page_dir)
                if not isolated:
                    check_without_service_worker(url)
            if isolated and case_wanted("made"):
                check_made_files(url, nnet, work_dir)
            if isolated and case_wanted("files"):
                check_training_file_cases(url, nnet, work_dir)
            if isolated and case_wanted("options"):
                check_options(url, "isolated")
            if isolated and case_wanted("networks"):
                check_networks_start(url, "isolated", networks, expected_lines)
            if isolated and case_wanted("saved"):
                check_saved_networks(url, nnet, work_dir, archive_lines, archive_networks)
            if case_wanted("page"):
                run_page(url, isolated, fixture, expected_lines, expected_networks,
                         expected_answer, work_dir, expected_own)
            if case_wanted("camera"):
                check_camera(url, "isolated" if isolated else "not isolated", nnet, work_dir,
                             os.path.join(work_dir, "networks.bin"))
            if case_wanted("trained"):
                check_trained_page(url, isolated, fixture, work_dir, nnet, axe_script)
            if case_wanted("faults"):
                check_small_faults(url, isolated, work_dir)
            if case_wanted("stop"):
                check_stop(url, isolated, fixture, expected_lines)
            if case_wanted("later"):
                check_training_after_networks(url, isolated, networks, fixture)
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
