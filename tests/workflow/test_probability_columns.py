"""Every probability-based score reads the positive class's own column of predict_proba, found by
the model's classes_: a classifier that keeps its classes as [1, 0] (or "yes" before "no") scores
as it would keeping them sorted, wherever the experiment, the kits and the comparisons score, and
each number is recounted here with scikit-learn on the right column. Models with sorted classes
are recounted on the last column, as they were read before."""
import math

import numpy as np
import pytest
from sklearn import metrics
from sklearn.inspection import permutation_importance
from sklearn.linear_model import LogisticRegression
from triage_experiments import label_frame, make_experiment

from vexo.diagnoser.resilience import RATIOS, Resilience
from vexo.diagnoser.scorecheck import Performance, PerformanceComp
from vexo.diagnoser.sturdycheck import Robustness
from vexo.diagnoser.trustcheck import Reliability
from vexo.workflow.experiment.interpret import Interpretation
from vexo.workflow.reasonkit import Reasonkit
from vexo.workflow.triagekit import Triagekit


class OrderedDuck:
    """A classifier without scikit-learn's base class that keeps its classes in the order it is
    given, the greater one positive: a logistic score of a least-squares fit on the first
    feature, its probabilities one column per class in that order."""

    def __init__(self, classes):
        self.classes = classes

    def fit(self, x, y):
        self.classes_ = np.array(self.classes)
        self.positive_, self.negative_ = max(self.classes), min(self.classes)
        hit = (np.asarray(y) == self.positive_).astype(float)
        self.w = np.linalg.lstsq(self._design(x), hit, rcond=None)[0]
        return self

    @staticmethod
    def _design(x):
        x = np.asarray(x, dtype=float)
        return np.c_[x[:, :1], np.ones(len(x))]

    def _score(self, x):
        return 1 / (1 + np.exp(-4 * (self._design(x) @ self.w - 0.5)))

    def predict_proba(self, x):
        p = self._score(x)
        return np.column_stack([p if c == self.positive_ else 1 - p for c in self.classes_])

    def predict(self, x):
        return np.where(self._score(x) > 0.5, self.positive_, self.negative_)


class MarkedDuck(OrderedDuck):
    """The same, marked a classifier for the diagnosers called without an experiment's front."""

    _estimator_type = "classifier"


def by_class(estimator, proba, positive=1):
    """The column of the positive class, found by hand in classes_."""
    return proba[:, list(estimator.classes_).index(positive)]


def last_column(estimator, proba, positive=None):
    """The column the scores read before: the last."""
    return proba[:, -1]


# name -> (unfitted model, how its positive-class column is recounted)
MODELS = {
    "classes [1, 0]": (lambda: OrderedDuck([1, 0]), by_class),
    "classes [0, 1]": (lambda: OrderedDuck([0, 1]), last_column),
    "scikit-learn": (lambda: LogisticRegression(), last_column),
}
METRICS = ["ACC", "AUC", "Recall", "Precision", "F1"]


@pytest.fixture(scope="module")
def exp():
    """"no"/"yes" labels, which the experiment keeps as the codes 0 and 1; every model trained
    and registered under its name."""
    return make_experiment(label_frame(n=300),
                           {name: make() for name, (make, _) in MODELS.items()}, "Classification")


class Case:
    """One registered model with its data and its positive-class probabilities by hand."""

    def __init__(self, exp, name):
        self.exp, self.name, d = exp, name, exp.data
        self.estimator = exp.registered_pipeline[name].estimator
        self.column = MODELS[name][1]
        self.train_x, self.train_y, self.test_x, self.test_y = (d.train_x, d.train_y, d.test_x,
                                                                d.test_y)

    def p(self, x):
        return self.column(self.estimator, np.asarray(self.estimator.predict_proba(x)))

    def scores(self, x, y):
        """ACC, AUC, Recall, Precision, F1 with class 1 ("yes") positive."""
        labels = self.estimator.predict(x)
        return [metrics.accuracy_score(y, labels), metrics.roc_auc_score(y, self.p(x)),
                metrics.recall_score(y, labels), metrics.precision_score(y, labels),
                metrics.f1_score(y, labels)]


def auc_or_nan(y, p):
    return metrics.roc_auc_score(y, p) if len(np.unique(y)) == 2 else math.nan


def worst_rows(y, p, ratio):
    """The ceil(ratio * n) rows of largest |y - p|, ties in row order."""
    k = max(1, math.ceil(ratio * len(y) - 1e-9))
    return np.argsort(-np.abs(y - p), kind="stable")[:k]


# Each view gives (what it reports, the recount by hand); exact ones are compared as they are,
# the others (a rank formula of the AUC) to 1e-12.

