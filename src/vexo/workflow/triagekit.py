"""Diagnose workflow of one registered model: accuracy, residuals, weak spots, overfit regions, reliability, robustness and resilience, computed and drawn in the current output area."""
import html
import numbers

import matplotlib.pyplot as plt
import numpy as np
from IPython.display import HTML, display

from vexo.data.base import few_values
from vexo.diagnoser.biasgap import OverFit, OverfitGraph
from vexo.diagnoser.frailscan import DuziDide, DuzidideGraph
from vexo.diagnoser.modelset import (category_labels, check_alpha, check_share, class_proba,
                                     draw_note, left_out_note, plural, positive_class)
from vexo.diagnoser.resilience import Resilience, ResilienceGraph, say_psi_features_shown
from vexo.diagnoser.scorecheck import AccuracyGraph, Performance
from vexo.diagnoser.sturdycheck import Robustness, RobustnessGraph, every_feature
from vexo.diagnoser.trustcheck import Reliability, ReliabilityGraph
from vexo.drawing import literal_texts
from vexo.workflow.experiment.families import task_of
from vexo.workflow.level_views import (LevelRanks, class_text, feature_levels, level_means,
                                       level_rules, model_level_gaps, name_region_levels,
                                       present_values, rank_levels, region_levels)

# The texts that stand for "no second feature" and "every feature" in the panel's choosers.
NO_FEATURE = "None"
ALL_FEATURES = "All Features"

# Below this many rows the boosted-tree slicer is fitted on one thread.
_THREADED_BOOSTER_ROWS = 20_000

# The attribute each computing call leaves behind, and the call that makes it.
_RESULTS = {
    "accuracy_obj": "accuracy",
    "residual_obj": "residual",
    "duzidide_obj": "duzidide",
    "overfit_obj": "overfitting",
    "reliability_obj": "reliability",
    "robustness_obj": "robustness",
    "resilience_obj": "resilience",
}


def _is_classifier(estimator):
    """Whether the model is a classifier, told as the experiment tells the models it keeps:
    by scikit-learn's tags, else (an object without them) by its `_estimator_type`, else by its
    having `predict_proba` or `classes_`. scikit-learn's own test fails on an object without
    tags."""
    return task_of(estimator)[0] == "Classification"


def _notice(text):
    """Shows a short message the way the diagnosers show an empty finding."""
    display(HTML("<p class='notification info'>" + html.escape(str(text)) + "</p>"))


def _mark_included_bounds(table, included, names, fidx, searched):
    """The region table as a panel shows it, and the note shown under it.

    A region includes its upper bound when the bound is the largest value of its feature among
    the rows searched (`searched`: "training" or "test"; for a second feature, among those
    within the region's first-feature bounds); under a ")" header that bound would read as
    excluded. `included` holds, per row of `table`, one flag per slicing feature (the slicer's
    or detector's own decision, the one its counts were made with); each flagged bound is
    printed as the table prints it with "]" after it, and the note says what the mark means.
    The table itself is not changed; without a flagged bound it is shown as it is, without a
    note. A feature whose bounds the table replaced by its levels has no bound to mark.
    """
    if isinstance(table, str):
        return table, None
    shown, at, by_levels = None, 0, set()
    columns = list(table.columns)
    for k, pos in enumerate(fidx):
        name = str(names[pos])
        if columns[at:at + 2] != ["[" + name, name + ")"]:
            at += 1  # a level column
            by_levels.add(k)
            continue
        at += 2
        rows = [i for i, flags in enumerate(included) if flags[k]]
        if not rows:
            continue
        # The numbers as the table prints its column, so only the mark tells them apart.
        texts = [t.strip() for t in
                 table.iloc[:, [at - 1]].to_string(header=False, index=False).split("\n")]
        for i in rows:
            texts[i] += "]"
        shown = table.copy() if shown is None else shown
        shown.isetitem(at - 1, texts)
    if shown is None:
        return table, None
    which = "its feature" if len(fidx) > 1 else html.escape(str(names[fidx[0]]))
    within = (f" (of {html.escape(str(names[fidx[1]]))}, among those within the region's "
              f"{html.escape(str(names[fidx[0]]))} {'levels' if 0 in by_levels else 'bounds'})"
              if len(fidx) > 1 else "")
    note = (f"<p class='vx-table-note'>An upper bound followed by \"]\" is included: it is the "
            f"largest value of {which} among the {searched} rows searched{within}, and the "
            "region holds the rows at it. Every other upper bound is excluded "
            "(lb &le; value &lt; ub).</p>")
    return shown, note


