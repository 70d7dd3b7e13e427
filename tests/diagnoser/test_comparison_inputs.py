"""The robustness, reliability and resilience comparisons refuse odd settings, models and
predictions by name, in a sentence, before anything is computed."""
import numpy as np
import pandas as pd
import pytest
from comparison_fakes import Predicts, fitted
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser.resilience import Resilience
from vexo.diagnoser.sturdycheck import Robustness
from vexo.diagnoser.trustcheck import Reliability, conformal_quantile

HUGE = 10**30  # beyond 64 bits


@pytest.fixture(scope="module")
def regression():
    return fitted("Regression", n=300)


@pytest.fixture(scope="module")
def built(regression):
    models, xt, yt, x, y = regression
    return {"reliability": Reliability(models, x, y, xt, yt),
            "robustness": Robustness(models, x, y, xt, n_levels=3, n_repeats=2),
            "resilience": Resilience(models, x, y)}


def make(kind, regression, **kwargs):
    models, xt, yt, x, y = regression
    if kind == "reliability":
        return Reliability(models, x, y, xt, yt, **kwargs)
    if kind == "robustness":
        return Robustness(models, x, y, xt, **kwargs)
    return Resilience(models, x, y, **kwargs)


@pytest.mark.parametrize("kind, kwargs, error, message", [
    ("reliability", {"alpha": None}, TypeError, r"alpha must be a number strictly between 0 and "
                                                r"1 \(the miscoverage level.*got None"),
    ("reliability", {"alpha": float("nan")}, ValueError, "alpha must be .* got nan"),
    ("reliability", {"alpha": "0.1"}, TypeError, "alpha must be .* got '0.1'"),
    ("reliability", {"alpha": HUGE}, ValueError, "alpha must be .* got 1000000"),
    ("reliability", {"n_neighbors": 2.5}, ValueError, "n_neighbors must be a whole number"),
    ("reliability", {"n_reference": HUGE}, ValueError, "n_reference must be .*64-bit range"),
    ("robustness", {"alpha_step": None}, TypeError, "alpha_step must be a finite, non-negative"),
    ("robustness", {"n_levels": HUGE}, ValueError, "n_levels must be .*64-bit range"),
    ("robustness", {"n_repeats": 0}, ValueError, "n_repeats must be a whole number of at least 1"),
    ("resilience", {"n_bins": HUGE}, ValueError, "n_bins must be a whole number from 1 to 1000"),
    ("resilience", {"n_bins": None}, TypeError, "n_bins must be .* got None"),
])
def test_constructor_settings_are_refused_by_name(regression, kind, kwargs, error, message):
    with pytest.raises(error, match=message):
        make(kind, regression, **kwargs)


@pytest.mark.parametrize("kind, call, error, message", [
    ("reliability", lambda r: r.diagnose_psi(float("nan")), ValueError,
     r"threshold_ratio must be a finite number above 0 \(the bandwidth threshold.*got nan"),
    ("reliability", lambda r: r.diagnose_result(-1), ValueError, "threshold_ratio .* got -1"),
    ("reliability", lambda r: r.diagnose_marginal("X0", threshold_ratio=0), ValueError,
     "threshold_ratio .* got 0"),
    ("reliability", lambda r: r.diagnose_psi(None), TypeError, "threshold_ratio .* got None"),
    ("reliability", lambda r: r.diagnose_marginal("X0", bins=HUGE), ValueError,
     "bins must be a whole number from 1 to 100, got 1000000"),
    ("robustness", lambda r: r.diagnose_perf_worst(float("nan")), ValueError,
     r"worst_ratio must be a number in \(0, 1\]"),
    ("robustness", lambda r: r.diagnose_perf_worst(None), TypeError, "worst_ratio .* got None"),
    ("resilience", lambda r: r.diagnose_psi(float("nan")), ValueError, r"alpha must be .*\(0, 1\]"),
    ("resilience", lambda r: r.diagnose_distribution("X0", -0.2), ValueError, "alpha .* got -0.2"),
])
def test_request_settings_are_refused_by_name(built, kind, call, error, message):
    with pytest.raises(error, match=message):
        call(built[kind])


def test_classifier_diagram_bins_beyond_64_bits_are_refused_by_name():
    models, xt, yt, x, y = fitted("Classification", n=300)
    rel = Reliability(models, x, y, xt, yt)
    for call in (lambda: rel.diagnose_perf(2**64), lambda: rel.diagnose_calibration(-(2**70))):
        with pytest.raises(ValueError, match="bins must be a whole number from 1 to 100"):
            call()


