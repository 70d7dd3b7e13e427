"""Level texts for the region views of categorical attributes: the levels of a feature, level ranks that give each level a bin of its own, the levels each region covers, region tables that name them, each level's own score and gap, per-level gap comparisons, and the text of a target class."""
import numpy as np
from sklearn.utils import get_tags

__all__ = ["feature_levels", "LevelRanks", "rank_levels", "region_levels", "name_region_levels",
           "present_values", "level_rules", "level_means", "level_gaps", "model_level_gaps",
           "level_gap_comparison", "class_text", "EVERY_LEVEL"]

# What a region table says of a region that covers every level of an attribute.
EVERY_LEVEL = "(all levels)"


def class_text(data, code):
    """The data set's text of a target class, which the experiment keeps as its position in
    ``target_classes`` (the code's own text when the data set names none)."""
    classes = getattr(data, "target_classes", None) or []
    try:
        at = int(code)
    except (TypeError, ValueError):
        return str(code)
    return str(classes[at]) if at == code and 0 <= at < len(classes) else str(code)


def feature_levels(data, name):
    """The level texts of feature `name` of the experiment data `data` when it is categorical
    (code i stands for entry i), else None."""
    names = [str(f) for f in (getattr(data, "feature_names", None) or [])]
    if name not in names:
        return None
    j = names.index(name)
    if j not in {int(i) for i in (getattr(data, "cfeature_index_list", None) or [])}:
        return None
    categories = getattr(data, "categories", None) or {}
    if name in categories:
        return [str(level) for level in categories[name]]
    # A data object without its category table still labels each code it holds.
    codes = np.asarray(data.x, dtype=float)[:, j]
    top = int(np.nanmax(codes)) if np.isfinite(codes).any() else -1
    return [str(data.value_label(j, code)) for code in range(top + 1)]


def _inside(values, lb, ub, top):
    """lb <= v < ub, or v <= ub when ub is the largest value `top` of the sliced rows (the
    selection every region of the slicers and detectors is measured with)."""
    with np.errstate(invalid="ignore"):
        upper = values <= ub if ub == top else values < ub
        return (values >= lb) & upper


def _top(values):
    values = values[~np.isnan(values)]
    return values.max() if len(values) else np.nan


def present_values(values):
    """The distinct values of `values` that are not missing, ascending."""
    values = np.unique(values)
    return values[~np.isnan(values)]


class LevelRanks:
    """The model as a region search sees it when some categorical columns hold level ranks
    instead of codes: every prediction maps the ranks back to the codes the model knows.

    `columns` maps a column position to (ranks, codes), both sorted by rank.
    """

    def __init__(self, estimator, columns):
        self.estimator = estimator
        self._columns = columns

    def _codes(self, x):
        x = np.array(x, dtype=float)
        for j, (ranks, codes) in self._columns.items():
            column = x[:, j]
            at = np.clip(np.searchsorted(ranks, column), 0, len(ranks) - 1)
            x[:, j] = np.where(np.isnan(column), np.nan, codes[at])
        return x

    def predict(self, x):
        return self.estimator.predict(self._codes(x))

    def predict_proba(self, x):
        return self.estimator.predict_proba(self._codes(x))

    def __sklearn_tags__(self):
        return get_tags(self.estimator)

    def __getattr__(self, name):
        # Everything but the predictions (classes_, ...) is the model's own.
        if name.startswith("__") or name == "estimator":
            raise AttributeError(name)
        return getattr(self.estimator, name)