def leaderboard(c):
    board = c.exp.get_leaderboard("AUC").set_index("Model Name")
    scores = c.exp.custom_model_dict[c.name]["pipeline"].scores
    got = [scores[part][m] for part in ("train", "test") for m in METRICS]
    got += [board.loc[c.name, "Train AUC"], board.loc[c.name, "Test AUC"]]
    want = c.scores(c.train_x, c.train_y) + c.scores(c.test_x, c.test_y)
    return got, want + [want[1], want[6]]


def accuracy_tab(c):
    kit = Triagekit(experiment=c.exp, model=c.name)
    kit.accuracy()
    train, test, _ = kit.accuracy_obj.scoring
    return train[1:] + test[1:], c.scores(c.train_x, c.train_y) + c.scores(c.test_x, c.test_y)


def accuracy_comparison(c):
    res = c.exp.get_accuracy([c.name]).res
    train, test = c.scores(c.train_x, c.train_y), c.scores(c.test_x, c.test_y)
    return res[["ACC", "AUC"]].to_numpy().ravel().tolist(), train[:2] + test[:2]


def accuracy_curves(c):
    kit = Triagekit(experiment=c.exp, model=c.name)
    kit.accuracy()
    record = kit.accuracy_obj.diagnose_plot()
    fpr, tpr, _ = metrics.roc_curve(c.test_y, c.p(c.test_x))
    precision, recall, _ = metrics.precision_recall_curve(c.test_y, c.p(c.test_x))
    got = [record[k].tolist() for k in ("fpr", "tpr", "precision", "recall")]
    return got, [a.tolist() for a in (fpr, tpr, precision, recall)]


def residuals(c):
    kit = Triagekit(experiment=c.exp, model=c.name)
    kit.residual(use_test=False)
    p = c.p(c.train_x)
    return ([kit.residual_obj["pred"].tolist(), kit.residual_obj["residual"].tolist()],
            [p.tolist(), ((c.train_y == 1) - p).tolist()])


def explanation(c, shown):
    kit = Reasonkit(experiment=c.exp, model=c.name)
    kit.pdp("A")
    kit.fi(n_repeats=3)
    label = shown[0].axes[0].get_ylabel()
    ax = shown[1].axes[0]
    got = [(t.get_text(), bar.get_width()) for t, bar in zip(ax.get_yticklabels(), ax.patches)]
    seed = int(np.random.default_rng(c.exp.random_state).integers(2**31 - 1))
    found = permutation_importance(
        c.estimator, c.test_x, c.test_y, n_repeats=3, random_state=seed,
        scoring=lambda est, x, y: metrics.roc_auc_score(y, c.p(x)))
    order = np.argsort(found.importances_mean, kind="stable")
    want = [(["A", "B", "C"][j], found.importances_mean[j]) for j in order]
    return [label] + got, ["Predicted probability of yes"] + want


def robustness(c):
    rob = c.exp.get_robust([c.name])
    clean = rob.diagnose_perf()["data"].query("`Noise Level` == 0")["AUC"].tolist()
    worst = rob.diagnose_perf_worst(0.3)["data"].query("`Noise Level` == 0")["AUC"].tolist()
    p, y = c.p(c.test_x), c.test_y
    rows = worst_rows(y, p, 0.3)
    return clean + worst, [metrics.roc_auc_score(y, p), auc_or_nan(y[rows], p[rows])]


def reliability(c):
    rel = c.exp.get_reliability([c.name], alpha=0.2)
    p, y = c.p(c.test_x), c.test_y
    score = np.where(y == 1, 1 - p, p)
    cal, ev = score[rel.cal_idx], score[rel.eval_idx]
    # The ceil((n + 1)(1 - alpha))-th smallest calibration score.
    q = np.sort(cal)[math.ceil((len(cal) + 1) * 0.8 - 1e-9) - 1]
    pe = p[rel.eval_idx]
    sizes = (1 - pe <= q).astype(float) + (pe <= q).astype(float)
    name = c.name
    got = [rel.scores_cal[name].tolist(), rel.proba[name].tolist(), rel.width[name].tolist(),
           rel.covered[name].tolist()]
    return got, [cal.tolist(), pe.tolist(), sizes.tolist(), (ev <= q).tolist()]


def resilience(c):
    data = c.exp.get_resilience([c.name]).diagnose_perf()["data"]
    p, y = c.p(c.test_x), c.test_y
    want = []
    for ratio in RATIOS:
        rows = worst_rows(y, p, ratio)
        want.append(auc_or_nan(y[rows], p[rows]))
    return data["AUC"].tolist(), want