@pytest.mark.parametrize("answer, message", [
    (lambda x: x[:, 0] + 1j, "predict of the model 'odd' gave complex numbers"),
    (lambda x: np.array(["a"] * len(x)), "predict of the model 'odd' gave values of type <U1"),
    (lambda x: np.where(np.arange(len(x)) < 2, np.nan, x[:, 0]),
     "gave NaN or an infinite value for 2 rows of"),
    (lambda x: x[:-1, 0], r"one value per row: \d+ rows gave an array of shape"),
    (lambda x: x[:, :2], r"one value per row: .*shape \(\d+, 2\)"),
])
@pytest.mark.parametrize("kind", ["reliability", "robustness", "resilience"])
def test_predictions_that_are_not_one_finite_number_per_row_are_refused(regression, kind,
                                                                         answer, message):
    models, xt, yt, x, y = regression
    with pytest.raises(ValueError, match=message):
        make(kind, ({"lr": models["lr"], "odd": Predicts(answer)}, xt, yt, x, y))


@pytest.mark.parametrize("models, error, message", [
    (lambda m: list(m.values()), TypeError,
     r"models must be a dict of model name to fitted estimator, got a list of 2 items: name "
     r"each model in a dict"),
    (lambda m: m["lr"], TypeError, "got a single LinearRegression"),
    (lambda m: ("lr", "tree"), TypeError, "got a tuple of 2 items"),
    (lambda m: {"lr": "glm"}, TypeError,
     "the model 'lr' is a str, not a fitted estimator with predict"),
    (lambda m: {}, ValueError, "at least one model is needed"),
    (lambda m: {"lr": m["lr"], "k": LogisticRegression()}, ValueError, "models of one kind"),
])
@pytest.mark.parametrize("kind", ["reliability", "robustness", "resilience"])
def test_models_not_given_as_a_dict_of_estimators_are_refused_in_a_sentence(regression, kind,
                                                                            models, error,
                                                                            message):
    given, xt, yt, x, y = regression
    with pytest.raises(error, match=message):
        make(kind, (models(given), xt, yt, x, y))


@pytest.mark.parametrize("kind, rows, message", [
    ("robustness", 1, r"^x must hold at least two test rows, got 1$"),
    ("resilience", 1, r"^x must hold at least two test rows, got 1$"),
    ("reliability", 3, r"^x must hold at least four test rows, to calibrate on half and evaluate "
                       r"on the other, got 3$"),
])
def test_too_few_test_rows_are_refused_naming_x(regression, kind, rows, message):
    given, xt, yt, x, y = regression
    with pytest.raises(ValueError, match=message):
        make(kind, (given, xt, yt, x[:rows], y[:rows]))


def test_counts_in_messages_agree_with_their_nouns():
    with pytest.raises(ValueError, match=r"holds 1 row and a coverage of 0.9 needs at least "
                                         r"9 rows there"):
        conformal_quantile([0.5], 0.1)
    x = np.zeros((3, 1))
    with pytest.raises(ValueError, match="x has 3 rows but y has 1 value$"):
        Resilience({"lr": LinearRegression().fit(x, [0, 1, 2])}, x, [1.0])
    with pytest.raises(ValueError, match="1 feature name for 2 columns of x"):
        Resilience({"lr": LinearRegression().fit(np.zeros((3, 2)), [0, 1, 2])},
                   np.zeros((3, 2)), [0.0, 1.0, 2.0], feature_names=["a"])


def test_targets_in_another_coding_than_the_classifier_are_refused():
    models, xt, yt, x, y = fitted("Classification", n=300)
    model = LogisticRegression().fit(xt, np.where(yt == 1, "yes", "no"))
    with pytest.raises(ValueError, match=r"y holds the labels \[.*0.*1\] but the model was "
                                         r"trained on \['no', 'yes'\]"):
        Resilience({"text": model}, x, y)


class ClassifierWithoutProba(ClassifierMixin, BaseEstimator):
    classes_ = np.array([0, 1])

    def predict(self, X):
        return np.zeros(len(X), int)


def test_a_classifier_without_probabilities_is_named():
    models, xt, yt, x, y = fitted("Classification", n=300)
    with pytest.raises(TypeError, match="'hard' is a ClassifierWithoutProba, not a fitted "
                                        "estimator with predict_proba"):
        Resilience({"hard": ClassifierWithoutProba()}, x, y)


def test_no_numeric_feature_to_perturb_is_said_instead_of_flat_curves(regression):
    models, xt, yt, x, y = regression
    with pytest.raises(ValueError, match="no numeric feature to perturb"):
        Robustness(models, x, y, xt, categorical_index=[0, 1, 2, 3])


def _poke(a, at, value):
    out = np.array(a, dtype=float)
    out.reshape(-1)[at] = value
    return out


