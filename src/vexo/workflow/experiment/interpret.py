"""Interpretation results of a registered model, per family, in the shapes the interpretation figures read."""

import copy

import numpy as np
from threadpoolctl import threadpool_limits

from vexo.diagnoser.modelset import class_position, class_proba, positive_class
from vexo.models.ebm import EBMInterpretation
from vexo.models.levels import level_text
from vexo.models.reludnn import LocalLinearModels
from vexo.workflow.level_views import class_text

from .families import family_of
from .metrics import predictions, score_predictions

__all__ = ["interpret", "Interpretation"]

_GRID = 100
_DENSITY_BINS = 20
_PERMUTATION_REPEATS = 5


def _ascending(names, values):
    values = np.asarray(values, dtype=float)
    order = np.argsort(values, kind="stable")
    return [names[i] for i in order], values[order]


def _fi(names, values):
    names, values = _ascending(list(names), values)
    return {"feature_names": names, "importance": values, "title": "Feature Importance"}


def _effect(names, values):
    names, values = _ascending(list(names), values)
    return {"type": "effect", "value": [names, values]}


def _level_texts(data, name, codes):
    """Texts of the levels coded `codes` of the categorical feature `name`."""
    levels = list(data.categories.get(name, ()))
    return [level_text(levels, code) for code in codes]


def _coefficient_labels(est, data, names):
    """Coefficient names with each one-hot column of a categorical feature named by the text
    of its level, the first (the reference level, whose coefficient is zero) marked as such;
    the estimator names them by code."""
    labels = list(names)
    meta = getattr(est, "new_meta", None) or {}
    for feature, record in meta.items():
        if record.get("type") != "categorical":
            continue
        columns = list(record.get("feature_names", ()))
        texts = _level_texts(data, feature, record.get("categories_", ()))
        if texts:
            texts[0] = f"{texts[0]} (reference)"
        for column, text in zip(columns, texts):
            if column in labels:
                labels[labels.index(column)] = text
    return labels


def _coefficients(est, data, explanation):
    """The coefficient payload, smallest absolute value first: the chart keeps the last
    entries of a group, which are then its largest."""
    coef = np.asarray(est.coef_show, dtype=float)
    names = _coefficient_labels(est, data, explanation["coefficient_names"])
    hier = np.array(list(explanation["coefficient_hier"]))
    order = np.argsort(np.abs(coef), kind="stable")
    return {"type": "coefficient", "feature_names": [names[i] for i in order],
            "feature_hier": hier[order], "importance": coef[order]}


def _local(names, contrib, labels, title, weights=None):
    """Local payload sorted by the size of the contributions, largest last (drawn on top)."""
    contrib = np.asarray(contrib, dtype=float)
    order = np.argsort(np.abs(contrib), kind="stable")
    payload = {"x": [names[i] for i in order], "y": contrib[order],
               "value": [labels[i] for i in order], "title": title}
    if weights is not None:
        w = np.asarray(weights, dtype=float)[order]
        payload["stem0"] = np.where(w < 0, w, 0.0)
        payload["stem1"] = np.where(w >= 0, w, 0.0)
    return payload


class Interpretation:
    """What the experiment keeps for one registered model.

    `stored` is its `interpret_result_dict` entry; `fi` and `ei` the global payloads;
    `active_features`, `active_interactions` and `interaction_names` the per-model tables.
    Subclasses add the family's interpretation object and local views.
    """

    stored = None
    ei = None

    def __init__(self, pipeline, data):
        self.pipeline = pipeline
        self.data = data
        self.names = pipeline.get_feature_names()
        self.active_features = list(self.names)
        self.active_interactions = []
        self.interaction_names = {}

    def get_interpret(self):
        """The family's interpretation object (None when it has none)."""
        return None

    def local_fi(self, idx, centered):
        """Local importance payload of row `idx` (None when the family has none)."""
        return None

    def local_effect(self, idx):
        """Local effect payload of row `idx` (None when the family has none)."""
        return None

    def local_tree(self, idx):
        """Local tree payload of row `idx` (None for all but trees)."""
        return None

    def _row(self, idx):
        return self.data.x[idx:idx + 1]

    def _labels(self, idx):
        row = self.data.x[idx]
        return [self.data.value_label(j, row[j]) for j in range(len(self.names))]

    def _title(self, idx):
        est = self.pipeline.estimator
        if self.data.task_type == "Regression":
            pred = float(np.ravel(est.predict(self._row(idx)))[0])
            return f"Sample {idx}: predicted {pred:.4g}, actual {float(self.data.y[idx]):.4g}"
        # The probability named is the positive class's (the greater code), read in its own
        # column by classes_.
        positive = positive_class(est, self.data.y)
        proba = float(class_proba(est, est.predict_proba(self._row(idx)), positive)[0])
        classes = self.data.target_classes or [0, 1]
        actual = classes[int(self.data.y[idx])]
        return f"Sample {idx}: P({class_text(self.data, positive)}) = {proba:.3f}, actual {actual}"


