#!/usr/bin/env python3
"""Runs two builds of varrow-run on the examples and on random populations and control files,
and reports every case whose report, messages or exit status differ.

    tools/compare_runners.py OLD_RUNNER NEW_RUNNER [CASES] [SEED]
"""
import os
import random
import subprocess
import sys
import tempfile

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


def population(rng, path):
    points = rng.choice([4, 5, 7, 11, 21, 41, 61])
    shape = rng.random()
    lines = []
    for i in range(points):
        def freq():
            if rng.random() < 0.08:
                return 0
            base = rng.randint(0, 400) if shape < 0.5 else int(1000 * (1 + (i - points / 2) ** 2) ** -0.5)
            return base + (rng.random() if rng.random() < 0.2 else 0)
        scale = 1 + 35 * i / (points - 1) + rng.uniform(-0.3, 0.3)
        lines.append(f"{i} {freq()} {freq()} {scale:.4f}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def control(rng, path, inputPath, outputPath):
    method = rng.choice(["postsmooth", "presmooth", "none", "linear", "mean"])
    if method == "postsmooth":
        parameter = rng.choice([0, 0.01, 0.05, 0.1, 0.2, 0.5, 1, -0.1])
    elif method == "presmooth":
        parameter = rng.choice([1, 2, 3, 4, 6, 8, 10, 3.7])
    else:
        parameter = rng.choice([0.25, 5])
    replications = rng.choice([0, 1, 2, 10, 50, 200])
    seed = rng.randint(1, 2147483646)
    scale = rng.choice(["1 36 1", "0 40 0.5", "10 30 2", "1 36 0.7"])
    with open(path, "w") as f:
        f.write(f"input {inputPath}\noutput {outputPath}\ncolumns 1 2 3\nsmooth {method}\n"
                f"parameter {parameter}\nreplications {replications}\nseed {seed}\nscale {scale}\n")


def run(runner, controlPath, folder):
    report = os.path.join(folder, "report.txt")
    if os.path.exists(report):
        os.remove(report)
    done = subprocess.run([runner, controlPath], capture_output=True, cwd=folder)
    text = open(report, "rb").read() if os.path.exists(report) else b""
    return done.returncode, done.stdout, done.stderr, text


def main():
    old, new = sys.argv[1], sys.argv[2]
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 20261217)
    differ = 0
    statuses = {}
    with tempfile.TemporaryDirectory() as folder:
        controls = []
        for name in sorted(os.listdir(EXAMPLES)):
            if name.endswith(".ctl"):
                text = open(os.path.join(EXAMPLES, name)).read()
                lines = [l for l in text.splitlines() if not l.lower().startswith(("input", "output"))]
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(f"input {os.path.join(EXAMPLES, 'forms40.txt')}\noutput report.txt\n" + "\n".join(lines) + "\n")
                controls.append(path)
        for k in range(cases):
            pop = os.path.join(folder, f"pop{k}.txt")
            ctl = os.path.join(folder, f"case{k}.ctl")
            population(rng, pop)
            control(rng, ctl, pop, "report.txt")
            controls.append(ctl)
        for ctl in controls:
            a = run(old, ctl, folder)
            b = run(new, ctl, folder)
            key = a[2].decode(errors="replace").strip()[:60] or "report written"
            statuses[key] = statuses.get(key, 0) + 1
            if a != b:
                differ += 1
                print("DIFFERS:", ctl, a[0], b[0], a[2][:200], b[2][:200])
        for key, count in sorted(statuses.items(), key=lambda item: -item[1]):
            print(f"{count:6d}  {key}")
        print(f"{len(controls)} cases, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
