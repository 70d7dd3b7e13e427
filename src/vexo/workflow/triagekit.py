"""Diagnose workflow of one registered model: accuracy, residuals, weak spots, overfit regions, reliability, robustness and resilience, computed and drawn in the current output area."""
import html

import matplotlib.pyplot as plt
import numpy as np
from IPython.display import HTML, display
from sklearn.base import is_classifier

from vexo.diagnoser.biasgap import OverFit, OverfitGraph
from vexo.diagnoser.frailscan import DuziDide, DuzidideGraph
from vexo.diagnoser.scorecheck import Performance

# The texts that stand for "no second feature" and "every feature" in the panel's choosers.
NO_FEATURE = "None"
ALL_FEATURES = "All Features"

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


def _notice(text):
    """Shows a short message the way the diagnosers show an empty finding."""
    display(HTML("<p class='notification info'>" + html.escape(str(text)) + "</p>"))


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
        self.feature_names = [str(name) for name in data.nfeature_names]
        self.categorical_index = {int(i) for i in (getattr(data, "cfeature_index_list", None) or [])}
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

    def _second_feature(self, first, second):
        """The second slicing feature, or None for a one-feature analysis.

        None and the text "None" mean no second feature, except that the text names a real
        feature called "None"; a second feature equal to the first is one feature.
        """
        if second is None:
            return None
        if second == NO_FEATURE and NO_FEATURE not in self.feature_names:
            return None
        self._feature(second, "second feature")
        return None if second == first else second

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
        """Draws the confusion matrix, ROC and recall-precision curves of a binary classifier.

        Parameters
        ----------
        figsize : tuple, default (18, 6)
        """
        self._result("accuracy_obj").plot_all(figsize=figsize)

    # --- residuals --------------------------------------------------------------------------

    def residual(self, use_test=False):
        """Computes the residuals (target minus prediction) on one data set.

        For a classifier the prediction is the probability of the positive (last) class and the
        target is 1 for that class, else 0.

        Parameters
        ----------
        use_test : bool, default False
            True for the test set, False for the training set.
        """
        self._start("residual_obj")
        x, y = self._split(bool(use_test))
        if is_classifier(self.estimator):
            pred = np.asarray(self.estimator.predict_proba(x))[:, -1]
            truth = (y == self.estimator.classes_[-1]).astype(float)
        else:
            pred = np.ravel(self.estimator.predict(x)).astype(float)
            truth = y.astype(float)
        self.residual_obj = {"x": x, "y": truth, "pred": pred, "residual": truth - pred,
                             "use_test": bool(use_test)}

    def residual_plot(self, feature, figsize=(8, 6)):
        """Draws the residuals of the last ``residual`` run against one quantity.

        Parameters
        ----------
        feature : str
            The target name followed by "_predict" (the predictions), the target name (the true
            values) or a feature name. A categorical feature gets one box plot per category;
            the others a scatter with a LOWESS trend.
        figsize : tuple, default (8, 6)
        """
        from statsmodels.nonparametric.smoothers_lowess import lowess

        res = self._result("residual_obj")
        residual = res["residual"]
        if feature == self.target_name + "_predict":
            values, categorical = res["pred"], False
        elif feature == self.target_name:
            values, categorical = res["y"], False
        else:
            self._feature(feature, "x-axis")
            idx = self.feature_names.index(feature)
            values, categorical = res["x"][:, idx], idx in self.categorical_index
        keep = np.isfinite(values)
        values, residual = values[keep], residual[keep]
        fig, ax = plt.subplots(figsize=figsize)
        if categorical:
            levels = np.unique(values)
            ax.boxplot([residual[values == v] for v in levels])
            ax.set_xticks(np.arange(1, len(levels) + 1), [f"{v:g}" for v in levels])
        else:
            ax.scatter(values, residual, s=8, alpha=0.5)
            if len(np.unique(values)) > 1:
                trend = lowess(residual, values, frac=0.6, return_sorted=True)
                ax.plot(trend[:, 0], trend[:, 1], color="red", linewidth=2, label="LOWESS")
                ax.legend(loc="upper right")
        ax.axhline(0.0, color="black", linestyle="--", linewidth=1)
        ax.set_xlabel(feature, fontsize=12)
        ax.set_ylabel("Residual", fontsize=12)
        ax.set_title(f"Residuals ({'Test' if res['use_test'] else 'Training'} Set)",
                     fontsize=15)
        fig.tight_layout()
        plt.show()

    # --- weak spots -------------------------------------------------------------------------

    def duzidide(self, feature1, feature2, method, threshold, support, n_bins, use_test):
        """Finds the weak regions of the model on one or two features.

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
        first = self._feature(feature1, "first feature")
        second = self._second_feature(first, feature2)
        dd = DuziDide(self.estimator, feature_names=self.feature_names,
                      threshold_ratio=threshold, method=method, n_bins=n_bins,
                      min_support=support)
        dd.fit(self.train_x, self.train_y, self.test_x, self.test_y, use_test=bool(use_test))
        state = dd.diagnose_plot(feature_name0=first, feature_name1=second)
        dd.record = {
            "chart": {"value": state},
            "summary": {"value": {"params": {"feature0": first, "feature1": second},
                                  "score_name": dd.diag.score_name,
                                  "threshold": dd.diag.threshold, "data": dd.output}},
        }
        self.duzidide_obj = dd

    def duzidide_plot(self, figsize=(8, 8)):
        """Draws the weak-region chart of the last ``duzidide`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 8)
        """
        drawn = DuzidideGraph.plot_duzidide(self._result("duzidide_obj").record["chart"],
                                            figsize=figsize)
        if isinstance(drawn, str):
            _notice(drawn)

    def duzidide_result(self):
        """Shows the cut-off and the weak-region table of the last ``duzidide`` run."""
        summary = self._result("duzidide_obj").record["summary"]
        DuzidideGraph.plot_result(summary)
        if isinstance(summary["value"]["data"], str):
            _notice(summary["value"]["data"])

    # --- overfit regions --------------------------------------------------------------------

    def overfitting(self, feature1, feature2, method, threshold, support, n_bins):
        """Finds the overfit regions of the model on one or two features.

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
        first = self._feature(feature1, "first feature")
        second = self._second_feature(first, feature2)
        of = OverFit(self.estimator, feature_names=self.feature_names,
                     threshold_ratio=threshold, method=method, n_bins=n_bins,
                     min_support=support)
        of.fit(self.train_x, self.train_y, self.test_x, self.test_y)
        state = of.diagnose_plot(feature_name0=first, feature_name1=second)
        of.record = {
            "chart": {"value": state},
            "summary": {"value": {"params": {"feature0": first, "feature1": second},
                                  "type": "Overfit", "score_name": of.diag.score_name,
                                  "threshold": of.diag.threshold, "data": of.output}},
        }
        self.overfit_obj = of

    def overfitting_plot(self, figsize=(8, 8)):
        """Draws the overfit chart of the last ``overfitting`` run.

        Parameters
        ----------
        figsize : tuple, default (8, 8)
        """
        drawn = OverfitGraph.plot_overfit(self._result("overfit_obj").record["chart"],
                                          figsize=figsize)
        if isinstance(drawn, str):
            _notice(drawn)

    def overfitting_result(self):
        """Shows the cut-off and the overfit region table of the last ``overfitting`` run."""
        OverfitGraph.plot_result(self._result("overfit_obj").record["summary"])