class _GLM(Interpretation):
    def __init__(self, pipeline, data):
        super().__init__(pipeline, data)
        est = pipeline.estimator
        self.explanation = est.global_explain(data.train_x)
        coef = np.asarray(est.coef_show, dtype=float)
        hier = list(self.explanation["coefficient_hier"])
        self.fi = _fi(self.explanation["feature_names"], self.explanation["feature_importance"])
        self.ei = _coefficients(est, data, self.explanation)
        columns = list(self.explanation["coefficient_names"])
        groups = np.array(hier)
        self.active_features = [
            n for n in self.names
            if np.any(coef[groups == n] != 0) or (n in columns and coef[columns.index(n)] != 0)]

    def _feature_weights(self, row):
        """Coefficient of each feature at `row`: its own for a numeric feature, that of the
        row's category for a categorical one (0 for the reference category)."""
        est = self.pipeline.estimator
        coef = np.asarray(est.coef_show, dtype=float)
        columns = list(est.new_feature_names)
        out = []
        for j, name in enumerate(self.names):
            record = est.new_meta[name]
            if record["type"] == "categorical":
                cats = list(record["categories_"])
                k = cats.index(row[j]) if row[j] in cats else 0
                out.append(coef[columns.index(record["feature_names"][k])])
            else:
                out.append(coef[columns.index(name)])
        return np.array(out)

    def get_interpret(self):
        return copy.deepcopy(self.explanation)

    def local_fi(self, idx, centered):
        local = self.pipeline.estimator.local_explain(self._row(idx), centered=centered)
        return _local(self.names, local["scores"], self._labels(idx), self._title(idx),
                      weights=self._feature_weights(self.data.x[idx]))

    def local_effect(self, idx):
        local = self.pipeline.estimator.local_explain(self._row(idx), centered=True)
        return _local(self.names, local["scores"], self._labels(idx), self._title(idx))


def _level_sets(est, data, names):
    """Rule of each node that splits a categorical feature, by node id: the levels its left
    (true) branch holds, "X2 in {arctic, east}", or where the right branch holds fewer, the
    levels the left leaves out, "X2 not in {west}". The tree is fitted on the level codes, so a
    split holds the levels whose codes pass it among those that reach the node; a level without
    training rows goes where the level it is predicted as goes."""
    tree = est.tree_
    categorical = {j for j in data.cfeature_index_list if j < len(names)}
    if not categorical:
        return {}
    baseline = getattr(est, "level_baseline_", None)
    rules = {}
    stack = [(0, {})]
    while stack:
        node, reaching = stack.pop()
        left, right = int(tree.children_left[node]), int(tree.children_right[node])
        if left == -1:
            continue
        j = int(tree.feature[node])
        if j not in categorical:
            stack += [(left, reaching), (right, reaching)]
            continue
        texts = [str(t) for t in data.categories.get(names[j], ())]
        codes = reaching.get(j, range(len(texts)))
        routed = _routed_codes(baseline, j, len(texts))
        threshold = float(tree.threshold[node])
        go_left = [c for c in codes if routed[c] <= threshold]
        go_right = [c for c in codes if routed[c] > threshold]
        if len(go_right) < len(go_left):
            rules[node] = f"{names[j]} not in {{{', '.join(texts[c] for c in go_right)}}}"
        else:
            rules[node] = f"{names[j]} in {{{', '.join(texts[c] for c in go_left)}}}"
        stack += [(left, {**reaching, j: go_left}), (right, {**reaching, j: go_right})]
    return rules


def _routed_codes(baseline, j, n_levels):
    """The code each level of column `j` is predicted as: its own, or for a level no training
    row holds, the column's baseline level."""
    seen = getattr(baseline, "levels", {}).get(j)
    fallback = getattr(baseline, "baseline", {}).get(j)
    if seen is None or fallback is None:
        return [float(c) for c in range(n_levels)]
    return [float(c) if np.isin(c, seen) else float(fallback) for c in range(n_levels)]


