#!/usr/bin/python3
"""Speed of the web build in headless Chromium, beside the Linux build:

  bench_web.py PAGE_DIR NNET [--steps N] [--threads T] [--skip-ready]
               [--startup-bench STARTUP_BENCH] [--serving RUNS]

1. `nnet bench --steps N` natively, and its web build on the bench page
   (cross-origin isolated): microseconds per training step and per
   classification of every kernel variant each has.
2. The page on the demo pictures (500 a class, as nnet demo-data makes them)
   with T workers (default 4): seconds to make the pictures, and from the
   start of the program to ready (every group trained); beside it the Linux
   build's startup_bench on the same file with T threads, where given.
3. With --serving RUNS, only the time from start to ready on the demo
   pictures, served with the isolation headers and without them (the page's
   service worker adding them), the best of RUNS runs each, and the ratio.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


def table_rows(lines):
    """The rows of the variant table: name, step us, classify us, and whether
    training gave the plain loops' bits."""
    rows = []
    for line in lines:
        words = line.split()
        if len(words) >= 3 and words[0] in ("plain", "portable", "sse2", "avx2", "wasm-simd"):
            try:
                rows.append((words[0], float(words[1]), float(words[2]),
                             words[5] if len(words) > 5 else "-"))
            except ValueError:
                pass
    return rows


def start_server(page_dir, isolated):
    command = [sys.executable, os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                            "web", "serve_web.py"), "--port", "0", page_dir]
    if not isolated:
        command.insert(2, "--no-isolation")
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    return server, server.stdout.readline().strip()


def time_to_ready(url, threads):
    """Seconds from the start of the program to ready on the demo pictures,
    and how the page was isolated."""
    with cdp.Browser() as browser:
        browser.navigate(f"{url}?threads={threads}")
        browser.wait_for("window.nnPage && nnPage.loaded", 60)
        browser.evaluate("document.getElementById('demo').click()")
        browser.wait_for("nnPage.started", 600, poll=0.5)
        browser.wait_for("nnPage.readyAt > 0", 7200, poll=0.5)
        return (browser.evaluate("(nnPage.readyAt - nnPage.startedAt) / 1000"),
                browser.evaluate("nnPage.isolatedBy"))


def compare_serving(page_dir, threads, runs):
    best = {}
    servers = {isolated: start_server(page_dir, isolated) for isolated in (True, False)}
    try:
        # The modes take turns, so that a busy moment of the machine falls
        # on both alike.
        for run in range(runs):
            for isolated, (_, url) in servers.items():
                seconds, by = time_to_ready(url, threads)
                print(f"  run {run + 1}, isolated by the {by}: {seconds:.1f} s", flush=True)
                best[isolated] = min(best.get(isolated, seconds), seconds)
    finally:
        for server, _ in servers.values():
            server.terminate()
            server.wait()
    print(f"Start to ready on the demo pictures, {threads} workers, best of {runs}:")
    print(f"  isolation headers from the server   {best[True]:8.1f} s")
    print(f"  none (the page's service worker)    {best[False]:8.1f} s"
          f"  ({best[False] / best[True]:.2f} x)")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page_dir")
    parser.add_argument("nnet")
    parser.add_argument("--steps", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--skip-ready", action="store_true")
    parser.add_argument("--startup-bench")
    parser.add_argument("--serving", type=int, default=0)
    args = parser.parse_args()
    if args.serving:
        return compare_serving(args.page_dir, args.threads, args.serving)

    native = subprocess.run([args.nnet, "bench", "--steps", str(args.steps)], check=True,
                            capture_output=True, text=True).stdout.splitlines()
    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "..",
                                                            "..", "tools", "web", "serve_web.py"),
                               "--port", "0", args.page_dir], stdout=subprocess.PIPE, text=True)
    base = server.stdout.readline().strip().rsplit("/", 1)[0]
    try:
        with cdp.Browser() as browser:
            browser.navigate(f"{base}/bench.html?steps={args.steps}")
            browser.wait_for("window.benchDone", 1800, poll=1)
            web = browser.evaluate("window.benchOutput")
            browser.call("Page.navigate", url="about:blank")
        print(f"Training step and classification, {args.steps} each, microseconds:")
        print(f"  {'where':<28} {'variant':<10} {'step':>9} {'classify':>9}  same bits as plain")
        for where, lines in (("native (nnet bench)", native),
                             ("Chromium (web nnet bench)", web)):
            for name, step, classify, same in table_rows(lines):
                print(f"  {where:<28} {name:<10} {step:9.2f} {classify:9.2f}  {same}")
        sys.stdout.flush()
        if args.skip_ready:
            return 0
        with cdp.Browser() as browser:
            browser.navigate(f"{base}/index.html?threads={args.threads}")
            browser.wait_for("window.nnPage && nnPage.loaded", 60)
            browser.evaluate("document.getElementById('demo').click()")
            browser.wait_for("nnPage.started", 600, poll=0.5)
            browser.wait_for("nnPage.readyAt > 0", 7200, poll=1)
            demo = browser.evaluate("nnPage.demoMs") / 1000
            ready = browser.evaluate("(nnPage.readyAt - nnPage.startedAt) / 1000")
            kernels = browser.evaluate("nnPage.kernels")
            lines = browser.evaluate("nnPage.lines.length")
        print(f"Page on the demo pictures, {args.threads} workers, kernels {kernels}:")
        print(f"  making the pictures   {demo:8.1f} s")
        print(f"  start to ready        {ready:8.1f} s  ({lines} progress lines)")
        if args.startup_bench:
            with tempfile.TemporaryDirectory() as folder:
                demo_file = os.path.join(folder, "train.bin")
                subprocess.run([args.nnet, "demo-data", demo_file], check=True,
                               capture_output=True)
                native = subprocess.run([args.startup_bench, demo_file, str(args.threads)],
                                        check=True, capture_output=True, text=True).stdout
            print(f"Linux build, startup_bench on the same pictures, {args.threads} threads:")
            for line in native.strip().splitlines():
                print("  " + line)
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
