"""Post-hoc explanations of one registered model of an experiment (permutation importance, partial dependence, accumulated local effects, Shapley values, local surrogates), drawn with matplotlib."""

import numpy as np
import matplotlib.pyplot as plt
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.inspection import partial_dependence, permutation_importance
from sklearn.linear_model import Ridge
from sklearn.metrics import mean_squared_error, roc_auc_score

from vexo.data.base import few_values
from vexo.diagnoser.modelset import category_labels, class_proba, left_out_note, positive_class
from vexo.drawing import literal_texts
from vexo.workflow.level_views import class_text

__all__ = ["Reasonkit", "ExplainContext", "LocalExplainer", "prepare_local_explain", "ale_one",
           "ale_two"]

POS_COLOR, NEG_COLOR = "#e74c3c", "#27ae60"
DEFAULT_FIGSIZE = (8, 6)
# A bar chart is at least this tall per bar (inches) plus its title and axis label, so that every
# bar's label stays readable however many features the model has.
BAR_PITCH, BAR_MARGIN = 0.3, 1.5
INT64_MAX = 2**63 - 1
# Partial dependence averages over this many training rows at most, accumulated local effects
# step through this many: drawn at random, seeded, as their notes say.
PDP_ROWS, ALE_ROWS = 300, 2000


NOISE_RATIO = 1e-9


def _is_classification(experiment, estimator):
    task = getattr(experiment, "task_type", None)
    if task is not None:
        return task == "Classification"
    return hasattr(estimator, "predict_proba")


def _shap():
    """shap, imported at first use. shap keeps the import errors of its optional dependencies
    with their tracebacks, whose frames (a panel's callback among them) would stay alive for
    good: the tracebacks are dropped, the errors and their messages kept."""
    import shap

    for _, error in getattr(getattr(shap.utils, "_general", None), "import_errors", {}).values():
        seen = set()
        while error is not None and id(error) not in seen:
            seen.add(id(error))
            error.__traceback__ = None
            error = error.__context__
    return shap


def _registered_pipeline(experiment, model):
    """The pipeline registered as ``model`` in ``experiment``, each argument checked by name."""
    if experiment is None:
        raise ValueError("Explanations need an experiment; none was given.")
    pipelines = getattr(experiment, "registered_pipeline", None)
    if not hasattr(pipelines, "keys"):
        raise TypeError("experiment must be an Experiment holding the registered model (it has "
                        f"no registered_pipeline), got {_brief(experiment)}.")
    # A list of names, or a number, would reach the registry's lookup and fail in Python's
    # words (an unhashable type) or read as a name that is not there.
    if not isinstance(model, str):
        raise TypeError("model must be one registered model name (a text), got "
                        f"{_brief(model)}.")
    if model not in pipelines:
        registered = (f"registered: {few_values(pipelines)}" if len(pipelines)
                      else "no model is registered yet")
        raise KeyError(f'No registered model named "{model}"; {registered}.')
    return pipelines[model]


