#!/usr/bin/env python3
"""Runs two builds of varrow-run's compare and plan commands on the examples and on random
populations, control files and options, and reports every case whose summary, CSV, messages or
exit status differ.

    tools/compare_studies.py OLD_RUNNER NEW_RUNNER [CASES] [SEED]
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_runners import EXAMPLES, control, population  # noqa: E402

CANDIDATES = ["post:0.05,0.3", "post:0", "pre:2,4", "pre:3", "none", "linear", "mean", "identity",
              "circle-arc", "circle-arc-symmetric", "synthetic:w=0.5,base=linear", "kernel",
              "kernel:degree=4,bandwidth=0.6", "post:1", "pre:20"]


def candidate_options(rng):
    options = []
    for _ in range(rng.choice([0, 1, 1, 2, 3])):
        options += ["--method", rng.choice(CANDIDATES)]
    return options


def common_options(rng):
    options = ["--generator", rng.choice(["legacy", "philox"]), "--threads", rng.choice(["1", "2"])]
    return options + ["--csv", "out.csv", "--output", "out.txt"]


def compare_arguments(rng):
    arguments = ["compare"] + candidate_options(rng) + common_options(rng)
    if rng.random() < 0.3:
        arguments += ["--criterion", rng.choice(["none", "linear", "mean", "post:0.2", "pre:4"])]
    if rng.random() < 0.3:
        arguments += ["--sample-sizes", str(rng.randint(1, 3000)), str(rng.randint(1, 3000))]
    return arguments


def plan_arguments(rng):
    arguments = ["plan"] + candidate_options(rng)[:4] + common_options(rng)
    arguments += ["--target", rng.choice(["sd:0.1", "se:0.3", "dtm", "sd:0.2", "se:2"])]
    if rng.random() < 0.7:
        arguments += ["--sizes", rng.choice(["50,200", "30,100,400", "100:150,300", "20", "60,61,500"])]
    if rng.random() < 0.3:
        arguments += ["--ratio", rng.choice(["0.5", "1.5", "2"])]
    if rng.random() < 0.3:
        arguments += ["--on", "scale"]
    if rng.random() < 0.2:
        arguments += ["--scores", rng.choice(["1:3", "0:2", "2:2"])]
    return arguments


def limited(ctl, folder, replications):
    """A copy of the control file with few replications, so that plans stay quick."""
    lines = []
    for line in open(ctl).read().splitlines():
        if line.lower().startswith("replications"):
            continue
        words = line.split(None, 1)
        if len(words) == 2 and words[0].lower() == "input":
            # The examples name their input from the repository's top folder.
            line = "input " + os.path.join(os.path.dirname(EXAMPLES), words[1].strip())
        lines.append(line)
    path = os.path.join(folder, "limited-" + os.path.basename(ctl))
    with open(path, "w") as f:
        f.write("\n".join(lines) + f"\nreplications {replications}\n")
    return path


def run(runner, arguments, ctl, folder):
    for name in ("out.txt", "out.csv"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    done = subprocess.run([runner] + arguments + [ctl], capture_output=True, cwd=folder)
    files = tuple(open(os.path.join(folder, n), "rb").read() if os.path.exists(os.path.join(folder, n)) else b""
                  for n in ("out.txt", "out.csv"))
    return done.returncode, done.stdout, done.stderr, files


def main():
    old, new = sys.argv[1], sys.argv[2]
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 20261217)
    differ = 0
    statuses = {}
    total = 0
    with tempfile.TemporaryDirectory() as folder:
        jobs = []
        for name in sorted(os.listdir(EXAMPLES)):
            if name.endswith(".ctl"):
                ctl = os.path.join(EXAMPLES, name)
                jobs.append((["compare", "--csv", "out.csv", "--output", "out.txt"], limited(ctl, folder, 200)))
                jobs.append((["plan", "--csv", "out.csv", "--output", "out.txt", "--sizes", "100,400"],
                             limited(ctl, folder, 50)))
        for k in range(cases):
            pop = os.path.join(folder, f"pop{k}.txt")
            ctl = os.path.join(folder, f"case{k}.ctl")
            population(rng, pop)
            control(rng, ctl, pop, "report.txt")
            jobs.append((compare_arguments(rng), limited(ctl, folder, rng.choice([2, 3, 20, 100, 300]))))
            jobs.append((plan_arguments(rng), limited(ctl, folder, rng.choice([2, 5, 20, 40]))))
        for arguments, ctl in jobs:
            total += 1
            a = run(old, arguments, ctl, folder)
            b = run(new, arguments, ctl, folder)
            key = arguments[0] + ": " + (a[2].decode(errors="replace").strip()[:60] or f"exit {a[0]}")
            statuses[key] = statuses.get(key, 0) + 1
            if a != b:
                differ += 1
                print("DIFFERS:", " ".join(arguments), ctl, a[0], b[0], a[2][:200], b[2][:200])
        for key, count in sorted(statuses.items(), key=lambda item: -item[1]):
            print(f"{count:6d}  {key}")
        print(f"{total} cases, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