class Triagekit:
    """Diagnoses one registered model of an experiment.

    Each computing call (``accuracy``, ``residual``, ``duzidide``, ``overfitting``,
    ``reliability``, ``robustness``, ``resilience``) keeps its result on the object as
    ``<kind>_obj``; the drawing calls of the same kind show that result in the current output area.
    A computing call drops the result of its kind before it starts, so a failed run never leaves
    an older result to be drawn as if it were current.

    Parameters
    ----------
    experiment : Experiment
        A prepared experiment holding the model.
    model : str
        The name the model is registered under in ``experiment.registered_pipeline``.
    """

    def __init__(self, *, experiment=None, model=None):
        if experiment is None:
            raise ValueError("Triagekit needs an experiment: pass experiment=<a prepared "
                             "Experiment> holding the registered model")
        pipelines = getattr(experiment, "registered_pipeline", None)
        if pipelines is None:
            raise TypeError(f"experiment must be an Experiment with registered_pipeline, "
                            f"got {type(experiment).__name__}")
        if not isinstance(model, str) or model not in pipelines:
            names = ", ".join(repr(k) for k in pipelines) or "none"
            raise ValueError(f"model must name a registered model of the experiment "
                             f"(registered: {names}), got {model!r}")
        self.experiment = experiment
        self.model = model
        pipeline = pipelines[model]
        self.estimator = pipeline.estimator
        self.target_name = str(pipeline.target_name)
        data = experiment.data
        # Every column of x (nfeature_names lists the numeric ones only).
        self.feature_names = [str(name) for name in
                              (getattr(data, "feature_names", None) or data.nfeature_names)]
        self.categorical_index = {int(i) for i in (getattr(data, "cfeature_index_list", None) or [])}
        self.inactive_features = set(getattr(data, "inactive_feature", None) or [])
        x = np.asarray(data.x, dtype=float)
        y = np.ravel(np.asarray(data.y))
        tr_idx = np.asarray(pipeline.tr_idx)
        te_idx = np.asarray(pipeline.te_idx)
        self.train_x, self.train_y = x[tr_idx], y[tr_idx]
        self.test_x, self.test_y = x[te_idx], y[te_idx]

    # --- shared -----------------------------------------------------------------------------

    def _result(self, attr):
        try:
            return getattr(self, attr)
        except AttributeError:
            raise RuntimeError(f"No {_RESULTS[attr]} result to draw yet: run "
                               f"{_RESULTS[attr]}() first") from None

    def _start(self, attr):
        self.__dict__.pop(attr, None)

    def _split(self, use_test):
        return (self.test_x, self.test_y) if use_test else (self.train_x, self.train_y)

    def _feature(self, name, what="feature"):
        if name not in self.feature_names:
            raise ValueError(f"{what} {name!r} is not a feature of the data "
                             f"(features: {', '.join(self.feature_names)})")
        return name

    def _level(self, idx, value):
        """The label of a categorical code: the data set's category label when it has one."""
        label = getattr(self.experiment.data, "value_label", None)
        return str(label(idx, value)) if callable(label) else f"{value:g}"

    def _record(self, key, value):
        return {"key": key, "model": self.model, "input": None, "value": value}

    def _no_feature(self, name):
        """True for the values that stand for no feature: None, the empty text, and the text
        "None" unless a feature carries that name."""
        if name is None or (isinstance(name, str) and name == ""):
            return True
        return isinstance(name, str) and name == NO_FEATURE and NO_FEATURE not in self.feature_names

    def _second_feature(self, first, second):
        """The second slicing feature, or None for a one-feature analysis.

        None and the text "None" mean no second feature, except that the text names a real
        feature called "None"; a second feature equal to the first is one feature.
        """
        if self._no_feature(second):
            return None
        self._feature(second, "second feature")
        return None if second == first else second

    def _level_texts(self, name):
        """The level texts of a categorical feature (code i is entry i), or None."""
        return feature_levels(self.experiment.data, name)

    def _regions(self, maker, feature1, feature2, method, threshold, support, n_bins,
                 use_test=None):
        """A region finder (``maker``: DuziDide, or OverFit when ``use_test`` is None) run on one
        or two features, with the chart state and the summary the graphs draw kept as
        ``record``.

        A categorical slicing feature is searched and drawn by level: its levels ranked among
        those of the rows whose values are binned (the scored rows for weak spots, the test rows
        for overfit regions), at least one bin per level, the chart state's "levels" (column
        position -> level texts of the values drawn, then the levels those rows lack, named with
        the reason they have nothing drawn) and a region table that lists the levels each region
        covers in place of its numeric bounds. The rows of a level that the binned rows lack
        lie in no region (the detectors confine a level column to the binned rows' levels). On
        one feature the chart draws each level at its own rows' value, not at that of a region
        that joins it with others. The overfit search keeps its nearest training rows those of
        the codes: only the grouping of rows follows the ranks.
        """
        first = self._feature(feature1, "first feature")
        second = self._second_feature(first, feature2)
        slicing = [self.feature_names.index(f) for f in (first, second) if f is not None]
        categorical = {j: self._level_texts(self.feature_names[j]) for j in slicing
                       if j in self.categorical_index}
        categorical = {j: levels for j, levels in categorical.items() if levels}
        weak = use_test is not None
        train_x, test_x, estimator = self.train_x, self.test_x, self.estimator
        # The rows whose values are binned: the scored ones for weak spots, the test rows for
        # overfit regions.
        binned_test = bool(use_test) or not weak
        reference = self.test_x if binned_test else self.train_x
        texts, chart_levels, changed = {}, {}, {}
        if categorical:
            lacking = "(no test rows)" if binned_test else "(no training rows)"
            train_x, test_x, changed, texts, chart_levels = rank_levels(
                self.train_x, self.test_x, categorical, reference, lacking)
            reference = test_x if binned_test else train_x
            if changed:
                estimator = LevelRanks(self.estimator, changed)
        # A categorical feature needs a bin per level; any other n_bins reaches the finder as
        # given, so it is checked there (int() would have cut 2.5 to 2 without a word).
        levels = max((len(present_values(reference[:, j])) for j in categorical), default=0)
        whole = isinstance(n_bins, numbers.Integral) and not isinstance(n_bins, bool)
        bins = levels if categorical and whole and n_bins < levels else n_bins
        found = maker(estimator, feature_names=self.feature_names,
                      threshold_ratio=threshold, method=method, n_bins=bins,
                      min_support=support)
        if weak:
            found.fit(train_x, self.train_y, test_x, self.test_y, use_test=bool(use_test))
            if method == "xgb" and len(train_x) < _THREADED_BOOSTER_ROWS:
                # Boosting a few hundred or thousand rows is slower on every core than on one:
                # the threads only wait for each other, and far more so on a busy machine.
                found.diag.tree_estimator.set_params(n_jobs=1)
        else:
            found.fit(train_x, self.train_y, test_x, self.test_y)
        if categorical and getattr(found, "diag", None) is not None:
            # A bin per level wherever the histogram search bins a level column, and (overfit)
            # the nearest training rows searched on the codes.
            found.diag._level_columns = sorted(categorical)
            if not weak:
                found.diag._neighbour_rows = (self.train_x, self.test_x)
        state = found.diagnose_plot(feature_name0=first, feature_name1=second)
        table = found.output
        if categorical and not weak:
            self._name_untrained(chart_levels, train_x, test_x)
        if categorical and len(state["fidx"]) == 1:
            state["rule_list"] = self._own_level_rules(found.diag, state, weak)
        if categorical:
            state["levels"] = chart_levels
            if not isinstance(table, str):
                stats = found.diag.weak_region_stats if weak else found.diag.detected_region_stats
                covered = region_levels(stats, state["fidx"], reference, texts)
                table = name_region_levels(table, covered, self.feature_names, state["fidx"],
                                           texts)
        summary = {"params": {"feature0": first, "feature1": second}}
        if not weak:
            summary["type"] = "Overfit"
        summary.update(score_name=found.diag.score_name, threshold=found.diag.threshold,
                       data=table)
        if weak:
            summary["use_test"] = bool(use_test)
        found.record = {"chart": {"value": state}, "summary": {"value": summary}}
        # What the panel's table shows: the table with its included upper bounds marked.
        included = getattr(found.diag, "_included_upper_bounds", [])
        found.record["shown"] = _mark_included_bounds(
            table, included, self.feature_names, state["fidx"],
            "test" if binned_test else "training")
        return found

    def _show_regions(self, attr, draw, empty=None):
        """Shows the cut-off and the region table kept by ``attr`` through the graph's
        ``draw``, each included upper bound marked and the mark explained under the table; an
        empty finding is given to ``draw`` as ``empty`` when that is not None."""
        found = self._result(attr)
        summary = found.record["summary"]
        value = summary["value"]
        shown, note = found.record["shown"]
        if type(value["data"]) is str and empty is not None:
            shown = empty
        draw({**summary, "value": {**value, "data": shown}})
        if note is not None:
            display(HTML(note))

    @staticmethod
    def _name_untrained(chart_levels, train_x, test_x):
        """In an overfit chart over level ranks, names each level that has test rows but no
        training rows ("(no training rows)" under its text): it has no gap of its own."""
        for j, texts in chart_levels.items():
            tested = present_values(test_x[:, j])
            untrained = np.setdiff1d(tested, present_values(train_x[:, j]))
            for r in untrained.astype(int):
                texts[r] = f"{texts[r]}\n(no training rows)"

    def _own_level_rules(self, detector, state, weak):
        """The rules a one-feature chart over level ranks draws: one per level the binned rows
        hold, at that level's own value (weak spots: the mean score of its scored rows; overfit
        regions: the mean test score of its test rows minus the mean training score of its
        training rows, none without either). A search's slice may join levels; drawn at the
        slice's value, each would show a number its own rows do not give."""
        j = int(state["fidx"][0])
        if weak:
            ranks = np.asarray(state["x"], dtype=float)[:, j]
            held = present_values(ranks)
            values, counts = level_means(ranks, state["scores"], held)
            return level_rules(values, counts)
        # The chart's ranks are those of the levels the test rows hold, in code order.
        held = present_values(self.test_x[:, j])
        gaps, counts = model_level_gaps(self.estimator, detector.scoring,
                                        (self.train_x, self.train_y), (self.test_x, self.test_y),
                                        j, held)
        return level_rules(gaps, counts)

    def _draw_regions(self, attr, plot, figsize):
        """Draws the region chart kept by ``attr``; a finding with nothing to draw says so here,
        and only here: the table area beside it shows the cut-off alone."""
        drawn = plot(self._result(attr).record["chart"], figsize=figsize)
        if isinstance(drawn, str):
            _notice(drawn)

    # --- accuracy ---------------------------------------------------------------------------

    def accuracy(self):
        """Computes the train, test and gap scores of the model; keeps them as ``accuracy_obj``."""
        self._start("accuracy_obj")
        perf = Performance(self.estimator)
        perf.fit(self.train_x, self.train_y, self.test_x, self.test_y)
        perf.get_metric()
        perf.get_scoring()
        self.accuracy_obj = perf

    def accuracy_result(self):
        """Shows the score table of the last ``accuracy`` run."""
        self._result("accuracy_obj").show_scoring()

    def accuracy_plot(self, figsize=(18, 6)):
        """Draws the confusion matrix, ROC and recall-precision curves of a binary classifier;
        the matrix names the classes as the data set does ("no", "yes").

        Parameters
        ----------
        figsize : tuple, default (18, 6)
        """
        perf = self._result("accuracy_obj")
        if not _is_classifier(self.estimator):
            raise ValueError(f"accuracy_plot draws a classifier's confusion matrix and curves, but "
                             f"{self.model!r} is a regressor: accuracy_result() shows its scores "
                             "and residual_plot() its residuals")
        record = perf.diagnose_plot()
        record["labels"] = [self._class_text(c) for c in record["labels"]]
        AccuracyGraph.plot_accuracy(self._record("accuracy", record), figsize=figsize)

    def _class_text(self, code):
        return class_text(self.experiment.data, code)

    # --- residuals --------------------------------------------------------------------------

    def residual(self, use_test=False):
        """Computes the residuals (target minus prediction) on one data set.

        For a classifier the prediction is the probability of the positive class (the greater
        of its two classes, read in its own column by the model's ``classes_``) and the target
        is 1 for that class, else 0.

        Parameters
        ----------
        use_test : bool, default False
            True for the test set, False for the training set.
        """
        self._start("residual_obj")
        x, y = self._split(bool(use_test))
        classifier = _is_classifier(self.estimator)
        if classifier:
            positive = positive_class(self.estimator, np.r_[self.train_y, self.test_y])
            pred = class_proba(self.estimator, self.estimator.predict_proba(x), positive)
            truth = (y == positive).astype(float)
        else:
            pred = np.ravel(self.estimator.predict(x)).astype(float)
            truth = y.astype(float)
        self.residual_obj = {"x": x, "y": truth, "pred": pred, "residual": truth - pred,
                             "use_test": bool(use_test),
                             "classes": y if classifier else None}

    @literal_texts
    def residual_plot(self, feature, figsize=(8, 6)):
        """Draws the residuals of the last ``residual`` run against one quantity.

        Parameters
        ----------
        feature : str
            The target name followed by "_predict" (the predictions), the target name (the true
            values) or a feature name. A categorical feature, and a classifier's target, get one
            box plot per category under its text;
            the others a scatter with the trend of the mean residual (LOWESS without
            robustness iterations). A grey line under the axis counts the samples without a
            value and names the levels without a row in the set, which the view leaves out.
        figsize : tuple, default (8, 6)
        """
        from statsmodels.nonparametric.smoothers_lowess import lowess

        res = self._result("residual_obj")
        residual = res["residual"]
        if feature == self.target_name + "_predict":
            values, categorical = res["pred"], False
        elif feature == self.target_name and res.get("classes") is not None:
            # A classifier's target is its classes: one box per class under its text, not the
            # 0/1 indicator of the positive class drawn as numbers.
            values, categorical = res["classes"], True
        elif feature == self.target_name:
            values, categorical = res["y"], False
        else:
            self._feature(feature, "x-axis")
            idx = self.feature_names.index(feature)
            values, categorical = res["x"][:, idx], idx in self.categorical_index
        keep = (np.isfinite(values) if values.dtype.kind in "biufc"
                else np.ones(len(values), dtype=bool))
        # What the view leaves out is said under it: rows without a value, levels without a row.
        left_out = ([f"{int(np.sum(~keep))} of {plural(len(keep), 'sample')} without a value "
                     "left out"] if not keep.all() else [])
        values, residual = values[keep], residual[keep]
        fig, ax = plt.subplots(figsize=figsize)
        if categorical:
            levels = np.unique(values)
            ax.boxplot([residual[values == v] for v in levels])
            label = ((lambda v: self._class_text(v)) if feature == self.target_name
                     else (lambda v: self._level(idx, v)))
            ax.set_xticks(np.arange(1, len(levels) + 1), [label(v) for v in levels])
            if feature != self.target_name:
                known = category_labels(self.experiment.data).get(idx, ())
                absent = [str(t) for c, t in enumerate(known) if not np.any(values == c)]
                if absent:
                    left_out.append(f"{len(absent)} of {len(known)} levels of {feature} without "
                                    f"a row left out: {few_values(absent)}")
        else:
            ax.scatter(values, residual, s=8, alpha=0.5)
            if len(np.unique(values)) > 1:
                # The local mean of the residuals: robustness iterations would follow the
                # majority of two-valued residuals (a classifier's) and show a bias that is
                # not there.
                trend = lowess(residual, values, frac=0.6, it=0, return_sorted=True)
                ax.plot(trend[:, 0], trend[:, 1], color="red", linewidth=2, label="LOWESS")
                ax.legend(loc="upper right")
        ax.axhline(0.0, color="black", linestyle="--", linewidth=1)
        ax.set_xlabel(feature, fontsize=12)
        ax.set_ylabel("Residual", fontsize=12)
        ax.set_title(f"Residuals ({'Test' if res['use_test'] else 'Training'} Set)",
                     fontsize=15)
        left_out_note(ax, left_out)
        fig.tight_layout()
        plt.show()

    # --- weak spots -------------------------------------------------------------------------

    def duzidide(self, feature1, feature2, method, threshold, support, n_bins, use_test):
        """Finds the weak regions of the model on one or two features.

        A categorical feature is searched level by level. The region table lists the levels
        each region joins; the chart of one categorical feature draws each level at the mean
        score of its own scored rows, not at that of a region that joins it with others.

        Parameters
        ----------
        feature1 : str
            The first slicing feature.
        feature2 : str or None
            The second slicing feature; None, the text "None" or ``feature1`` itself for one.
        method : str
            "histogram", "tree" or "xgb".
        threshold : float
            The threshold ratio of the mean score.
        support : int
            The minimum number of samples of a region.
        n_bins : int
            The number of bins.
        use_test : bool
            True to score the test set, False the training set.
        """
        self._start("duzidide_obj")
        if method not in ("histogram", "tree", "xgb"):
            raise ValueError(f"method must be 'histogram', 'tree' or 'xgb', got {method!r}")
        self.duzidide_obj = self._regions(DuziDide, feature1, feature2, method, threshold,
                                          support, n_bins, use_test=bool(use_test))

    def duzidide_plot(self, figsize=(8, 8)):
        """Draws the weak-region chart of the last ``duzidide`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 8)
        """
        self._draw_regions("duzidide_obj", DuzidideGraph.plot_duzidide, figsize)

    def duzidide_result(self):
        """Shows the cut-off and the weak-region table of the last ``duzidide`` run (an empty
        finding is said by ``duzidide_plot``), each upper bound that a region includes marked
        "]" and the mark explained under the table."""
        self._show_regions("duzidide_obj", DuzidideGraph.plot_result)

    # --- overfit regions --------------------------------------------------------------------

    def overfitting(self, feature1, feature2, method, threshold, support, n_bins):
        """Finds the overfit regions of the model on one or two features.

        A categorical feature is searched level by level. The region table lists the levels
        each region joins, with the gap of all their rows together; the chart of one
        categorical feature draws each level at the gap of its own rows (mean test minus mean
        training score), so a level in a region may stand below the cut-off while the region
        passes it. A level without test rows has no gap, and its training rows count in no
        region.

        Parameters
        ----------
        feature1 : str
            The first slicing feature.
        feature2 : str or None
            The second slicing feature; None, the text "None" or ``feature1`` itself for one.
        method : str
            "histogram" or "tree".
        threshold : float
            The threshold ratio of the mean gap.
        support : int
            The minimum number of samples of a region.
        n_bins : int
            The number of bins.
        """
        self._start("overfit_obj")
        if method not in ("histogram", "tree"):
            raise ValueError(f"method must be 'histogram' or 'tree', got {method!r}")
        self.overfit_obj = self._regions(OverFit, feature1, feature2, method, threshold, support,
                                         n_bins)

    def overfitting_plot(self, figsize=(8, 8)):
        """Draws the overfit chart of the last ``overfitting`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 8)
        """
        self._draw_regions("overfit_obj", OverfitGraph.plot_overfit, figsize)

    def overfitting_result(self):
        """Shows the cut-off and the overfit region table of the last ``overfitting`` run (an
        empty finding is said by ``overfitting_plot``), each upper bound that a region includes
        marked "]" and the mark explained under the table."""
        # The graph would say an empty finding again: here the cut-off line stands alone.
        self._show_regions("overfit_obj", OverfitGraph.plot_result, empty=HTML(""))

    # --- reliability ------------------------------------------------------------------------

    def reliability(self, alpha=0.1):
        """Split-conformal reliability of the model on the test set; kept as ``reliability_obj``.

        Parameters
        ----------
        alpha : float, default 0.1
            The miscoverage level, strictly between 0 and 1 (1 minus the expected coverage).
        """
        self._start("reliability_obj")
        try:
            check_alpha(alpha)
        except ValueError as refused:
            # A number out of range is a coverage the user chose: say which one cannot be had.
            if isinstance(alpha, (int, float, np.integer, np.floating)) and abs(alpha) < 1e300:
                raise ValueError(f"{refused}: a coverage of {1 - float(alpha):g} cannot be "
                                 "calibrated") from None
            raise
        self.reliability_obj = Reliability(
            {self.model: self.estimator}, self.test_x, self.test_y, self.train_x, self.train_y,
            alpha=alpha, feature_names=self.feature_names,
            categorical_index=sorted(self.categorical_index),
            category_labels=category_labels(self.experiment.data))

    def reliability_result(self, threshold_ratio=1.1):
        """Shows the coverage, width and unreliable-share table of the last ``reliability`` run.

        Parameters
        ----------
        threshold_ratio : float, default 1.1
            A sample is unreliable when its width exceeds this ratio times the median width.
        """
        display(self._result("reliability_obj").diagnose_result(threshold_ratio))

    @literal_texts
    def reliability_psi(self, threshold_ratio=1.1, figsize=(8, 6)):
        """Draws the PSI of each feature between the reliable and the unreliable test samples.

        Parameters
        ----------
        threshold_ratio : float, default 1.1
            A sample is unreliable when its width exceeds this ratio times the median width.
        figsize : tuple, default (8, 6)
        """
        value = self._result("reliability_obj").diagnose_psi(threshold_ratio)
        bad, rows, ratio = value["unreliable"][self.model], value["rows"], value["threshold_ratio"]
        if bad == 0 or bad == rows:
            # The PSI compares the reliable with the unreliable samples: one group is empty.
            _notice(f"Every test sample is {'reliable' if bad == 0 else 'unreliable'} at the "
                    f"bandwidth threshold {ratio:g} (no width is "
                    f"{'above' if bad == 0 else 'within'} {ratio:g} times the median): nothing "
                    "to compare.")
            return
        data = value["data"].iloc[:10]
        say_psi_features_shown(len(data), len(value["data"]))
        fig, ax = plt.subplots(figsize=figsize)
        ax.barh(np.arange(len(data)), data["PSI"].to_numpy(float))
        ax.set_yticks(np.arange(len(data)), [str(f) for f in data["Feature"]])
        ax.invert_yaxis()
        ax.set_xlabel("PSI", fontsize=12)
        ax.set_title(f"PSI: Reliable vs Unreliable Samples (ratio {value['threshold_ratio']:g})",
                     fontsize=13)
        fig.tight_layout()
        plt.show()

    @literal_texts
    def reliability_marginal(self, feature_name, bins=10, threshold_ratio=1.1, figsize=(8, 8)):
        """Draws the average width and the unreliable share within the bins of one feature.

        Parameters
        ----------
        feature_name : str
            The feature whose bins are drawn; a categorical one is drawn one bar per level.
        bins : int, default 10
            The number of equal-width bins of a numeric feature, from 1 to 100.
        threshold_ratio : float, default 1.1
            A sample is unreliable when its width exceeds this ratio times the median width.
        figsize : tuple, default (8, 8)
        """
        value = self._result("reliability_obj").diagnose_marginal(feature_name, bins,
                                                                  threshold_ratio)
        table = value["data"]
        data = table[table["Count"] > 0]
        if data.empty:
            _notice(f"No test sample has a value of {feature_name}: nothing to draw.")
            return
        if value["categorical"]:
            # One bar per level, labelled with its text: codes are no positions on a scale. A
            # level without evaluation rows keeps its place, without a bar, and says why.
            centre = data["Bin"].to_numpy(float)
            width = np.full(len(data), 0.8)
        else:
            centre = ((data["Lower"] + data["Upper"]) / 2).to_numpy(float)
            span = (data["Upper"] - data["Lower"]).to_numpy(float)
            width = np.where(span > 0, span * 0.9, 1.0)
        share = data["Unreliable Share"].to_numpy(float)
        fig, (top, bottom) = plt.subplots(2, 1, figsize=figsize, sharex=True)
        top.bar(centre, data["Average Width"].to_numpy(float), width=width)
        top.set_ylabel("Average " + value["kind"], fontsize=12)
        top.set_title(f"Reliability over {feature_name}", fontsize=15)
        bottom.bar(centre, share, width=width, color="C3")
        bottom.set_ylabel("Unreliable Share", fontsize=12)
        bottom.set_xlabel(feature_name, fontsize=12)
        if not share.any():
            bottom.set_ylim(0, 1)
            draw_note(bottom, f"No test sample is unreliable at the bandwidth threshold "
                              f"{value['threshold_ratio']:g}")
        if value["categorical"]:
            unmeasured = value.get("unmeasured", {})
            levels = table.drop_duplicates("Bin")
            bottom.set_xticks(levels["Bin"].to_numpy(float),
                              [self._with_reason(t, unmeasured) for t in levels["Level"]])
            bottom.set_xlim(-0.5, levels["Bin"].max() + 0.5)
        if value["missing"]:
            bottom.annotate(f"{plural(value['missing'], 'sample')} without a value left out",
                            (0.0, -0.25), xycoords="axes fraction", fontsize=9,
                            color="dimgrey", annotation_clip=False)
        fig.tight_layout()
        plt.show()

    def reliability_perf(self, bins=10, figsize=(8, 6)):
        """Draws the reliability diagram of a classifier's test probabilities.

        Parameters
        ----------
        bins : int, default 10
            The number of equal-width probability bins.
        figsize : tuple, default (8, 6)
        """
        rel = self._result("reliability_obj")
        ReliabilityGraph.plot_perf(self._record("reliability", rel.diagnose_perf(bins)),
                                   figsize=figsize)

    @literal_texts
    def reliability_calibration(self, figsize=(8, 6)):
        """Draws a classifier's reliability diagram before and after isotonic calibration, with
        the Brier score of each.

        Parameters
        ----------
        figsize : tuple, default (8, 6)
        """
        value = self._result("reliability_obj").diagnose_calibration()
        brier = value["brier"].set_index("Target")["Brier Score"]
        fig, ax = plt.subplots(figsize=figsize)
        ax.plot([0, 1], [0, 1], linestyle="--", color="grey", label="Ideal")
        for target, part in value["data"].groupby("Target", sort=False):
            ax.plot(part["Mean Predicted Probability"], part["Observed Frequency"], marker="o",
                    label=f"{target.capitalize()} (Brier {brier[target]:.4f})")
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        ax.set_xlabel("Mean Predicted Probability", fontsize=12)
        ax.set_ylabel("Observed Frequency", fontsize=12)
        ax.set_title("Calibration", fontsize=15)
        ax.legend()
        fig.tight_layout()
        plt.show()

    # --- robustness -------------------------------------------------------------------------

    def robustness(self, feature=ALL_FEATURES, step=0.01):
        """Performance under Gaussian noise on the test set; kept as ``robustness_obj``.

        Parameters
        ----------
        feature : str or list, default "All Features"
            "All Features" (or an empty list) for every active numeric feature, a list of
            feature names, or one name as text.
        step : float, default 0.01
            The noise step, in training standard deviations.
        """
        self._start("robustness_obj")
        if feature is None:
            raise TypeError('feature must be "All Features", a feature name or a list of feature '
                            "names, got None")
        if every_feature(feature) or (isinstance(feature, str) and feature == ""):
            features = [f for i, f in enumerate(self.feature_names)
                        if i not in self.categorical_index and f not in self.inactive_features]
        elif isinstance(feature, str):
            features = [self._feature(feature)]
        else:
            features = [self._feature(f) for f in feature]
        self.robustness_obj = Robustness(
            {self.model: self.estimator}, self.test_x, self.test_y, self.train_x,
            feature_names=self.feature_names, perturb_features=features, alpha_step=step,
            categorical_index=sorted(self.categorical_index))

    def robustness_perf(self, figsize=(8, 6)):
        """Draws the test metric against the noise level of the last ``robustness`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 6)
        """
        rob = self._result("robustness_obj")
        RobustnessGraph.plot_perf(self._record("robustness", rob.diagnose_perf()),
                                  figsize=figsize)

    def robustness_perf_worst(self, alpha=0.2, figsize=(8, 6)):
        """Draws the metric on the worst share of the perturbed test samples.

        Parameters
        ----------
        alpha : float, default 0.2
            The worst-sample ratio, in (0, 1].
        figsize : tuple, default (8, 6)
        """
        rob = self._result("robustness_obj")
        check_share("alpha", alpha)  # by this method's name: the payload names its worst_ratio
        RobustnessGraph.plot_perf_worst(self._record("robustness", rob.diagnose_perf_worst(alpha)),
                                        figsize=figsize)

    # --- resilience -------------------------------------------------------------------------

    def resilience(self, sample_feature=NO_FEATURE):
        """Performance on the worst-scored test samples; kept as ``resilience_obj``.

        Parameters
        ----------
        sample_feature : str or None, default "None"
            An immutable feature within whose bins the worst samples are taken; None or the text
            "None" for none.
        """
        self._start("resilience_obj")
        immutable = None if self._no_feature(sample_feature) else self._feature(sample_feature)
        self.resilience_obj = Resilience(
            {self.model: self.estimator}, self.test_x, self.test_y, sample_feature=immutable,
            feature_names=self.feature_names, categorical_index=sorted(self.categorical_index),
            category_labels=category_labels(self.experiment.data))

    def resilience_perf(self, figsize=(8, 6)):
        """Draws the metric against the worst-sample ratio of the last ``resilience`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 6)
        """
        res = self._result("resilience_obj")
        ResilienceGraph.plot_perf(self._record("resilience", res.diagnose_perf()), figsize=figsize)

    def _shift(self, show_feature, alpha):
        res = self._result("resilience_obj")
        self._feature(show_feature, "plot feature")
        value = res.diagnose_distribution(show_feature, alpha)
        data = value["data"]
        every = data.loc[data["Sample"] == "All", show_feature].to_numpy(float)
        worst = data.loc[data["Sample"] == "Worst", show_feature].to_numpy(float)
        left_out = self._without_value_note(every, worst)
        every, worst = every[np.isfinite(every)], worst[np.isfinite(worst)]
        return every, worst, value.get("levels"), value.get("unmeasured", {}), \
            value["psi"][self.model], f"{100 * float(alpha):g}%", left_out

    @staticmethod
    def _without_value_note(every, worst):
        """The line a shift view puts under its axis when samples without a value of its
        feature have no place in it ("" when every sample has one)."""
        gone, gone_worst = int(np.sum(~np.isfinite(every))), int(np.sum(~np.isfinite(worst)))
        if gone == 0:
            return ""
        return (f"{gone} of {plural(len(every), 'sample')} without a value left out "
                f"({gone_worst} of the {len(worst)} worst)")

    @staticmethod
    def _with_reason(level, reasons):
        """A level's tick text, with the reason it has no bar under it when it has none."""
        level = str(level)
        return f"{level}\n({reasons[level]})" if level in reasons else level

    @staticmethod
    def _share_bars(ax, every, worst, levels, pct, unmeasured=None):
        """The share of each level (code -> text) in all samples and in the worst, side by
        side, with the level texts under them; a level of `unmeasured` (text -> reason) keeps
        its place without bars and says why under its text."""
        unmeasured = unmeasured or {}
        codes = np.array(sorted(levels))
        pos = np.arange(len(codes), dtype=float)
        drawn = np.array([str(levels[c]) not in unmeasured for c in codes], dtype=bool)
        for values, label, shift in ((every, "All Samples", -0.2), (worst, f"Worst {pct}", 0.2)):
            counts = np.array([np.count_nonzero(values == c) for c in codes], dtype=float)
            ax.bar(pos[drawn] + shift, counts[drawn] / max(1, len(values)), width=0.4,
                   label=label)
        ax.set_xticks(pos, [Triagekit._with_reason(levels[c], unmeasured) for c in codes])
        ax.set_xlim(-0.5, len(codes) - 0.5)
        ax.set_ylabel("Share of Samples", fontsize=12)

    def _shift_figure(self, show_feature, alpha, figsize, kind, draw_numeric):
        every, worst, levels, unmeasured, psi, pct, left_out = self._shift(show_feature, alpha)
        if every.size == 0:
            _notice(f"No test sample has a value of {show_feature}: nothing to draw.")
            return
        fig, ax = plt.subplots(figsize=figsize)
        if levels is None and len(np.unique(every)) < 2:
            # One value only: no density or bins to draw, its share is all there is.
            levels = {float(every[0]): f"{every[0]:g}"}
        if levels is not None:
            self._share_bars(ax, every, worst, levels, pct, unmeasured)
        else:
            draw_numeric(ax, every, worst, pct)
            ax.set_ylabel("Density", fontsize=12)
        ax.set_xlabel(show_feature, fontsize=12)
        ax.set_title(f"{kind} Shift of {show_feature} (PSI {psi:.4f})", fontsize=13)
        if left_out:
            # Said as the reliability view says it; the PSI in the title still counts them.
            ax.annotate(left_out, (0.0, -0.15), xycoords="axes fraction", fontsize=9,
                        color="dimgrey", annotation_clip=False)
        ax.legend()
        fig.tight_layout()
        plt.show()

    @literal_texts
    def resilience_density_shift(self, show_feature, alpha=0.2, figsize=(8, 6)):
        """Draws the density of a feature in all test samples and in the worst share; a grey
        line under the axis counts the samples without a value it leaves out.

        Parameters
        ----------
        show_feature : str
            The feature drawn.
        alpha : float, default 0.2
            The worst-sample ratio, in (0, 1].
        figsize : tuple, default (8, 6)
        """
        from scipy.stats import gaussian_kde

        def draw(ax, every, worst, pct):
            grid = np.linspace(every.min(), every.max(), 200)
            for values, label in ((every, "All Samples"), (worst, f"Worst {pct}")):
                if len(np.unique(values)) < 2:
                    # A kernel density needs spread: a sample of one value is marked where it is.
                    for v in np.unique(values):
                        ax.axvline(v, color="C1", linestyle="--", label=f"{label} (all at {v:g})")
                else:
                    ax.plot(grid, gaussian_kde(values)(grid), label=label)

        self._shift_figure(show_feature, alpha, figsize, "Density", draw)

    @literal_texts
    def resilience_histogram_shift(self, show_feature, alpha=0.2, figsize=(8, 6)):
        """Draws the histograms of a feature in all test samples and in the worst share; a
        grey line under the axis counts the samples without a value it leaves out.

        Parameters
        ----------
        show_feature : str
            The feature drawn.
        alpha : float, default 0.2
            The worst-sample ratio, in (0, 1].
        figsize : tuple, default (8, 6)
        """
        def draw(ax, every, worst, pct):
            edges = np.histogram_bin_edges(every, bins=20)
            ax.hist(every, bins=edges, density=True, alpha=0.5, label="All Samples")
            ax.hist(worst, bins=edges, density=True, alpha=0.5, label=f"Worst {pct}")

        self._shift_figure(show_feature, alpha, figsize, "Histogram", draw)

    def resilience_psi(self, show_feature=None, alpha=0.2, figsize=(8, 6)):
        """Draws the PSI of each feature between all test samples and the worst share.

        Parameters
        ----------
        show_feature : str or None, default None
            Taken for the tab's call; the PSI of every feature is drawn.
        alpha : float, default 0.2
            The worst-sample ratio, in (0, 1].
        figsize : tuple, default (8, 6)
        """
        res = self._result("resilience_obj")
        ResilienceGraph.plot_psi(self._record("resilience", res.diagnose_psi(alpha)),
                                 figsize=figsize)
