#!/usr/bin/python3
"""Speed of the web build in headless Chromium, beside the Linux build:

  bench_web.py PAGE_DIR NNET [--steps N] [--threads T] [--skip-ready]
               [--startup-bench STARTUP_BENCH]

1. `nnet bench --steps N` natively, and its web build on the bench page
   (cross-origin isolated): microseconds per training step and per
   classification of every kernel variant each has.
2. The page on the demo pictures (500 a class, as nnet demo-data makes them)
   with T workers (default 4): seconds to make the pictures, and from the
   start of the program to ready (every group trained); beside it the Linux
   build's startup_bench on the same file with T threads, where given.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page_dir")
    parser.add_argument("nnet")
    parser.add_argument("--steps", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--skip-ready", action="store_true")
    parser.add_argument("--startup-bench")
    args = parser.parse_args()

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
