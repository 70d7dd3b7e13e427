"""Plain numpy formulation of the overfit and underfit region search.

The compiled detectors must give exactly these results (same bounds, counts and means as numpy
computes them); the tests compare against it and the benchmark times it.
"""
import copy

import numpy as np
import pandas as pd
from scipy import stats
from sklearn.base import is_regressor
from sklearn.neighbors import NearestNeighbors
from sklearn.tree import DecisionTreeRegressor

from frailscan_numpy_reference import edges_on_values


class Detector:
    """One detection run's settings: score direction, threshold rule and search sizes."""

    def __init__(self, estimator, mode="Overfit", threshold_ratio=1.2, n_neighbors=1, n_bins=10,
                 min_support=20, max_depth=3, threshold=None):
        self.estimator = estimator
        self.mode = mode
        if is_regressor(estimator):
            self.score_name, sign = "MSE", -1
            self.scoring = lambda y, p: (np.ravel(y) - np.ravel(p)) ** 2
        else:
            self.score_name, sign = "ACC", 1
            self.scoring = lambda y, p: (np.ravel(y) == np.ravel(p)).astype(int)
        self.sign = sign * (1 if mode == "Overfit" else -1)
        self.ratio = 1 / threshold_ratio if self.sign > 0 and threshold_ratio > 0 else threshold_ratio
        self.n_neighbors, self.n_bins = n_neighbors, n_bins
        self.min_support, self.max_depth = min_support, max_depth
        self.threshold = threshold

    # -- slice operations -------------------------------------------------------------------
    def get_index(self, x, lb1, ub1, lb2=None, ub2=None, right=False):
        lb, ub = (lb1, ub1) if len(self.fidx) == 1 else (lb2, ub2)
        return np.where((x >= lb) & ((x <= ub) if right else (x < ub)))[0]

    def _measure(self, trx, tex, trs, tes, lb1, ub1, lb2, ub2, right):
        tr = self.get_index(trx, lb1, ub1, lb2, ub2, right)
        te = self.get_index(tex, lb1, ub1, lb2, ub2, right)
        gap = 0
        if len(tr) > 0 and len(te) > 0:
            gap = np.mean(tes[te]) - np.mean(trs[tr])
        return gap, len(te)

    def get_rule_list(self, trx, tex, trs, tes, lb1, ub1, lb2=None, ub2=None, right=False):
        gap, n = self._measure(trx, tex, trs, tes, lb1, ub1, lb2, ub2, right)
        splits = {"f0": {"lb": lb1, "ub": ub1}}
        if len(self.fidx) != 1:
            splits["f1"] = {"lb": lb2, "ub": ub2}
        return [{"splits": splits, "values": gap, "counts": n}]

    def evaluate_slice(self, trx, tex, trs, tes, lb1, ub1, lb2=None, ub2=None, right=False):
        gap, n = self._measure(trx, tex, trs, tes, lb1, ub1, lb2, ub2, right)
        if n > 0 and self.sign * gap <= self.sign * self.threshold:
            if len(self.fidx) == 1:
                return [{"lb1": lb1, "ub1": ub1}]
            return [{"lb1": lb1, "ub1": ub1, "lb2": lb2, "ub2": ub2}]
        return []

    # -- shared first half of _fit ----------------------------------------------------------
    def prepare(self, train_x, train_y, test_x, test_y, fidx):
        self.x = test_x
        test_score = self.scoring(np.ravel(test_y), np.ravel(self.estimator.predict(test_x)))
        train_score = self.scoring(np.ravel(train_y), np.ravel(self.estimator.predict(train_x)))
        if self.threshold is None:
            self.threshold = (self.ratio - 1) * np.mean(train_score)
        # All cores, as a competent user would ask for; the neighbours are the same.
        neigh = NearestNeighbors(n_neighbors=self.n_neighbors, n_jobs=-1).fit(train_x)
        _, indices = neigh.kneighbors(test_x)
        self.score_diff = test_score - train_score[indices].mean(axis=1)
        self.fidx = list(fidx)
        return test_score, train_score

    # -- histogram search -------------------------------------------------------------------
    def fit1d(self, trx, tex, trs, tes, lb1=None, ub1=None, lb2=None, ub2=None):
        rule_list, detected = [], []
        lbold, ubold = np.min(tex), np.max(tex)
        k = min(self.n_bins, len(np.unique(tex)))
        # numpy's edges over the test values, each inner edge moved onto a test or training value
        # lying on it up to rounding.
        bins1d = edges_on_values(tex, k, trx)
        one = len(self.fidx) == 1
        for i in range(len(bins1d) - 1):
            if one:
                lb1, ub1 = bins1d[i], bins1d[i + 1]
                right = ubold == ub1
            else:
                lb2, ub2 = bins1d[i], bins1d[i + 1]
                right = ubold == ub2
            rule_list.extend(self.get_rule_list(trx, tex, trs, tes, lb1, ub1, lb2, ub2, right=right))
            detected.extend(self.evaluate_slice(trx, tex, trs, tes, lb1, ub1, lb2, ub2, right=right))
        if not detected:
            return detected, rule_list, bins1d
        frame = pd.DataFrame(detected)
        intervals = (frame.iloc[:, :2] if one else frame.iloc[:, 2:]).values.tolist()
        merged = []
        for lb, ub in sorted(intervals, key=lambda v: v[0]):
            if merged and lb <= merged[-1][1]:
                merged[-1] = (merged[-1][0], max(merged[-1][1], ub))
            else:
                merged.append((lb, ub))
        kept = []
        for lb, ub in merged:
            right = ubold == ub
            if one:
                support = len(self.get_index(tex, lb, ub, lb2, ub2, right=right))
                if self.min_support <= support:
                    kept.append({"lb1": max(lb, lbold), "ub1": min(ub, ubold)})
            else:
                support = len(self.get_index(tex, lb1, ub1, lb, ub, right=right))
                if self.min_support <= support:
                    kept.append({"lb1": lb1, "ub1": ub1, "lb2": max(lb, lbold), "ub2": min(ub, ubold)})
        key, lo, hi = ("f0", "lb1", "ub1") if one else ("f1", "lb2", "ub2")
        exclude, merged_rules = [], []
        for region in kept:
            inside = [(j, r) for j, r in enumerate(rule_list)
                      if r["splits"][key]["lb"] >= region[lo] and r["splits"][key]["ub"] <= region[hi]]
            exclude.extend(j for j, _ in inside)
            if not inside:
                continue
            mlb = min(r["splits"][key]["lb"] for _, r in inside)
            mub = max(r["splits"][key]["ub"] for _, r in inside)
            if one:
                lb1, ub1 = mlb, mub
            else:
                lb2, ub2 = mlb, mub
            r = self.get_rule_list(trx, tex, trs, tes, lb1, ub1, lb2, ub2, right=ubold == mub)[0]
            splits = {"f0": {"lb": lb1, "ub": ub1}}
            if not one:
                splits["f1"] = {"lb": lb2, "ub": ub2}
            merged_rules.append({"splits": splits, "values": r["values"], "counts": r["counts"]})
        merged_rules.extend(r for j, r in enumerate(rule_list) if j not in exclude)
        return kept, merged_rules, bins1d

    def fit2d(self, trx, tex, trs, tes):
        detected, rules_all = [], []
        self.bin_stats = []
        k = min(self.n_bins, len(np.unique(tex[:, 0])))
        bins1d = edges_on_values(tex[:, 0], k, trx[:, 0])
        train_idx = np.digitize(trx[:, 0], bins=bins1d[1:-1], right=False)
        test_idx = np.digitize(tex[:, 0], bins=bins1d[1:-1], right=False)
        for i in range(len(bins1d) - 1):
            trainloc = np.where(train_idx == i)[0]
            testloc = np.where(test_idx == i)[0]
            lower = max(bins1d[i], tex[:, 0].min())
            upper = min(bins1d[i + 1], tex[:, 0].max())
            if len(testloc) == 0:
                self.bin_stats.append({"lb1": lower, "ub1": upper, "lb2": np.nan, "ub2": np.nan,
                                       "support": 0})
                continue
            ref = tex[testloc, 1]
            self.bin_stats.append({"lb1": lower, "ub1": upper, "lb2": ref.min(), "ub2": ref.max(),
                                   "support": len(testloc)})
            regions, rules, _ = self.fit1d(trx[trainloc, 1], ref, trs[trainloc], tes[testloc],
                                           lb1=lower, ub1=upper)
            rules_all.extend(rules)
            for item in regions:
                item["lb2q"] = stats.percentileofscore(ref, item["lb2"], kind="strict")
                kind = "weak" if ref.max() == item["ub2"] else "strict"
                item["ub2q"] = stats.percentileofscore(ref, item["ub2"], kind=kind)
                detected.append(item)
        return detected, rules_all, bins1d

    # -- tree search ------------------------------------------------------------------------
    def tree_search(self, train_x, test_x, train_score, test_score):
        cols = self.fidx
        tree = DecisionTreeRegressor(max_depth=self.max_depth, min_samples_leaf=self.min_support)
        tree.fit(test_x[:, cols], self.score_diff)
        t = tree.tree_

        def dfs(node, rule):
            if t.feature[node] == -2:
                yield {"splits": rule, "values": t.value[node].flatten()[0],
                       "counts": t.n_node_samples[node]}
                return
            key, thr = "f%d" % t.feature[node], t.threshold[node]
            left = {k: dict(v) for k, v in rule.items()}
            right = {k: dict(v) for k, v in rule.items()}
            if key in left:
                left[key]["ub"] = min(left[key]["ub"], thr)
                right[key]["lb"] = max(right[key]["lb"], thr)
            else:
                left[key] = {"ub": thr, "lb": -np.inf}
                right[key] = {"lb": thr, "ub": np.inf}
            yield from dfs(t.children_left[node], left)
            yield from dfs(t.children_right[node], right)

        rule_list = list(dfs(0, {}))
        detected = []
        for rule in rule_list:
            split = rule["splits"]
            train_cond = np.ones(len(train_x), dtype=bool)
            test_cond = np.ones(len(test_x), dtype=bool)
            for j, key in enumerate(["f0", "f1"][:len(cols)]):
                if key not in split:
                    continue
                lb, ub = split[key]["lb"], split[key]["ub"]
                top = test_x[:, cols[j]].max()
                for x, cond in ((train_x, train_cond), (test_x, test_cond)):
                    upper = x[:, cols[j]] <= ub if ub == top else x[:, cols[j]] < ub
                    cond &= (x[:, cols[j]] >= lb) & upper
            tr, te = np.where(train_cond)[0], np.where(test_cond)[0]
            rule["values"] = 0
            if len(tr) and len(te):
                rule["values"] = np.mean(test_score[te]) - np.mean(train_score[tr])
            if not self.sign * rule["values"] <= self.sign * self.threshold:
                continue
            region = {}
            names = [("lb1", "ub1"), ("lb2", "ub2")]
            for j, key in enumerate(["f0", "f1"][:len(cols)]):
                col = test_x[:, cols[j]]
                lo, hi = col.min(), col.max()
                if key in split:
                    lo, hi = max(split[key]["lb"], lo), min(split[key]["ub"], hi)
                region[names[j][0]], region[names[j][1]] = lo, hi
            if len(cols) == 2:
                region = {k: region[k] for k in ("lb1", "lb2", "ub1", "ub2")}
            region[self.score_name] = rule["values"]
            region["Support"] = rule["counts"]
            detected.append(region)
        detected = sorted(detected, key=lambda r: self.sign * r[self.score_name])
        return detected, rule_list

    # -- a whole run ------------------------------------------------------------------------
    def run(self, method, train_x, train_y, test_x, test_y, fidx):
        test_score, train_score = self.prepare(train_x, train_y, test_x, test_y, fidx)
        if method == "histogram":
            if len(fidx) == 1:
                found = self.fit1d(train_x[:, fidx[0]], test_x[:, fidx[0]], train_score, test_score)
            else:
                found = self.fit2d(train_x[:, fidx[:2]], test_x[:, fidx[:2]], train_score, test_score)
            self.detected_region, self.rule_list, self.bins1d = found
        else:
            self.detected_region, self.rule_list = self.tree_search(train_x, test_x, train_score,
                                                                    test_score)
        return self.remeasure(train_x, train_y, test_x, test_y)

    def remeasure(self, train_x, train_y, test_x, test_y):
        items = []
        c1 = self.fidx[0]
        for region in self.detected_region:
            item = copy.copy(region)
            closed1 = region["ub1"] == test_x[:, c1].max()

            def band(x):
                v = x[:, c1]
                return (v >= region["lb1"]) & (v <= region["ub1"] if closed1 else v < region["ub1"])

            tr_cond, te_cond = band(train_x), band(test_x)
            if len(self.fidx) != 1:
                c2 = self.fidx[1]
                closed2 = region["ub2"] == test_x[te_cond, c2].max()
                for x, cond in ((train_x, tr_cond), (test_x, te_cond)):
                    v = x[:, c2]
                    cond &= (v >= region["lb2"]) & (v <= region["ub2"] if closed2 else v < region["ub2"])
            tr, te = np.where(tr_cond)[0], np.where(te_cond)[0]
            test_score = self.scoring(test_y[te], self.estimator.predict(test_x[te]))
            item["#Train"], item["#Test"] = len(tr), len(te)
            item["test_All"], item["test"] = test_score, test_score.mean()
            item["train"] = np.nan
            if len(tr):
                item["train"] = self.scoring(train_y[tr], self.estimator.predict(train_x[tr])).mean()
            gap = item["test"] - item["train"]
            if self.sign * gap <= self.sign * self.threshold:
                item["Gap"] = gap
                items.append(item)
        self.detected_region_stats = sorted(items, key=lambda r: r["Gap"], reverse=True)
        return self.detected_region_stats