class _Tree(Interpretation):
    def __init__(self, pipeline, data):
        super().__init__(pipeline, data)
        est = pipeline.estimator
        tree = est.tree_
        self.fi = _fi(self.names, est.feature_importances_)
        self.active_features = [n for n, w in zip(self.names, est.feature_importances_) if w > 0]
        # A categorical split reads as the levels its branch holds, never as a code threshold.
        self.stored = {"tree": est, "feature_names": list(self.names),
                       "max_depth": int(tree.max_depth),
                       "children_left": tree.children_left.tolist(),
                       "children_right": tree.children_right.tolist(),
                       "criterion": str(est.criterion),
                       "split_rules": _level_sets(est, data, self.names)}
        value = tree.value[:, 0, :]
        # Classifier nodes hold class shares in the order of classes_; the local view follows
        # the positive class.
        at = class_position(est)
        self.node_value = (value[:, 0] if value.shape[1] == 1
                           else value[:, -1 if at is None else at] / value.sum(axis=1))

    def get_interpret(self):
        return dict(self.stored)

    def _path(self, idx):
        return self.pipeline.estimator.decision_path(self._row(idx)).indices

    def _contributions(self, idx):
        tree = self.pipeline.estimator.tree_
        path = self._path(idx)
        contrib = np.zeros(len(self.names))
        for parent, child in zip(path[:-1], path[1:]):
            contrib[tree.feature[parent]] += self.node_value[child] - self.node_value[parent]
        return contrib

    def local_fi(self, idx, centered):
        return _local(self.names, self._contributions(idx), self._labels(idx), self._title(idx))

    def local_effect(self, idx):
        return self.local_fi(idx, True)

    def local_tree(self, idx):
        tree = self.pipeline.estimator.tree_
        path = [int(n) for n in self._path(idx)]
        left, right = tree.children_left, tree.children_right
        children = [int(c) for n in path for c in (left[n], right[n]) if c != -1]
        related = sorted(set(path) | set(children))
        other = [c for c in children if c not in path and left[c] != -1]
        payload = {key: self.stored[key]
                   for key in ("tree", "feature_names", "criterion", "split_rules")}
        payload.update({"node_related": related, "node_other": sorted(other),
                        "node_index": path, "children_left": self.stored["children_left"],
                        "children_right": self.stored["children_right"]})
        return payload


class _GAM(Interpretation):
    def __init__(self, pipeline, data):
        super().__init__(pipeline, data)
        est = pipeline.estimator
        train = data.train_x
        contrib = est.term_contributions(train)
        self.mean_contribution = contrib.mean(axis=0)
        var = contrib.var(axis=0)
        share = var / var.sum() if var.sum() > 0 else np.zeros_like(var)
        effect = {}
        for j, name in enumerate(self.names):
            col = train[:, j]
            if data.feature_types[j] == "categorical":
                # The codes of the levels the model learnt from, in the data's order: a level
                # only in the test rows has no shape of its own.
                codes = np.unique(col[np.isfinite(col)])
                grid = np.zeros((codes.size, train.shape[1]))
                grid[:, j] = codes
                counts = np.array([(col == c).sum() for c in codes], dtype=float)
                effect[name] = {"feature_type": "categorical", "inputs": codes,
                                "outputs": est.term_contributions(grid)[:, j],
                                "feature_importance": float(share[j]),
                                "density": {"names": codes, "scores": counts / len(col)}}
            else:
                xs = np.linspace(col.min(), col.max(), _GRID)
                grid = np.zeros((_GRID, train.shape[1]))
                grid[:, j] = xs
                counts, edges = np.histogram(col, bins=_DENSITY_BINS)
                effect[name] = {"feature_type": "numerical", "inputs": xs,
                                "outputs": est.term_contributions(grid)[:, j],
                                "feature_importance": float(share[j]),
                                "density": {"names": edges, "scores": counts / len(col)}}
        self.effect = effect
        self.fi = _fi(self.names, share)
        self.ei = _effect(self.names, share)

    def get_interpret(self):
        return {"effect": copy.deepcopy(self.effect)}

    def _contributions(self, idx, centered):
        contrib = self.pipeline.estimator.term_contributions(self._row(idx))[0]
        return contrib - self.mean_contribution if centered else contrib

    def local_fi(self, idx, centered):
        return _local(self.names, self._contributions(idx, centered), self._labels(idx),
                      self._title(idx))

    def local_effect(self, idx):
        return self.local_fi(idx, True)


