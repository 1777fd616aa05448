#!/usr/bin/env python3
"""Writes the common-item example's two group files (examples/neat/): a 36-item form with a
12-item internal anchor, taken by population P (form X) and Q (form Y).

Each examinee's proportion-correct ability follows a beta distribution (P a little abler than Q);
given ability t, the anchor score is binomial(12, t) and the other 24 items binomial(24, t - shift),
form X's items being somewhat harder than form Y's. The tables are the expected counts rounded to
whole examinees, so the files are the same on every run."""

import math
import pathlib

ANCHOR_ITEMS, OTHER_ITEMS, GRID = 12, 24, 400


def beta_weights(a, b):
    points = [(k + 0.5) / GRID for k in range(GRID)]
    weights = [t ** (a - 1) * (1 - t) ** (b - 1) for t in points]
    total = sum(weights)
    return points, [w / total for w in weights]


def binomial(n, p):
    p = min(max(p, 0.0), 1.0)
    return [math.comb(n, k) * p ** k * (1 - p) ** (n - k) for k in range(n + 1)]


def joint_counts(a, b, shift, size):
    table = {}
    points, weights = beta_weights(a, b)
    for t, w in zip(points, weights):
        anchor = binomial(ANCHOR_ITEMS, t)
        other = binomial(OTHER_ITEMS, t - shift)
        for v, pv in enumerate(anchor):
            for u, pu in enumerate(other):
                table[(u + v, v)] = table.get((u + v, v), 0.0) + size * w * pv * pu
    return {cell: round(count) for cell, count in table.items() if round(count) > 0}


def write(path, counts):
    with open(path, "w", encoding="ascii") as out:
        for (score, anchor), count in sorted(counts.items()):
            out.write(f"{score} {anchor} {count}\n")


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "examples" / "neat"
    folder.mkdir(parents=True, exist_ok=True)
    write(folder / "xgroup.txt", joint_counts(6.0, 4.0, 0.05, 1500))
    write(folder / "ygroup.txt", joint_counts(5.0, 4.0, 0.0, 1400))


if __name__ == "__main__":
    main()
