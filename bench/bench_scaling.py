"""How the whole runs grow with the rows: DuziDide(...).diagnose for every method and
OverFit(...).diagnose, timed from 1e4 to 4e6 rows, printed as time per row so that anything
worse than linear shows as a growing figure.

    python bench/bench_scaling.py [--sizes 10000 100000 1000000 4000000] [--repeat 2]

A linear model scores the rows (its predictions cost little); one slicing feature, and two for
the histogram and density methods. The neighbour query of OverFit is a k-d tree search, which
grows as n log n.
"""
import argparse

from common import best_of, cores, linear_weak_band


RUNS = [
    ("DuziDide", "histogram", ["X1"]),
    ("DuziDide", "histogram", ["X0", "X1"]),
    ("DuziDide", "hdr", ["X1"]),
    ("DuziDide", "hdr", ["X0", "X1"]),
    ("DuziDide", "tree", ["X1"]),
    ("DuziDide", "xgb", ["X1"]),
    ("OverFit", "histogram", ["X1"]),
    ("OverFit", "tree", ["X1"]),
]


def main():
    from vexo.diagnoser.biasgap import OverFit
    from vexo.diagnoser.frailscan import DuziDide

    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000, 1_000_000, 4_000_000])
    parser.add_argument("--repeat", type=int, default=2)
    args = parser.parse_args()
    print(f"vexo threads: {cores()}")
    header = "".join(f"{n:>14,}" for n in args.sizes)
    print(f"{'run':<30}{header}   (seconds, and microseconds per row)")
    data = {n: linear_weak_band(n) for n in args.sizes}
    for driver, method, fnames in RUNS:
        cells = []
        for n in args.sizes:
            model, trx, tr_y, tex, te_y = data[n]
            drv = (DuziDide if driver == "DuziDide" else OverFit)(model, method=method)
            drv.fit(trx, tr_y, tex, te_y)
            t, _ = best_of(lambda: drv.diagnose(*fnames), args.repeat if n < 4_000_000 else 1)
            cells.append(f"{t:7.3f} {1e6 * t / n:5.2f}")
        print(f"{driver + ' ' + method + ' ' + '+'.join(fnames):<30}" + "".join(f"{c:>14}" for c in cells),
              flush=True)


if __name__ == "__main__":
    main()
