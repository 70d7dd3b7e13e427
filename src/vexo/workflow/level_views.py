"""Level texts for the region views of categorical attributes: the levels of a feature, level ranks that give each level a bin of its own, the levels each region covers, region tables that name them, per-level gap comparisons, and the text of a target class."""
import numpy as np
from sklearn.utils import get_tags

__all__ = ["feature_levels", "LevelRanks", "rank_levels", "region_levels", "name_region_levels",
           "blank_untrained", "level_gap_comparison", "class_text", "EVERY_LEVEL"]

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


def _present(values):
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
        held = _present(scored[:, j])
        # Every level of the attribute, with rows or not, so that each has its slot.
        every = np.union1d(_present(np.concatenate([train[:, j], test[:, j]])),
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


def _rule_values(rule_list, positions, top):
    """The value of `rule_list` at each position, as the gap curves evaluate it: 0 where no rule
    covers it, the later rule where two do."""
    values = np.zeros(len(positions))
    for rule in rule_list:
        bounds = rule["splits"].get("f0", {"lb": -np.inf, "ub": np.inf})
        covered = _inside(positions, float(bounds["lb"]), float(bounds["ub"]), top)
        values[covered] = float(rule["values"])
    return values


def blank_untrained(rule_list, ranks, top, untrained):
    """`rule_list` (one-feature overfit rules over level ranks) with the gap of every rule that
    covers only levels without training rows (among `ranks`, the ranks of the levels the test
    rows hold; `untrained` those of them no training row holds) made NaN: the detector's gap of
    0 for a slice without training rows is no measurement. The rules are copied, not changed."""
    ranks = np.asarray(ranks, dtype=float)
    out = []
    for rule in rule_list:
        bounds = rule["splits"].get("f0", {"lb": -np.inf, "ub": np.inf})
        covered = ranks[_inside(ranks, float(bounds["lb"]), float(bounds["ub"]), top)]
        lone = len(covered) > 0 and np.isin(covered, untrained).all()
        out.append({**rule, "values": np.nan} if lone else rule)
    return out


def _ranked_detection(driver, feature, j, levels):
    """The detection of a fitted overfit driver along the categorical column `j`, run as the
    driver runs it but with the column's levels ranked among the test rows' levels, so that
    every histogram bin holds one level; the nearest training rows stay those of the codes.

    Returns (chart state, {code: rank} of the levels the test rows hold).
    """
    from vexo.diagnoser.biasgap import OverFit

    train, test = np.asarray(driver.train_x, dtype=float), np.asarray(driver.test_x, dtype=float)
    ranked_train, ranked_test, changed, _, _ = rank_levels(train, test, {j: levels}, test,
                                                           "(no test rows)")
    held = _present(test[:, j])
    ranked = OverFit(LevelRanks(driver.estimator, changed) if changed else driver.estimator,
                     feature_names=driver.feature_names, threshold_ratio=driver.threshold_ratio,
                     n_neighbors=driver.n_neighbors, method=driver.method,
                     n_bins=max(driver.n_bins, len(held)), max_depth=driver.max_depth,
                     min_support=driver.min_support)
    ranked.fit(ranked_train, driver.train_y, ranked_test, driver.test_y)
    if getattr(ranked, "diag", None) is not None:
        ranked.diag._level_columns = [j]
        ranked.diag._neighbour_rows = (train, test)
    state = ranked.diagnose_plot(feature, None)
    return state, {int(code): rank for rank, code in enumerate(held)}


def level_gap_comparison(comparison, feature, levels):
    """The gap comparison of a fitted overfit comparison along the categorical `feature`, one
    row (model name, level code, gap) per model and level, with the level texts as "levels".

    Each level has a bin of its own (levels ranked among those the test rows hold). A level
    without test rows has no gap (NaN), nor has one without training rows unless a region takes
    it in with others; "unmeasured" maps the text of each such level to the reason ("no test
    rows", "no training rows"). Each model's detection runs once.
    """
    rows, state, unmeasured = [], None, {}
    codes = np.arange(len(levels), dtype=float)
    for name, driver in comparison.overfit_dict.items():
        j = list(driver.feature_names).index(feature)
        state, ranks = _ranked_detection(driver, feature, j, levels)
        trained = _present(np.asarray(driver.train_x, dtype=float)[:, j])
        tested = np.array([c in ranks for c in range(len(levels))])
        at = np.array([ranks.get(c, 0) for c in range(len(levels))], dtype=float)
        column = np.asarray(state["x"], dtype=float)[:, int(state["fidx"][0])]
        untrained = [r for c, r in ranks.items() if c not in trained]
        rules = blank_untrained(state["rule_list"], np.arange(len(ranks)), _top(column),
                                untrained)
        gaps = _rule_values(rules, at, _top(column))
        gaps[~tested] = np.nan
        rows += [(name, code, gap) for code, gap in zip(codes, gaps)]
        for c in range(len(levels)):
            if c not in ranks:
                unmeasured[levels[c]] = "no test rows"
            elif c not in trained:
                unmeasured[levels[c]] = "no training rows"
    if state is None:
        raise ValueError("the overfit comparison has no model to compare: fit it with a "
                         "non-empty estimator dictionary")
    return {"xlabel": feature, "ylabel": f"{state['score_name']} Gap",
            "title": f"{state['mode']} Comparison", "data": np.array(rows, dtype=object),
            "levels": list(levels), "unmeasured": unmeasured}