def _seed(value):
    """``value`` as a seed for numpy's generators: a whole number from 0 up."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"random_state must be a whole number from 0 up, or None, got "
                        f"{_brief(value)}.")
    if value < 0:
        raise ValueError(f"random_state must be a whole number from 0 up, or None, got "
                         f"{_brief(value)}.")
    return int(value)


class ExplainContext:
    """What every explanation of one model needs: its response, its active features and data.

    Parameters: ``experiment`` (a prepared experiment) and ``model`` (a registered model name).
    Stores ``feature_names`` (the model's features), ``columns`` (their positions in
    ``experiment.data.x``), ``categorical`` (one flag per feature), ``labels`` (short display
    names), ``x``, ``train_rows``, ``test_rows``, ``y_test`` and ``classification``.
    """

    def __init__(self, experiment, model):
        pipeline = _registered_pipeline(experiment, model)
        data = experiment.data
        self.estimator = pipeline.estimator
        self.classification = _is_classification(experiment, self.estimator)
        # The class explained is the one the AUC of the importance takes as positive (the
        # greater); its probability is read in its own column by classes_.
        self._positive = positive_class(self.estimator) if self.classification else None
        self.positive_class = None if self._positive is None else class_text(data, self._positive)
        self.x = np.asarray(data.x, dtype=float)
        if self.x.ndim != 2:
            raise ValueError(f"experiment.data.x must be two-dimensional, got shape {self.x.shape}.")
        # Every column of x (nfeature_names lists the numeric ones only).
        all_names = [str(n) for n in
                     (getattr(data, "feature_names", None) or data.nfeature_names)]
        self.feature_names = [str(n) for n in pipeline.get_feature_names()]
        missing = [n for n in self.feature_names if n not in all_names]
        if missing:
            raise KeyError(f'Features {few_values(missing)} of model "{model}" are not columns '
                           "of the data.")
        self.columns = np.array([all_names.index(n) for n in self.feature_names], dtype=int)
        cat_positions = {int(i) for i in (getattr(data, "cfeature_index_list", None) or [])}
        self.categorical = np.array([int(c) in cat_positions for c in self.columns], dtype=bool)
        short = getattr(data, "truncated_columns_dict_15", None) or {}
        self.labels = [str(short.get(n, n)) for n in self.feature_names]
        self._value_label = getattr(data, "value_label", None)
        self.train_rows = np.asarray(getattr(pipeline, "tr_idx", data.tr_idx), dtype=int)
        self.test_rows = np.asarray(getattr(pipeline, "te_idx", data.te_idx), dtype=int)
        self.y_test = np.asarray(data.y).reshape(len(self.x), -1)[self.test_rows, 0]
        # Columns the model does not use are filled with their medians when only the model's
        # own features are handed around.
        with np.errstate(all="ignore"):
            self.fill_row = np.nanmedian(self.x, axis=0) if len(self.x) else np.zeros(self.x.shape[1])

    def response_full(self, rows):
        """The explained response on full rows of ``x``: the prediction, or for a classifier
        the positive-class probability."""
        rows = np.asarray(rows, dtype=float)
        if self.classification:
            return class_proba(self.estimator, self.estimator.predict_proba(rows),
                               self._positive).astype(float)
        return np.asarray(self.estimator.predict(rows), dtype=float).ravel()

    def embed(self, z, fill_row=None):
        """Full rows of ``x`` holding ``z`` in the model's columns and ``fill_row`` (default
        the column medians) elsewhere."""
        full = np.repeat((self.fill_row if fill_row is None else fill_row)[None, :], len(z), axis=0)
        full[:, self.columns] = z
        return full

    def response(self, z, fill_row=None):
        """The response on rows holding the model's features only."""
        return self.response_full(self.embed(np.asarray(z, dtype=float), fill_row))

    def active(self, rows):
        """The model's columns of the rows ``rows`` of ``x``."""
        return self.x[np.asarray(rows)][:, self.columns]

    def position(self, feature):
        """Position of ``feature`` among the model's features; ``KeyError`` when unknown."""
        try:
            return self.feature_names.index(str(feature))
        except ValueError:
            raise KeyError(f'"{feature}" is not a feature of the model; '
                           f"choose one of {few_values(self.feature_names)}.") from None

    def level_label(self, j, value):
        """Display text of level ``value`` of the model's feature ``j``."""
        if self._value_label is not None:
            return str(self._value_label(int(self.columns[j]), value))
        return f"{value:g}"

    def row(self, idx):
        """``idx`` checked as a row index of ``x`` (``TypeError``/``IndexError`` otherwise)."""
        n = len(self.x)
        if isinstance(idx, (bool, np.bool_)) or not isinstance(idx, (int, np.integer)):
            raise TypeError(f"idx must be an integer row index, got {idx!r}.")
        if not 0 <= int(idx) < n:
            raise IndexError(f"idx must be within [0, {n - 1}], got {idx}.")
        return int(idx)


class _ResponseModel(RegressorMixin, BaseEstimator):
    """The explained response as a fitted regressor over the model's own features."""

    def __init__(self, context=None):
        self.context = context

    def fit(self, X, y=None):
        return self

    def predict(self, X):
        return self.context.response(X)

    def __sklearn_is_fitted__(self):
        return True


def _cell_edges(grid):
    """Edges of cells centred on the sorted points ``grid``: midway between neighbours, half a
    step beyond the ends (a single point gets a cell of width 1)."""
    if len(grid) == 1:
        return np.array([grid[0] - 0.5, grid[0] + 0.5])
    mid = (grid[:-1] + grid[1:]) / 2
    return np.concatenate([[2 * grid[0] - mid[0]], mid, [2 * grid[-1] - mid[-1]]])