def interpretation(c):
    fi = c.exp.interpret_fi(c.name)
    rng = np.random.default_rng(c.exp.random_state)
    base = metrics.roc_auc_score(c.test_y, c.p(c.test_x))
    drops = []
    for j in range(c.test_x.shape[1]):
        one = []
        for _ in range(5):
            shuffled = c.test_x.copy()
            shuffled[:, j] = rng.permutation(shuffled[:, j])
            one.append(base - metrics.roc_auc_score(c.test_y, c.p(shuffled)))
        drops.append(np.mean(one))
    order = np.argsort(drops, kind="stable")
    return ([fi["feature_names"], fi["importance"].tolist()],
            [[["A", "B", "C"][j] for j in order], [drops[j] for j in order]])


def local_interpretation(c):
    # The title every local view of a sample carries.
    view = Interpretation(c.exp.registered_pipeline[c.name], c.exp.data)
    idx = int(c.exp.data.te_idx[0])
    p = c.p(c.exp.data.x[idx:idx + 1])[0]
    actual = ["no", "yes"][int(c.exp.data.y[idx])]
    return [view._title(idx)], [f"Sample {idx}: P(yes) = {p:.3f}, actual {actual}"]


EXACT = {"leaderboard": leaderboard, "accuracy tab": accuracy_tab,
         "accuracy comparison": accuracy_comparison, "accuracy curves": accuracy_curves,
         "residuals": residuals, "reliability": reliability, "interpretation": interpretation,
         "local interpretation": local_interpretation}
CLOSE = {"robustness": robustness, "resilience": resilience}


@pytest.mark.parametrize("name", MODELS)
@pytest.mark.parametrize("view", [*EXACT, *CLOSE, "explanation"])
def test_every_score_reads_the_positive_class_column(exp, name, view, shown):
    case = Case(exp, name)
    if view == "explanation":
        got, want = explanation(case, shown)
        assert got[0] == want[0]
        assert [t for t, _ in got[1:]] == [t for t, _ in want[1:]]
        assert [w for _, w in got[1:]] == pytest.approx([w for _, w in want[1:]], rel=1e-12)
    elif view in EXACT:
        got, want = EXACT[view](case)
        assert got == want
    else:
        got, want = CLOSE[view](case)
        assert got == pytest.approx(want, rel=1e-12, nan_ok=True)


def test_the_leaderboard_and_the_accuracy_tab_agree_on_a_reversed_classifier(exp):
    # The mend's point: AUC was 1 - AUC on the leaderboard, and Recall / Precision / F1 of the
    # accuracy tab were those of the class 0.
    case = Case(exp, "classes [1, 0]")
    kit = Triagekit(experiment=exp, model=case.name)
    kit.accuracy()
    scores = exp.custom_model_dict[case.name]["pipeline"].scores["test"]
    assert kit.accuracy_obj.scoring[1][1:] == [scores[m] for m in METRICS]
    assert scores["AUC"] > 0.7


class WithoutClasses(OrderedDuck):
    """The classifier giving [P(0), P(1)] without telling its classes (no classes_)."""

    def fit(self, x, y):
        super().fit(x, y)
        del self.classes_
        return self

    def predict_proba(self, x):
        p = self._score(x)
        return np.column_stack([1 - p, p])


def test_a_classifier_without_classes_is_read_on_its_last_column():
    # Its residuals failed for want of classes_; the scores keep the last column.
    exp = make_experiment(label_frame(n=200), {"bare": WithoutClasses([0, 1])}, "Classification")
    d, est = exp.data, exp.registered_pipeline["bare"].estimator
    p = est.predict_proba(d.test_x)[:, -1]
    kit = Triagekit(experiment=exp, model="bare")
    kit.residual(use_test=True)
    np.testing.assert_array_equal(kit.residual_obj["pred"], p)
    np.testing.assert_array_equal(kit.residual_obj["residual"], (d.test_y == 1) - p)
    assert exp.get_leaderboard("AUC")["Test AUC"].tolist() == [metrics.roc_auc_score(d.test_y, p)]


# ------------------------------------------------------------ the diagnosers called directly