def rank_levels(train_x, test_x, categorical, scored, lacking):
    """Training and test rows in which each categorical column of `categorical` ({position:
    level texts}) holds the rank of its level among the levels that the rows `scored` hold
    (0, 1, ...; levels the scored rows lack get -1, -2, ...), so that equal-width bins over the
    scored rows hold one level each even where a level is missing between two others.

    Returns (train_x, test_x, {position: (ranks, codes)} for the columns whose ranks differ from
    their codes, {position: {rank: level text}}, {position: chart texts}). The chart texts are
    the scored levels in rank order, then each level the other rows alone hold, named with
    `lacking` (such as "(no test rows)"): it has a slot on the chart but nothing to draw in it.
    """
    train, test = np.array(train_x, dtype=float), np.array(test_x, dtype=float)
    scored = np.asarray(scored, dtype=float)
    changed, texts, chart = {}, {}, {}
    for j, levels in categorical.items():
        held = present_values(scored[:, j])
        # Every level of the attribute, with rows or not, so that each has its slot.
        every = np.union1d(present_values(np.concatenate([train[:, j], test[:, j]])),
                           np.arange(len(levels), dtype=float))
        absent = np.setdiff1d(every, held)
        codes = np.concatenate([held, absent])
        ranks = np.concatenate([np.arange(len(held)), -1.0 - np.arange(len(absent))])
        order = np.argsort(codes)
        for x in (train, test):
            at = np.searchsorted(codes[order], x[:, j])
            x[:, j] = np.where(np.isnan(x[:, j]), np.nan,
                               ranks[order][np.clip(at, 0, len(codes) - 1)])
        if not np.array_equal(ranks, codes):
            by_rank = np.argsort(ranks)
            changed[j] = (ranks[by_rank], codes[by_rank])
        texts[j] = {float(r): levels[int(c)] for r, c in zip(ranks, codes)}
        chart[j] = ([levels[int(c)] for c in held]
                    + [f"{levels[int(c)]}\n{lacking}" for c in absent])
    return train, test, changed, texts, chart


def region_levels(regions, fidx, reference, texts):
    """For each region ({"lb1", "ub1"[, "lb2", "ub2"]}), the level texts it covers at each
    categorical slicing column, as {position: [texts in level order]}.

    A level is covered when its value lies within the region's bounds, as the region's rows are
    selected (and its chart paints it): `reference` is the set whose rows were sliced (it
    decides when an upper bound is closed); `texts` maps a categorical column position to
    {value: level text}, in level order. A bound the region does not set on a column leaves
    every level of it covered, whether or not the region's rows hold it.
    """
    fidx = [int(f) for f in fidx]
    ref = np.asarray(reference, dtype=float)
    top1 = _top(ref[:, fidx[0]])
    covered = []
    for region in regions:
        bounds = [(float(region["lb1"]), float(region["ub1"]), top1)]
        if len(fidx) > 1:
            # The second bound closes on the largest value among the rows in the first range.
            inside = _inside(ref[:, fidx[0]], bounds[0][0], bounds[0][1], top1)
            bounds.append((float(region["lb2"]), float(region["ub2"]), _top(ref[inside, fidx[1]])))
        found = {}
        for pos, (lb, ub, top) in zip(fidx[:2], bounds):
            if pos not in texts:
                continue
            values = np.array(sorted(texts[pos]), dtype=float)
            found[pos] = [texts[pos][v] for v in values[_inside(values, lb, ub, top)]]
        covered.append(found)
    return covered


def name_region_levels(table, covered, names, fidx, texts):
    """The region table with the two bound columns ("[name", "name)") of every categorical
    slicing feature replaced by one column "name" that lists the levels each region covers, or
    says "(all levels)" when it covers every level of `texts` ({position: {value: text}})."""
    out = table.copy()
    for pos in [int(f) for f in fidx[:2]]:
        if not covered or pos not in covered[0]:
            continue
        name = names[pos]
        lower, upper = "[" + name, name + ")"
        at = list(out.columns).index(lower)
        every = len(texts[pos])
        listed = [EVERY_LEVEL if len(c[pos]) == every else ", ".join(c[pos]) for c in covered]
        out = out.drop(columns=[lower, upper])
        out.insert(at, name, listed)
    return out