def _brief(value):
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def _count_setting(value, name):
    """``value`` as a count of at least 1, refused by name otherwise (an integer beyond 64 bits
    included: it would run for ever)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, got {_brief(value)}.")
    if not 1 <= int(value) <= INT64_MAX:
        raise ValueError(f"{name} must be an integer from 1 to {INT64_MAX}, got {_brief(value)}.")
    return int(value)


def _bar_figsize(figsize, n_bars):
    """``figsize`` made tall enough for ``n_bars`` readable bars."""
    width, height = figsize
    return width, max(height, BAR_PITCH * n_bars + BAR_MARGIN)


def _sample_rows(rows, limit, rng):
    rows = np.asarray(rows)
    if len(rows) <= limit:
        return rows
    return np.sort(rng.choice(rows, size=limit, replace=False))


def _show(fig):
    fig.tight_layout()
    plt.show()
    # Panels redraw on every change; a shown chart is done with, so it must not pile up in
    # pyplot's figure list.
    plt.close(fig)


# Accumulated local effects -----------------------------------------------------------------

def _quantile_edges(values, bins):
    return np.unique(np.quantile(values, np.linspace(0.0, 1.0, bins + 1)))


def _bin_of(values, edges):
    # Bin k (1-based) holds (edges[k-1], edges[k]]; the smallest value joins the first bin.
    return np.clip(np.searchsorted(edges, values, side="left"), 1, len(edges) - 1)


def ale_one(response, X, j, bins=20, categorical=False):
    """First-order accumulated local effects of column ``j`` of ``X``.

    ``response`` maps rows to one value each. Numeric columns are cut at up to ``bins`` quantile
    edges; a categorical column takes its levels in code order. Rows missing the value are left
    out. Returns ``(grid, effect, counts)``: the edges (or levels), the centred effect at each and
    the number of rows behind each step (the first entry of ``counts`` belongs to the first level,
    or is 0 for numeric edges).
    """
    X = np.asarray(X, dtype=float)
    X = X[np.isfinite(X[:, j])]
    v = X[:, j]
    if len(v) == 0:
        raise ValueError("No row holds a value of this feature.")
    if categorical:
        grid = np.unique(v)
        level = np.searchsorted(grid, v)
        counts = np.bincount(level, minlength=len(grid)).astype(float)
        step = np.zeros(len(grid))
        moved = level > 0
        if moved.any():
            hi, lo = X[moved].copy(), X[moved].copy()
            lo[:, j] = grid[level[moved] - 1]
            diff = response(hi) - response(lo)
            step = np.bincount(level[moved], weights=diff, minlength=len(grid)) / np.maximum(counts, 1)
        effect = np.cumsum(step)
        effect -= np.dot(counts, effect) / counts.sum()
        return grid, effect, counts
    grid = _quantile_edges(v, bins)
    if len(grid) == 1:
        return grid, np.zeros(1), np.array([float(len(v))])
    k = _bin_of(v, grid)
    lo, hi = X.copy(), X.copy()
    lo[:, j], hi[:, j] = grid[k - 1], grid[k]
    diff = response(hi) - response(lo)
    counts = np.bincount(k, minlength=len(grid)).astype(float)
    step = np.bincount(k, weights=diff, minlength=len(grid)) / np.maximum(counts, 1)
    effect = np.cumsum(step)
    # Centre so that the rows' average effect (each bin at the mean of its two edges) is zero.
    mid = (effect[:-1] + effect[1:]) / 2
    effect -= np.dot(counts[1:], mid) / counts[1:].sum()
    return grid, effect, counts


def _fill_empty_cells(values, counts):
    # Empty cells take the value of the nearest cell holding rows, so that no hole breaks the
    # accumulation.
    empty = counts == 0
    if not empty.any() or empty.all():
        return np.where(empty, 0.0, values)
    full_idx = np.argwhere(~empty)
    empty_idx = np.argwhere(empty)
    d = ((empty_idx[:, None, :] - full_idx[None, :, :]) ** 2).sum(axis=2)
    nearest = full_idx[np.argmin(d, axis=1)]
    out = values.copy()
    out[empty] = values[nearest[:, 0], nearest[:, 1]]
    return out


def ale_two(response, X, j1, j2, bins=10, categorical=(False, False)):
    """Second-order (interaction) accumulated local effects of columns ``j1`` and ``j2``.

    A numeric column is cut at up to ``bins`` quantile edges; a categorical one (flag in
    ``categorical``) takes every level, in code order, as an edge. Returns
    ``(grid1, grid2, effect)`` with ``effect[a, b]`` the pure interaction at
    ``(grid1[a], grid2[b])``, the first-order effects of both columns taken out and centred over
    the rows.
    """
    X = np.asarray(X, dtype=float)
    X = X[np.isfinite(X[:, j1]) & np.isfinite(X[:, j2])]
    if len(X) == 0:
        raise ValueError("No row holds values of both features.")
    g1, g2 = (np.unique(X[:, j]) if cat else _quantile_edges(X[:, j], bins)
              for j, cat in zip((j1, j2), categorical))
    if len(g1) == 1 or len(g2) == 1:
        return g1, g2, np.zeros((len(g1), len(g2)))
    k1, k2 = _bin_of(X[:, j1], g1), _bin_of(X[:, j2], g2)

    def at(a, b):
        z = X.copy()
        z[:, j1], z[:, j2] = a, b
        return response(z)

    delta = (at(g1[k1], g2[k2]) - at(g1[k1 - 1], g2[k2]) - at(g1[k1], g2[k2 - 1])
             + at(g1[k1 - 1], g2[k2 - 1]))
    n1, n2 = len(g1) - 1, len(g2) - 1
    cell = (k1 - 1) * n2 + (k2 - 1)
    counts = np.bincount(cell, minlength=n1 * n2).reshape(n1, n2).astype(float)
    sums = np.bincount(cell, weights=delta, minlength=n1 * n2).reshape(n1, n2)
    mean = _fill_empty_cells(sums / np.maximum(counts, 1), counts)
    f = np.zeros((n1 + 1, n2 + 1))
    f[1:, 1:] = np.cumsum(np.cumsum(mean, axis=0), axis=1)
    # Take out what the accumulated surface still holds of each feature alone.
    w1 = counts.sum(axis=1)
    d1 = ((f[1:, 1:] - f[:-1, 1:]) + (f[1:, :-1] - f[:-1, :-1])) / 2
    main1 = np.concatenate([[0.0], np.cumsum((counts * d1).sum(axis=1) / np.maximum(w1, 1))])
    w2 = counts.sum(axis=0)
    d2 = ((f[1:, 1:] - f[1:, :-1]) + (f[:-1, 1:] - f[:-1, :-1])) / 2
    main2 = np.concatenate([[0.0], np.cumsum((counts * d2).sum(axis=0) / np.maximum(w2, 1))])
    f = f - main1[:, None] - main2[None, :]
    corners = (f[1:, 1:] + f[:-1, 1:] + f[1:, :-1] + f[:-1, :-1]) / 4
    f -= (counts * corners).sum() / counts.sum()
    return g1, g2, f


# Local explanations -------------------------------------------------------------------------

EXACT_SHAP_MAX_FEATURES = 10


class LocalExplainer:
    """What local explanations of one model share: a seeded training background and the
    training statistics that perturbations and standardisation use.

    Parameters: ``context`` (an ``ExplainContext``), ``rng`` (a numpy ``Generator``),
    ``background_size`` (100) and ``n_neighbours`` (1000).
    """

    def __init__(self, context, rng, background_size=100, n_neighbours=1000):
        self.context = context
        self.rng = rng
        self.n_neighbours = int(n_neighbours)
        # Each sample's draws come from its own stream, so a sample redrawn looks the same.
        self.seed = int(rng.integers(2**31 - 1))
        train = context.active(context.train_rows)
        if len(train) == 0:
            raise ValueError("The experiment has no training rows to draw a background from.")
        self.background = train[rng.choice(len(train), size=min(background_size, len(train)),
                                           replace=False)]
        with np.errstate(all="ignore"):
            self.mean = np.nanmean(train, axis=0)
            std = np.nanstd(train, axis=0)
        self.std = np.where(np.isfinite(std) & (std > 0), std, 1.0)
        self.levels = [None] * train.shape[1]
        self.freqs = [None] * train.shape[1]
        for j in np.flatnonzero(context.categorical):
            col = train[:, j][np.isfinite(train[:, j])]
            self.levels[j], cnt = np.unique(col, return_counts=True)
            self.freqs[j] = cnt / cnt.sum()

    def _rng_for(self, idx):
        return np.random.default_rng([self.seed, int(idx)])

    def shap(self, idx):
        """Shapley values of row ``idx``: ``(values, base_value, prediction, exact)``."""
        ctx = self.context
        full_row = ctx.x[ctx.row(idx)]
        shap = _shap()

        sample = full_row[ctx.columns][None, :]
        f = lambda z: ctx.response(z, full_row)  # noqa: E731
        masker = shap.maskers.Independent(self.background, max_samples=len(self.background))
        m = sample.shape[1]
        exact = m <= EXACT_SHAP_MAX_FEATURES
        if exact:
            explanation = shap.explainers.Exact(f, masker)(sample, silent=True)
        else:
            seed = int(self._rng_for(idx).integers(2**31 - 1))
            explainer = shap.explainers.Permutation(f, masker, seed=seed)
            explanation = explainer(sample, max_evals=max(500, 10 * (2 * m + 1)), silent=True)
        values = np.asarray(explanation.values, dtype=float).reshape(-1)
        base = float(np.asarray(explanation.base_values).reshape(-1)[0])
        return values, base, float(f(sample)[0]), exact

    def lime(self, idx, centered=True):
        """Local surrogate around row ``idx``: ``(contributions, local_r2)``.

        Neighbours are drawn around the sample (numeric features with the training spread,
        categorical ones from the training frequencies), weighted by an exponential kernel of
        their standardised distance and fitted by a weighted ridge regression on standardised
        features. ``centered`` measures each contribution from the training mean (or, for a
        categorical feature, from the share of rows at the sample's level) instead of from zero.
        """
        ctx = self.context
        full_row = ctx.x[ctx.row(idx)]
        rng = self._rng_for(idx)
        x0 = full_row[ctx.columns]
        n, m = self.n_neighbours, len(x0)
        cat = ctx.categorical
        x0_filled = np.where(np.isfinite(x0), x0, self.mean)
        z = x0_filled + rng.standard_normal((n, m)) * self.std
        for j in np.flatnonzero(cat):
            if self.levels[j] is not None and len(self.levels[j]):
                z[:, j] = rng.choice(self.levels[j], size=n, p=self.freqs[j])
            else:
                z[:, j] = x0_filled[j]
        z[0] = x0_filled
        same = (z == x0_filled).astype(float)
        scaled = (z - self.mean) / self.std
        design = np.where(cat, same, scaled)
        gap = np.where(cat, 1.0 - same, (z - x0_filled) / self.std)
        dist2 = (gap ** 2).sum(axis=1)
        width = 0.75 * np.sqrt(m)
        weights = np.sqrt(np.exp(-dist2 / width ** 2))
        target = ctx.response(z, full_row)
        surrogate = Ridge(alpha=1.0).fit(design, target, sample_weight=weights)
        r2 = float(surrogate.score(design, target, sample_weight=weights))
        share = np.ones(m)
        for j in np.flatnonzero(cat):
            if self.levels[j] is not None:
                hit = self.levels[j] == x0_filled[j]
                share[j] = self.freqs[j][hit].sum()
        if centered:
            value = np.where(cat, 1.0 - share, (x0_filled - self.mean) / self.std)
        else:
            value = np.where(cat, 1.0, x0_filled / self.std)
        return surrogate.coef_ * value, r2


def prepare_local_explain(experiment, model, random_state=0):
    """Builds the ``LocalExplainer`` of a registered model (its seeded background and
    training statistics). Parameters: ``experiment``, ``model`` (name), ``random_state`` (0).
    """
    random_state = _seed(random_state)
    context = ExplainContext(experiment, model)
    explainer = LocalExplainer(context, np.random.default_rng(random_state))
    # One response on the background shows at once whether the model can be explained at all.
    context.response(explainer.background[:1])
    return explainer


# The workflow object ------------------------------------------------------------------------

class Reasonkit:
    """Post-hoc explanations of one registered model of an experiment, each drawn at once.

    Parameters: ``experiment`` (a prepared experiment), ``model`` (a registered model name) and
    ``random_state`` (None: the experiment's own, or 0; seeds every sampling). Stores ``pfi_rank`` (the model's features in
    ascending order of permutation importance) after ``fi``.
    """

    def __init__(self, experiment=None, model=None, random_state=None):
        self.experiment = experiment
        self.model = model
        if random_state is None:
            random_state = int(getattr(experiment, "random_state", 0) or 0)
        self.random_state = _seed(random_state)
        self.context = ExplainContext(experiment, model)
        self.pfi_rank = []
        self._local = None

    def _rng(self):
        return np.random.default_rng(self.random_state)

    @property
    def _response_label(self):
        if not self.context.classification:
            return "Prediction"
        # Which class: a probability of "no" and one of "yes" read the same otherwise.
        positive = self.context.positive_class
        return "Predicted probability" + (f" of {positive}" if positive is not None else "")

    def _local_explainer(self):
        if self._local is None:
            # The experiment's preparation (get_local_explain) serves while it belongs to the
            # same fitted estimator and features.
            prepared = getattr(self.experiment, "local_explainers", None) or {}
            found = prepared.get(self.model)
            usable = (found is not None and found.context.estimator is self.context.estimator
                      and found.context.feature_names == self.context.feature_names)
            self._local = found if usable else LocalExplainer(self.context, self._rng())
        return self._local

    # Global ----------------------------------------------------------------------------------

    @literal_texts
    def fi(self, figsize=DEFAULT_FIGSIZE, n_repeats=5):
        """Draws the permutation importance of every feature on the test rows (``n_repeats``
        seeded shuffles, default 5, at most the 64-bit integer range) as horizontal bars, and
        stores ``pfi_rank``. ``figsize`` defaults to (8, 6); the figure grows taller with the
        number of features, so that every bar keeps a readable label."""
        n_repeats = _count_setting(n_repeats, "n_repeats")
        ctx = self.context
        z = ctx.active(ctx.test_rows)
        if len(z) == 0:
            raise ValueError("The experiment has no test rows to measure importance on.")
        if z.shape[1] == 0:
            self.pfi_rank = []
            fig, ax = plt.subplots(figsize=figsize)
            ax.set_axis_off()
            ax.set_title("Permutation importance: the model has no features", fontsize=15)
            _show(fig)
            return
        if ctx.classification:
            if len(np.unique(ctx.y_test)) < 2:
                raise ValueError("Permutation importance by AUC needs both classes in the test rows.")
            scoring, what = (lambda est, X, y: roc_auc_score(y, est.predict(X))), "AUC decrease"
        else:
            scoring, what = (lambda est, X, y: -mean_squared_error(y, est.predict(X))), "MSE increase"
        result = permutation_importance(_ResponseModel(ctx), z, ctx.y_test, scoring=scoring,
                                        n_repeats=n_repeats,
                                        random_state=int(self._rng().integers(2**31 - 1)))
        order = np.argsort(result.importances_mean, kind="stable")
        self.pfi_rank = [ctx.feature_names[i] for i in order]
        fig, ax = plt.subplots(figsize=_bar_figsize(figsize, len(order)))
        pos = np.arange(len(order))
        ax.barh(pos, result.importances_mean[order], xerr=result.importances_std[order],
                color="#3498db")
        ax.set_yticks(pos, [ctx.labels[i] for i in order])
        ax.set_xlabel(what)
        ax.set_title(f"Permutation importance ({n_repeats} repeats)", fontsize=15)
        _show(fig)

    def _pair(self, feature0, feature1):
        j0 = self.context.position(feature0)
        if feature1 is None:
            return j0, None
        j1 = self.context.position(feature1)
        if j0 == j1:
            raise ValueError(f"Two different features are needed, got {feature0!r} twice.")
        return j0, j1

    @literal_texts
    def pdp(self, feature0, feature1=None, figsize=DEFAULT_FIGSIZE):
        """Draws the partial dependence of ``feature0`` (a line, or bars named by the level
        texts for a categorical feature), or with ``feature1`` the two-feature partial
        dependence as a heat map (a categorical side one band per level), over a seeded sample
        of at most 300 training rows. A grey line under the axis says what is left out: the
        rows beyond the sample, a numeric grid's ends (with more distinct values than its 30
        points, 15 for two features, it spans the 5th to the 95th percentile) and the levels no
        sampled row holds. ``figsize`` defaults to (8, 6)."""
        ctx = self.context
        j0, j1 = self._pair(feature0, feature1)
        z = ctx.active(_sample_rows(ctx.train_rows, PDP_ROWS, self._rng()))
        features = [j0] if j1 is None else [(j0, j1)]
        resolution = 30 if j1 is None else 15
        result = partial_dependence(
            _ResponseModel(ctx), z, features, categorical_features=ctx.categorical,
            grid_resolution=resolution, kind="average", method="brute")
        avg, grid = result["average"][0], result["grid_values"]
        parts = [self._sample_part(len(z))]
        for j, g in zip((j0, j1), grid):
            if ctx.categorical[j]:
                parts.append(self._absent_levels_part(j, g))
            elif len(np.unique(z[:, j][np.isfinite(z[:, j])])) > resolution:
                # Past the grid's resolution the library spans the central 90% of the values.
                parts.append(f"grid of {ctx.labels[j]} from the 5th to the 95th percentile")
        fig, ax = plt.subplots(figsize=figsize)
        if j1 is None:
            self._draw_effect(ax, j0, grid[0], avg)
            ax.set_ylabel(self._response_label)
            ax.set_title(f"Partial dependence of {ctx.labels[j0]}", fontsize=15)
        else:
            self._draw_surface(fig, ax, j0, j1, grid[0], grid[1], avg, "Partial dependence")
            ax.set_title(f"Partial dependence of {ctx.labels[j0]} and {ctx.labels[j1]}",
                         fontsize=15)
        left_out_note(ax, parts)
        _show(fig)

    @literal_texts
    def ale(self, feature0, feature1=None, figsize=DEFAULT_FIGSIZE):
        """Draws the accumulated local effects of ``feature0`` (a line, or bars named by the
        level texts for a categorical feature), or with ``feature1`` the interaction effect of
        the two features as a heat map over the training rows: a categorical side is one band
        per level in the data's order, the colour scale is symmetric about zero, and a map that
        is only rounding noise of the response is drawn as zero with the note "no interaction".
        The rows are a seeded sample of at most 2000 training rows, those missing a value of
        the features left out; a grey line under the axis says how many rows are left out and
        which levels no remaining row holds. ``figsize`` defaults to (8, 6)."""
        ctx = self.context
        j0, j1 = self._pair(feature0, feature1)
        z = ctx.active(_sample_rows(ctx.train_rows, ALE_ROWS, self._rng()))
        used = [j for j in (j0, j1) if j is not None]
        whole = np.isfinite(z[:, used]).all(axis=1)
        gone = int(np.sum(~whole))
        parts = [self._sample_part(len(z)),
                 f"{gone} without a value left out" if gone else ""]
        kept = z[whole]
        parts += [self._absent_levels_part(j, np.unique(kept[:, j]))
                  for j in used if ctx.categorical[j]]
        fig, ax = plt.subplots(figsize=figsize)
        if j1 is None:
            grid, effect, _ = ale_one(ctx.response, z, j0, categorical=bool(ctx.categorical[j0]))
            self._draw_effect(ax, j0, grid, effect)
            ax.set_ylabel("Accumulated local effect")
            ax.set_title(f"Accumulated local effects of {ctx.labels[j0]}", fontsize=15)
        else:
            g0, g1, effect = ale_two(ctx.response, z, j0, j1,
                                     categorical=(bool(ctx.categorical[j0]),
                                                  bool(ctx.categorical[j1])))
            spread = np.ptp(ctx.response(z)) if len(z) else 0.0
            self._draw_surface(fig, ax, j0, j1, g0, g1, effect, "Interaction effect",
                               noise_scale=float(spread))
            ax.set_title(f"Accumulated local effects of {ctx.labels[j0]} and {ctx.labels[j1]}",
                         fontsize=15)
        left_out_note(ax, parts)
        _show(fig)

    def _sample_part(self, drawn):
        """How the rows behind an effect were chosen, when they are not every training row."""
        total = len(self.context.train_rows)
        if drawn >= total:
            return ""
        return (f"{drawn} of {total} training rows, drawn at random "
                f"(random_state {self.random_state})")

    def _absent_levels_part(self, j, grid):
        """The levels of categorical feature ``j`` that no row behind an effect holds: the
        effect has no place for them."""
        ctx = self.context
        known = len(category_labels(self.experiment.data).get(int(ctx.columns[j]), ()))
        held = {float(g) for g in np.asarray(grid, float) if np.isfinite(g)}
        absent = [ctx.level_label(j, c) for c in range(known) if float(c) not in held]
        if not absent:
            return ""
        return (f"{len(absent)} of {known} levels of {ctx.labels[j]} without a row left out: "
                f"{few_values(absent)}")

    def _draw_effect(self, ax, j, grid, values):
        ctx = self.context
        if ctx.categorical[j]:
            pos = np.arange(len(grid))
            ax.bar(pos, values, color="#3498db")
            ax.set_xticks(pos, [ctx.level_label(j, g) for g in grid])
        else:
            ax.plot(grid, values, color="#3498db", linewidth=2)
        ax.set_xlabel(ctx.labels[j])

    def _draw_surface(self, fig, ax, j0, j1, g0, g1, values, what, noise_scale=None):
        """The map of ``values[a, b]`` at ``(g0[a], g1[b])``. A categorical side is one band per
        level, labelled with the level texts; a numeric side is continuous. With
        ``noise_scale`` (the spread of the response) the map is an effect map: its colour scale
        is symmetric about zero, and values all within noise of zero are drawn as zero with the
        note "no interaction"."""
        ctx = self.context
        values = np.asarray(values, float)
        edges, ticks = [], []
        for j, grid in ((j0, g0), (j1, g1)):
            grid = np.asarray(grid, float)
            if ctx.categorical[j]:
                pos = np.arange(len(grid), dtype=float)
                edges.append(np.arange(len(grid) + 1) - 0.5)
                ticks.append((pos, [ctx.level_label(j, g) for g in grid]))
            else:
                edges.append(_cell_edges(grid))
                ticks.append(None)
        colours = {"cmap": "viridis"}
        no_interaction = False
        if noise_scale is not None:
            finite = values[np.isfinite(values)]
            largest = float(np.abs(finite).max()) if finite.size else 0.0
            no_interaction = finite.size > 0 and largest <= NOISE_RATIO * abs(noise_scale)
            if no_interaction:
                values = np.where(np.isfinite(values), 0.0, values)
            limit = largest if largest > 0 and not no_interaction else 1.0
            colours = {"cmap": "RdBu_r", "vmin": -limit, "vmax": limit}
        mesh = ax.pcolormesh(edges[0], edges[1], values.T, shading="flat", **colours)
        fig.colorbar(mesh, ax=ax, label=what)
        ax.set_xlabel(ctx.labels[j0])
        ax.set_ylabel(ctx.labels[j1])
        for tick, axis in zip(ticks, (ax.xaxis, ax.yaxis)):
            if tick is not None:
                axis.set_ticks(*tick)
        if no_interaction:
            ax.text(0.5, 0.5, "no interaction", transform=ax.transAxes, ha="center",
                    va="center", fontsize=13)

    # Local -----------------------------------------------------------------------------------

    @literal_texts
    def _contribution_bars(self, values, title, xlabel, figsize, note=""):
        # Every feature's bar, the largest on top: the Shapley bars must all be there to add up
        # to the prediction, as the axis label says.
        ctx = self.context
        order = np.argsort(-np.abs(values), kind="stable")[::-1]
        fig, ax = plt.subplots(figsize=_bar_figsize(figsize, len(order)))
        pos = np.arange(len(order))
        ax.barh(pos, values[order], color=[POS_COLOR if v >= 0 else NEG_COLOR
                                           for v in values[order]])
        ax.set_yticks(pos, [ctx.labels[i] for i in order])
        ax.axvline(0, color="black", linewidth=0.8)
        ax.set_xlabel(xlabel)
        ax.set_title(title, fontsize=15)
        left_out_note(ax, [note])
        _show(fig)

    def local_shap(self, idx, figsize=DEFAULT_FIGSIZE):
        """Draws the Shapley values of row ``idx`` of the experiment's data (exact when the
        model has at most ten features, from sampled permutations otherwise, as the title says)
        as signed bars, one per feature, the largest on top, against the mean over a seeded
        background of at most 100 training rows (a grey line under the axis counts them when
        they are not all). ``figsize`` defaults to (8, 6); the figure grows taller with the
        number of features."""
        explainer = self._local_explainer()
        values, base, prediction, exact = explainer.shap(idx)
        how = "exact" if exact else "sampled permutations"
        drawn, total = len(explainer.background), len(self.context.train_rows)
        # The background is a seeded sample: its mean is not that of every training row.
        note = (f"Background: {drawn} of {total} training rows, drawn at random"
                if drawn < total else "")
        self._contribution_bars(
            values, f"SHAP values of sample {idx} ({how})",
            f"{self._response_label} {prediction:.4g} = background mean {base:.4g} + sum of bars",
            figsize, note)

    def lime(self, idx, centered=True, figsize=DEFAULT_FIGSIZE):
        """Draws a LIME-style local surrogate of row ``idx``: the contribution of every feature
        (the largest on top) in a kernel-weighted ridge fit on perturbed neighbours, measured
        from the training mean when ``centered`` (default True). ``figsize`` defaults to (8, 6);
        the figure grows taller with the number of features."""
        contributions, r2 = self._local_explainer().lime(idx, centered)
        how = "centered" if centered else "not centered"
        label = self._response_label  # the class text keeps its case
        self._contribution_bars(
            contributions, f"LIME of sample {idx} ({how})",
            f"Contribution to the {label[:1].lower() + label[1:]} (local fit R2 {r2:.3f})",
            figsize)