# Odd data and settings each refused by name: (kind, what changes, error, message).
ODD_DATA = [
    ("resilience", {"x": lambda x: _poke(x, 5, np.inf)}, ValueError,
     r"^x must hold finite numbers \(NaN for a missing value\), but 1 value is infinite$"),
    ("robustness", {"xt": lambda x: _poke(x, [5, 9], -np.inf)}, ValueError,
     r"^x_train must hold finite numbers .* but 2 values are infinite$"),
    ("reliability", {"xt": lambda x: _poke(x, 5, np.inf)}, ValueError, r"^x_train must hold"),
    ("reliability", {"yt": lambda y: _poke(y, [1, 2], np.nan)}, ValueError,
     r"^y_train must hold finite numbers, but 2 rows of the training rows hold NaN"),
    ("robustness", {"random_state": -1}, ValueError,
     r"^random_state must be a whole number of at least 0 or a numpy Generator, got -1$"),
    ("reliability", {"random_state": "seed"}, TypeError, r"^random_state must be .* got 'seed'$"),
    ("robustness", {"categorical_index": [0.5]}, ValueError,
     r"^categorical_index holds column positions \(whole numbers\), got 0\.5$"),
    ("robustness", {"perturb_features": None}, TypeError,
     r'^perturb_features must be "All Features", a feature name or a list of feature names, '
     r"got None$"),
    ("robustness", {"alpha_step": 1e308}, ValueError,
     r"^alpha_step 1e\+308 over 3 noise levels goes beyond the float range: choose a smaller "
     r"step or fewer levels$"),
]


@pytest.mark.parametrize("kind, change, error, message", ODD_DATA)
def test_odd_data_and_settings_are_refused_by_name(regression, kind, change, error, message):
    models, xt, yt, x, y = regression
    given = {"xt": xt, "yt": yt, "x": x}
    settings = {k: v for k, v in change.items() if k not in given}
    given.update({k: v(given[k]) for k, v in change.items() if k in given})
    if kind == "robustness":
        settings.setdefault("n_levels", 3)
        settings.setdefault("n_repeats", 2)
    with pytest.raises(error, match=message):
        make(kind, (models, given["xt"], given["yt"], given["x"], y), **settings)


@pytest.mark.parametrize("kind", ["reliability", "robustness", "resilience"])
def test_rows_of_a_class_the_model_never_saw_are_said_and_count_against_the_positive(kind,
                                                                                    capsys):
    # They counted as negatives without a word; a whole test set of such labels read as an AUC
    # of NaN with nothing to say why.
    models, xt, yt, x, y = fitted("Classification", n=300)
    labels = y.astype(float)
    labels[[3, 7]] = 0.5
    plain = make(kind, ({"lr": models["lr"]}, xt, yt, x, np.where(labels == 0.5, 0, labels)))
    capsys.readouterr()
    odd = make(kind, ({"lr": models["lr"]}, xt, yt, x, labels))
    assert capsys.readouterr().out == (
        "Note: y holds 2 rows of the class [0.5], which the LogisticRegression was not trained "
        "on (its classes: [0, 1]); they count as not of the positive class 1.\n")
    np.testing.assert_array_equal(odd.models.y, plain.models.y)


@pytest.mark.parametrize("kind", ["reliability", "robustness", "resilience"])
@pytest.mark.parametrize("missing", [np.nan, None])
def test_a_missing_class_label_is_refused_not_counted_as_negative(kind, missing):
    models, xt, yt, x, y = fitted("Classification", n=300)
    labels = y.astype(object)
    labels[[3, 7]] = missing
    with pytest.raises(ValueError, match=r"^y must hold a class for every test row, but 2 rows "
                                         r"of the test rows hold NaN or None$"):
        make(kind, ({"lr": models["lr"]}, xt, yt, x, labels))


# The comparisons read frames by position: columns in another order than the model was trained
# on, or x_train's in another order than x's, were compared on the wrong features without a word.
@pytest.mark.filterwarnings("ignore:X does not have valid feature names:UserWarning")
@pytest.mark.parametrize("kind, given, message", [
    ("resilience", lambda x, xt: (x[["c", "b", "a"]], xt),
     r"^x has the columns \['c', 'b', 'a'\] but the model 'lr' was trained on \['a', 'b', 'c'\]: "
     r"give x the model's features in its order$"),
    ("robustness", lambda x, xt: (x, xt[["c", "b", "a"]]),
     r"^x_train has the columns \['c', 'b', 'a'\] but x has \['a', 'b', 'c'\]: both need the "
     r"same features in the same order$"),
    ("reliability", lambda x, xt: (x, xt[["b", "a", "c"]]), r"^x_train has the columns"),
    ("reliability", lambda x, xt: (x.set_axis(["a", "a", "c"], axis=1), xt),
     r"^x repeats the column labels \['a'\]: give each column its own label$"),
])
def test_frames_whose_columns_are_out_of_order_are_refused(regression, kind, given, message):
    _, xt, yt, x, y = regression
    frame = lambda a: pd.DataFrame(a[:, :3], columns=["a", "b", "c"])  # noqa: E731
    model = LinearRegression().fit(frame(xt), yt)
    x_given, xt_given = given(frame(x), frame(xt))
    with pytest.raises(ValueError, match=message):
        make(kind, ({"lr": model}, xt_given, yt, x_given, y))
