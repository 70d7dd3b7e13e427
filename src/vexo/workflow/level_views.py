"""Level texts for the region views of categorical attributes: the levels of a feature, the levels each region holds, region tables that name them, per-level gap comparisons, and the text of a target class."""
import numpy as np

__all__ = ["feature_levels", "region_levels", "name_region_levels", "level_gap_comparison",
           "class_text"]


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


def region_levels(regions, fidx, train_x, test_x, reference, texts):
    """For each region ({"lb1", "ub1"[, "lb2", "ub2"]}), the level texts that its training and
    test rows hold at each categorical slicing column, as {position: [texts in level order]}.

    `reference` is the set whose rows were sliced (it decides when an upper bound is closed);
    `texts` maps a categorical column position to {value: level text}. Rows are selected as the
    region tables count them.
    """
    fidx = [int(f) for f in fidx]
    sets = [np.asarray(train_x, dtype=float), np.asarray(test_x, dtype=float)]
    ref = np.asarray(reference, dtype=float)
    top1 = _top(ref[:, fidx[0]])
    held = []
    for region in regions:
        lb1, ub1 = float(region["lb1"]), float(region["ub1"])
        if len(fidx) > 1:
            lb2, ub2 = float(region["lb2"]), float(region["ub2"])
            # The second bound closes on the largest value among the rows in the first range.
            top2 = _top(ref[_inside(ref[:, fidx[0]], lb1, ub1, top1), fidx[1]])
        rows = []
        for x in sets:
            keep = _inside(x[:, fidx[0]], lb1, ub1, top1)
            if len(fidx) > 1:
                keep &= _inside(x[:, fidx[1]], lb2, ub2, top2)
            rows.append(x[keep])
        found = {}
        for pos in fidx[:2]:
            if pos not in texts:
                continue
            values = np.unique(np.concatenate([r[:, pos] for r in rows]))
            found[pos] = [texts[pos][v] for v in values[~np.isnan(values)] if v in texts[pos]]
        held.append(found)
    return held


def name_region_levels(table, held, names, fidx):
    """The region table with the two bound columns ("[name", "name)") of every categorical
    slicing feature replaced by one column "name" that lists the levels each region holds."""
    out = table.copy()
    for pos in [int(f) for f in fidx[:2]]:
        if not held or pos not in held[0]:
            continue
        name = names[pos]
        lower, upper = "[" + name, name + ")"
        at = list(out.columns).index(lower)
        listed = [", ".join(h[pos]) for h in held]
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


def level_gap_comparison(comparison, feature, levels):
    """The gap comparison of a fitted overfit comparison along the categorical `feature`, one
    row (model name, level code, gap) per model and level, with the level texts as "levels".

    A level without test rows has no gap (NaN). Each model's detection runs once, as the
    comparison's own diagnose runs it.
    """
    rows, state = [], None
    codes = np.arange(len(levels), dtype=float)
    for name, driver in comparison.overfit_dict.items():
        state = driver.diagnose_plot(feature, None)
        column = np.asarray(state["x"], dtype=float)[:, int(state["fidx"][0])]
        gaps = _rule_values(state["rule_list"], codes, _top(column))
        gaps[~np.isin(codes, column)] = np.nan
        rows += [(name, code, gap) for code, gap in zip(codes, gaps)]
    if state is None:
        raise ValueError("the overfit comparison has no model to compare: fit it with a "
                         "non-empty estimator dictionary")
    return {"xlabel": feature, "ylabel": f"{state['score_name']} Gap",
            "title": f"{state['mode']} Comparison", "data": np.array(rows, dtype=object),
            "levels": list(levels)}
