#!/usr/bin/python3
"""The program's page in headless Chromium, served with and without the
headers of cross-origin isolation (without them, the page's own service
worker adds them after one reload, so that it trains on workers in both):

  web_page_test.py PAGE_DIR NNET HELPER WORK_DIR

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
    address options in its own words.

The site is the one `cmake --install PAGE_DIR --prefix DIR` writes, which
must hold the page's files and nothing else. Served by serve_web.py, each
file is compressed and has an ETag: a first visit fetches every file once
(the workers share the page's fetch of the program), a reload gets a 304
for each. A browser that passes the service worker by trains on the page's
own thread, and says why.

The files of training_file_cases.txt, which nnet's own tests read too, are
taken, converted or refused as nnet train takes them, in nnet's words. A screenshot of each page is
kept in WORK_DIR (docs/update_pictures.sh takes the isolated one for the
README).

The official CIFAR-100 archive, in a small .tar.gz of the official layout
made here, is taken as a training file: unpacked in the page, its train.bin
converted and trained on exactly as `nnet convert-cifar100` and
`nnet train` do. A damaged or cut archive, one without train.bin, and a
browser without DecompressionStream are refused in words.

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
          return / of 20 groups trained/.test(t) && t; })()""", 60)
        check(browser.wait_for("document.getElementById('text-line').textContent", 30)
              .startswith("Loading Training data"), f"{label}: no loading count as text")
        browser.wait_for("nnPage.ready()", 900, poll=0.5)
        time.sleep(0.6)
        done = browser.evaluate("document.getElementById('status').textContent")
        check(done.startswith("20 of 20 groups trained in"),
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
        check(browser.evaluate("document.activeElement.id") == "key-tab",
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
            check_serving(url, log, isolated, page_dir)
            if not isolated:
                check_without_service_worker(url)
            if isolated:
                check_made_files(url, nnet, work_dir)
                check_training_file_cases(url, nnet, work_dir)
                check_options(url, "isolated")
                check_networks_start(url, "isolated", os.path.join(work_dir, "networks.bin"),
                                     expected_lines)
                check_saved_networks(url, nnet, work_dir, archive_lines, archive_networks)
            run_page(url, isolated, fixture, expected_lines, expected_networks,
                     expected_answer, work_dir, expected_own)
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