def level_rules(values, counts):
    """One-feature rules over level ranks, one per rank r (0, 1, ...) with `values[r]` and
    `counts[r]`: the slice [r - 0.5, r + 0.5) holds level r alone, so a chart over the ranks
    draws each level at its own value."""
    return [{"splits": {"f0": {"lb": r - 0.5, "ub": r + 0.5}}, "values": float(v),
             "counts": int(n)} for r, (v, n) in enumerate(zip(values, counts))]


def level_means(levels, scores, codes):
    """The mean of `scores` over the rows at each level of `codes` (`levels`: each row's level
    code), NaN for a level without rows, and the number of rows of each."""
    levels, scores = np.asarray(levels, dtype=float), np.asarray(scores, dtype=float)
    means, counts = [], []
    for code in codes:
        at = scores[levels == code]
        means.append(at.mean() if len(at) else np.nan)
        counts.append(len(at))
    return np.array(means, dtype=float), np.array(counts, dtype=int)


def level_gaps(train_levels, test_levels, train_score, test_score, codes):
    """The gap of each level of `codes` over its own rows, as the overfit detectors measure a
    slice: the mean test score of its test rows minus the mean training score of its training
    rows, NaN when either side has none. Returns (gaps, numbers of test rows)."""
    test_mean, n_test = level_means(test_levels, test_score, codes)
    train_mean, _ = level_means(train_levels, train_score, codes)
    return test_mean - train_mean, n_test


def model_level_gaps(estimator, scoring, train, test, j, codes):
    """`level_gaps` of the model `estimator` along column `j`: its rows of `train` and `test`
    ((x, y) each) scored by `scoring` (per-row scores of targets and predictions, the detector's
    own). Returns (gaps, numbers of test rows)."""
    scored = []
    for x, y in (train, test):
        score = scoring(np.ravel(y), np.ravel(estimator.predict(x)))
        scored.append((np.asarray(x, dtype=float)[:, j], np.asarray(score, dtype=float)))
    (train_levels, train_score), (test_levels, test_score) = scored
    return level_gaps(train_levels, test_levels, train_score, test_score, codes)


def level_gap_comparison(comparison, feature, levels):
    """The gap comparison of a fitted overfit comparison along the categorical `feature`, one
    row (model name, level code, gap) per model and level, with the level texts as "levels".

    Each level's gap is that of its own rows: the mean test score of the model's test rows at
    the level minus the mean training score of its training rows at the level, so every bar is
    recounted from the rows of the level under it, whatever regions a search would join. A
    level without test rows or without training rows has no gap (NaN); "unmeasured" maps the
    text of each such level to the reason ("no test rows", "no training rows").
    """
    rows, detector, unmeasured = [], None, {}
    codes = np.arange(len(levels), dtype=float)
    for name, driver in comparison.overfit_dict.items():
        j = list(driver.feature_names).index(feature)
        # The detector the driver built holds the score it measures gaps with.
        detector = driver.diag
        gaps, _ = model_level_gaps(driver.estimator, detector.scoring,
                                   (driver.train_x, driver.train_y),
                                   (driver.test_x, driver.test_y), j, codes)
        rows += [(name, code, gap) for code, gap in zip(codes, gaps)]
        tested = present_values(np.asarray(driver.test_x, dtype=float)[:, j])
        trained = present_values(np.asarray(driver.train_x, dtype=float)[:, j])
        for c in range(len(levels)):
            if c not in tested:
                unmeasured[levels[c]] = "no test rows"
            elif c not in trained:
                unmeasured[levels[c]] = "no training rows"
    if detector is None:
        raise ValueError("the overfit comparison has no model to compare: fit it with a "
                         "non-empty estimator dictionary")
    return {"xlabel": feature, "ylabel": f"{detector.score_name} Gap",
            "title": f"{detector.mode} Comparison", "data": np.array(rows, dtype=object),
            "levels": list(levels), "unmeasured": unmeasured}