class _EBM(Interpretation):
    def __init__(self, pipeline, data):
        super().__init__(pipeline, data)
        self.exp = EBMInterpretation(pipeline.estimator, data.train_x, self.names)
        self.stored = self.exp
        self.active_features = [n for n in self.names if n in self.exp.main_effect_]
        self.active_interactions = list(self.exp.interaction_)
        self.interaction_names = {name: name for name in self.exp.interaction_}
        self.fi = _fi(self.names, self.exp.feature_importance())
        terms = self.exp.term_names_
        shares = [(self.exp.main_effect_.get(t) or self.exp.interaction_[t])["importance"]
                  for t in terms]
        self.ei = _effect(terms, shares)

    def get_interpret(self):
        return self.exp

    def local_fi(self, idx, centered):
        contrib = self.exp.feature_contributions(self.exp.term_contributions(self._row(idx)))[0]
        return _local(self.names, contrib, self._labels(idx), self._title(idx))

    def local_effect(self, idx):
        contrib = self.exp.term_contributions(self._row(idx))[0]
        labels = self._labels(idx)
        values = [", ".join(labels[j] for j in self.model_features(t))
                  for t in range(len(self.exp.term_names_))]
        return _local(list(self.exp.term_names_), contrib, values, self._title(idx))

    def model_features(self, t):
        return list(self.pipeline.estimator.term_features_[t])


class _ReluDNN(Interpretation):
    def __init__(self, pipeline, data):
        super().__init__(pipeline, data)
        est = pipeline.estimator
        short = [data.truncated_columns_dict_10[n] for n in self.names]
        levels = {j: data.categories[name] for j, name in enumerate(self.names)
                  if name in data.categories}
        with threadpool_limits(1):
            self.llms = LocalLinearModels(est, data.train_x, short, y=data.train_y,
                                          levels=levels)
        self.stored = self.llms
        self.train_mean = self.llms.x.mean(axis=0)
        self.fi = _fi(self.names, self.llms.attribute_importance / 100.0)
        self.ei = {"type": "llm", "ystd_llms": self.llms.ystd_llms,
                   "all_bias_weight": self.llms.all_bias_weight,
                   "n_features": self.llms.n_features,
                   "feature_names": list(self.llms.feature_names)}

    def get_interpret(self):
        return self.llms

    def _inputs_and_weights(self, idx):
        """The row's network inputs and the weights of its own local linear model."""
        est = self.pipeline.estimator
        row = self._row(idx)
        _, weights = est.local_linear_model(est.activation_patterns(row)[0])
        return est.network_inputs(row)[0], weights

    def _contributions(self, idx, centered):
        """Each attribute's contribution (its inputs' summed) and weight: a numeric attribute's
        own, a categorical one's that of the level the row holds."""
        inputs, w = self._inputs_and_weights(idx)
        contrib = w * (inputs - self.train_mean) if centered else w * inputs
        sums, weights = [], []
        for positions, levels in zip(self.llms.attribute_inputs, self.llms.attribute_levels):
            sums.append(contrib[positions].sum())
            held = positions if levels is None else positions[inputs[positions] == 1]
            weights.append(w[held].sum())
        return np.array(sums), np.array(weights)

    def local_fi(self, idx, centered):
        contrib, weights = self._contributions(idx, centered)
        return _local(self.names, contrib, self._labels(idx), self._title(idx), weights=weights)

    def local_effect(self, idx):
        contrib, _ = self._contributions(idx, True)
        return _local(self.names, contrib, self._labels(idx), self._title(idx))


class _Others(Interpretation):
    """Any other estimator: permutation importance on the test rows."""

    def __init__(self, pipeline, data, seed):
        super().__init__(pipeline, data)
        self.fi = _fi(self.names, self._permutation_importance(seed))

    def _permutation_importance(self, seed):
        data, est = self.data, self.pipeline.estimator
        x, y = data.test_x, data.test_y
        metric, sign = ("MSE", 1.0) if data.task_type == "Regression" else ("AUC", -1.0)
        rng = np.random.default_rng(seed)
        with threadpool_limits(1):
            base = score_predictions(metric, y, *predictions(est, x, data.task_type))
            out = np.zeros(x.shape[1])
            for j in range(x.shape[1]):
                drops = []
                for _ in range(_PERMUTATION_REPEATS):
                    shuffled = x.copy()
                    shuffled[:, j] = rng.permutation(shuffled[:, j])
                    score = score_predictions(metric, y,
                                              *predictions(est, shuffled, data.task_type))
                    drops.append(sign * (score - base))
                out[j] = np.mean(drops)
        return out


def interpret(pipeline, data, seed=0):
    """The `Interpretation` of a trained pipeline, chosen by its estimator's family."""
    family = family_of(pipeline.estimator)
    if family == "glm":
        return _GLM(pipeline, data)
    if family == "tree":
        return _Tree(pipeline, data)
    if family == "gam":
        return _GAM(pipeline, data)
    if family == "ebm":
        return _EBM(pipeline, data)
    if family == "reludnn":
        return _ReluDNN(pipeline, data)
    return _Others(pipeline, data, seed)



