"""Weak-spot slicing: DuziDide(...).diagnose against the same search written in vectorised numpy.

Run with the package importable (for example ``scripts/dev`` staging, or an installed vexo):

    python bench/bench_frailscan.py [--sizes 100000 1000000] [--repeat 3]

For each size, method ("histogram", "hdr") and one or two slicing features it times the whole
``diagnose`` (scoring, scan, region table) against bench/frailscan_baseline.py: bin means by
bincount, slice sums from one sort, the kernel density as exact numpy sums with brentq, masks per
region. It checks that both give the same table (bounds to the root finder's tolerance, counts
exactly, means to rounding) and prints the ratio numpy time / vexo time, with the cores used.
"""
import argparse
import os

from common import best_of, cores, linear_weak_band, same_table
import frailscan_baseline as baseline


def ties_at_bounds(table, ref, train_x, test_x, fidx):
    """A density bound is a root that both sides find only to brentq's tolerance, and the level
    of a coverage is the density at a sampled row, so a root can fall on a data value: one side
    then counts that row and the other does not, and both are right. 'yes (ties at bounds)' when
    every count difference is at most the rows lying between the two versions of a bound (both
    included); None otherwise."""
    if table.shape != ref.shape:
        return None
    k = 2 * len(fidx)
    for (_, a), (_, b) in zip(table.iterrows(), ref.iterrows()):
        bounds_a, bounds_b = a.iloc[:k].to_numpy(float), b.iloc[:k].to_numpy(float)
        for side, x in (("#Train", train_x), ("#Test", test_x)):
            if a[side] == b[side]:
                continue
            tied = 0
            for j in range(k):
                lo, hi = sorted((bounds_a[j], bounds_b[j]))
                if lo != hi:
                    col = x[:, fidx[j // 2]]
                    tied += int(((col >= lo) & (col <= hi)).sum())
            if abs(int(a[side]) - int(b[side])) > tied:
                return None
    return "yes (ties at bounds)"


def main():
    from vexo.diagnoser.frailscan import DuziDide

    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"vexo threads: {cores()}")
    print(f"{'rows':>9} {'method':>9} {'features':>8} | {'vexo s':>8} {'numpy s':>8} {'ratio':>7} | same")
    for n in args.sizes:
        model, trx, tr_y, tex, te_y = linear_weak_band(n)
        names = [f"X{i}" for i in range(trx.shape[1])]
        for method in ("histogram", "hdr"):
            for fnames in (["X1"], ["X0", "X1"]):
                fidx = [names.index(f) for f in fnames]
                dd = DuziDide(model, method=method)
                dd.fit(trx, tr_y, tex, te_y)
                slow = method == "hdr" and n > 100_000
                t_vexo, table = best_of(lambda: dd.diagnose(*fnames) and dd.output, args.repeat)
                t_np, ref = best_of(lambda: baseline.diagnose(model, trx, tr_y, tex, te_y, method, fidx, names),
                                    1 if slow else args.repeat)
                same = same_table(table, ref)
                if method == "hdr" and same.startswith("NO: column #"):
                    same = ties_at_bounds(table, ref, trx, tex, fidx) or same
                print(f"{n:>9} {method:>9} {len(fnames):>8} | {t_vexo:8.3f} {t_np:8.3f} {t_np / t_vexo:7.1f} |"
                      f" {same}", flush=True)


if __name__ == "__main__":
    main()