def text_data(seed=3, n=120):
    """Features and "no"/"yes" texts, the class "yes" likelier as the first feature grows."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 2))
    y = np.where(x[:, 0] + rng.normal(0, 0.8, n) > 0.3, "yes", "no")
    return x[:80], y[:80], x[80:], y[80:]


@pytest.fixture(scope="module")
def text_models():
    """The same classifier keeping its text classes as ["yes", "no"] and sorted."""
    x_train, y_train, _, _ = text_data()
    return {"reversed": MarkedDuck(["yes", "no"]).fit(x_train, y_train),
            "sorted": MarkedDuck(["no", "yes"]).fit(x_train, y_train)}


def yes_proba(model, x):
    return by_class(model, model.predict_proba(x), "yes")


@pytest.mark.parametrize("model", ["reversed", "sorted"])
@pytest.mark.parametrize("diagnoser", ["Performance", "PerformanceComp", "Robustness",
                                       "Reliability", "Resilience"])
def test_text_classes_in_any_order_score_the_greater_class(text_models, model, diagnoser):
    x_train, y_train, x_test, y_test = text_data()
    est = text_models[model]
    p, y = yes_proba(est, x_test), (y_test == "yes").astype(float)
    auc = metrics.roc_auc_score(y, p)
    if diagnoser == "Performance":
        perf = Performance(est)
        perf.fit(x_train, y_train, x_test, y_test)
        labels = est.predict(x_test)
        want = [metrics.accuracy_score(y_test, labels), auc,
                *(f(y_test, labels, pos_label="yes") for f in (metrics.recall_score,
                                                                metrics.precision_score,
                                                                metrics.f1_score))]
        assert perf.get_scoring()[1][1:] == want
        np.testing.assert_array_equal(perf.pred_prob, p)
    elif diagnoser == "PerformanceComp":
        comp = PerformanceComp({model: est})
        comp.fit(x_train, y_train, x_test, y_test)
        assert comp.res["AUC"].tolist() == [metrics.roc_auc_score(
            y_train == "yes", yes_proba(est, x_train)), auc]
    elif diagnoser == "Robustness":
        rob = Robustness({model: est}, x_test, y_test, x_train, n_levels=2, n_repeats=2)
        clean = rob.diagnose_perf()["data"].query("`Noise Level` == 0")["AUC"]
        assert clean.tolist() == pytest.approx([auc], rel=1e-12)
    elif diagnoser == "Reliability":
        rel = Reliability({model: est}, x_test, y_test, x_train, y_train)
        score = np.where(y == 1, 1 - p, p)
        np.testing.assert_array_equal(rel.scores_cal[model], score[rel.cal_idx])
        np.testing.assert_array_equal(rel.proba[model], p[rel.eval_idx])
    else:
        res = Resilience({model: est}, x_test, y_test)
        rows = worst_rows(y, p, 0.5)
        at_half = res.diagnose_perf()["data"].query("`Worst Sample Ratio` == 0.5")["AUC"]
        assert at_half.tolist() == pytest.approx([auc_or_nan(y[rows], p[rows])], rel=1e-12)


# comparison -> each model's numbers, by model name
COMPARISONS = {
    "robustness": lambda models, x, y, xt, yt: Robustness(
        models, x, y, xt, n_levels=2, n_repeats=2).diagnose_perf()["data"].groupby(
        "Model Name")["AUC"].apply(list).to_dict(),
    "reliability": lambda models, x, y, xt, yt: {
        name: s.tolist() for name, s in Reliability(models, x, y, xt, yt).scores_eval.items()},
    "resilience": lambda models, x, y, xt, yt: Resilience(models, x, y).diagnose_perf()[
        "data"].groupby("Model Name")["AUC"].apply(list).to_dict(),
}


@pytest.mark.parametrize("comparison", COMPARISONS.values(), ids=COMPARISONS.keys())
def test_models_keeping_their_classes_in_other_orders_compare_alike(text_models, comparison):
    # The positive class is the first model's greater class, read in each model's own column.
    x_train, y_train, x_test, y_test = text_data()
    values = comparison(text_models, x_test, y_test, x_train, y_train)
    assert values["reversed"] == values["sorted"]


def test_a_model_without_the_compared_positive_class_is_refused_by_name(text_models):
    x_train, y_train, x_test, y_test = text_data()
    coded = MarkedDuck([0, 1]).fit(x_train, (y_train == "yes").astype(int))
    with pytest.raises(ValueError, match=r"^the model 'coded' has no class 'yes', the positive "
                                         r"class the comparison scores \(the greater of the "
                                         r"classes of 'sorted'\); its classes are \[0, 1\]"):
        Resilience({"sorted": text_models["sorted"], "coded": coded}, x_test, y_test)


def test_a_multiclass_performance_keeps_the_greatest_class_probability_whatever_its_column():
    x = np.random.default_rng(0).uniform(size=(30, 1))

    class ThreeClasses(MarkedDuck):
        def predict_proba(self, x):
            p = self._score(x)
            # Class 2 first, then 0 and 1 sharing the rest.
            return np.column_stack([p, (1 - p) / 2, (1 - p) / 2])

    est = ThreeClasses([2, 0, 1]).fit(x, (x[:, 0] > 0.5).astype(int) * 2)
    perf = Performance(est)
    y = np.where(x[:, 0] > 0.5, 2, 0)
    perf.fit(x, y, x, y)
    np.testing.assert_array_equal(perf.pred_prob, est.predict_proba(x)[:, 0])
