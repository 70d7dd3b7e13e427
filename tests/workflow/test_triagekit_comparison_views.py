"""Triagekit's reliability, robustness and resilience views: settings refused by name before
anything is drawn, and charts with nothing to draw saying why."""
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression
from triage_experiments import label_frame, make_experiment, weak_frame

from vexo.workflow import triagekit as tk

HUGE = 2**70


@pytest.fixture(scope="module")
def regression():
    return make_experiment(weak_frame(), {"m": LinearRegression()})


@pytest.fixture(scope="module")
def classification():
    return make_experiment(label_frame(), {"m": LogisticRegression()}, "Classification")


def computed(exp):
    kit = tk.Triagekit(experiment=exp, model="m")
    kit.reliability(0.1)
    kit.robustness("All Features", 0.1)
    kit.resilience("None")
    return kit


@pytest.mark.parametrize("task, call, error, message", [
    ("regression", lambda k: k.reliability(None), TypeError,
     r"alpha must be a number strictly between 0 and 1 \(the miscoverage level, 1 minus the "
     r"expected coverage\), got None"),
    ("regression", lambda k: k.reliability(float("nan")), ValueError,
     "alpha must be .*got nan"),
    ("regression", lambda k: k.reliability(-1), ValueError,
     "got -1: a coverage of 2 cannot be calibrated"),
    ("regression", lambda k: k.reliability(HUGE), ValueError, "alpha must be .*got 1180591"),
    ("regression", lambda k: k.reliability_psi(float("nan")), ValueError,
     r"threshold_ratio must be a finite number above 0 \(the bandwidth threshold.*got nan"),
    ("regression", lambda k: k.reliability_result(-1), ValueError, "threshold_ratio .*got -1"),
    ("regression", lambda k: k.reliability_marginal("B", 10, float("inf")), ValueError,
     "threshold_ratio .*got inf"),
    ("regression", lambda k: k.reliability_marginal("B", bins=HUGE), ValueError,
     "bins must be a whole number from 1 to 100, got 1180591"),
    ("classification", lambda k: k.reliability_perf(bins=HUGE), ValueError,
     "bins must be a whole number from 1 to 100"),
    ("regression", lambda k: k.robustness("All Features", None), TypeError,
     "alpha_step must be a finite, non-negative number"),
    ("regression", lambda k: k.robustness_perf_worst(float("nan")), ValueError,
     r"^alpha must be a number in \(0, 1\] \(the worst-sample ratio\), got nan"),
    ("regression", lambda k: k.resilience_psi("B", 0), ValueError, r"alpha must be .*got 0"),
    ("regression", lambda k: k.resilience_density_shift("B", None), TypeError,
     "alpha must be .*got None"),
])
def test_settings_are_refused_by_name_and_nothing_is_drawn(request, drawn, task, call, error,
                                                           message):
    kit = computed(request.getfixturevalue(task))
    with pytest.raises(error, match=message):
        call(kit)
    assert drawn == []


@pytest.mark.parametrize("task", ["regression", "classification"])
@pytest.mark.parametrize("ratio, group", [(100, "reliable"), (1e-9, "unreliable")])
def test_psi_with_one_group_empty_says_there_is_nothing_to_compare(request, drawn, task, ratio,
                                                                  group):
    kit = computed(request.getfixturevalue(task))
    widths = kit.reliability_obj.width["m"]
    if group == "unreliable" and not np.all(widths > ratio * np.median(widths)):
        pytest.skip("some prediction sets are empty: not every sample can be unreliable")
    kit.reliability_psi(ratio)
    assert drawn == [f"Every test sample is {group} at the bandwidth threshold {ratio:g} (no "
                     f"width is {'above' if group == 'reliable' else 'within'} {ratio:g} times "
                     "the median): nothing to compare."]


@pytest.mark.parametrize("task", ["regression", "classification"])
def test_marginal_without_unreliable_samples_says_so_in_its_share_chart(request, drawn, task):
    kit = computed(request.getfixturevalue(task))
    kit.reliability_marginal("B", 5, 100)
    (fig,) = drawn
    top, bottom = fig.axes
    assert [t.get_text() for t in bottom.texts] == [
        "No test sample is unreliable at the bandwidth threshold 100"]
    assert bottom.get_ylim() == (0, 1) and bottom.texts[0].get_position() == (0.5, 0.5)
    assert len(top.texts) == 0
    kit.reliability_marginal("B", 5, 1e-9)  # every sample unreliable: shares are drawn
    assert len(drawn[1].axes[1].texts) == 0


def test_a_feature_without_values_in_the_test_rows_says_so(regression, drawn, monkeypatch):
    kit = computed(regression)
    col = kit.feature_names.index("B")
    x = kit.reliability_obj.models.x
    monkeypatch.setitem(kit.reliability_obj.models.__dict__, "x", x.copy())
    kit.reliability_obj.models.x[:, col] = np.nan
    kit.reliability_marginal("B")
    assert drawn == ["No test sample has a value of B: nothing to draw."]


def plain_psi(reference, values):
    """The PSI of a numeric feature: deciles of the reference, shares floored at 1e-6."""
    edges = np.unique(np.quantile(reference, np.linspace(0, 1, 11)[1:-1]))
    p, q = (np.maximum(np.bincount(np.searchsorted(edges, v, side="right"),
                                   minlength=len(edges) + 1) / len(v), 1e-6)
            for v in (reference, values))
    return float(np.sum((q - p) * np.log(q / p)))


@pytest.mark.parametrize("n_features, note", [
    (10, ""),
    (11, "Showing the 10 of 11 features with the largest PSI; 1 more is left out.\n"),
    (14, "Showing the 10 of 14 features with the largest PSI; 4 more are left out.\n"),
])
def test_reliability_psi_says_how_many_features_it_leaves_out(drawn, capsys, n_features, note):
    rng = np.random.default_rng(3)
    x = rng.normal(size=(400, n_features))
    frame = pd.DataFrame(x, columns=[f"F{i:02d}" for i in range(n_features)])
    frame["target"] = x[:, 0] * x[:, 1] + rng.normal(0, 0.1, 400)
    kit = tk.Triagekit(experiment=make_experiment(frame, {"m": LinearRegression()}), model="m")
    kit.reliability(0.1)
    kit.reliability_psi(1.1)
    (fig,) = drawn
    assert capsys.readouterr().out == note
    # The bars are the features of the largest PSI, largest at the top.
    rel = kit.reliability_obj
    x_eval = rel.models.x[rel.eval_idx]
    width = rel.width["m"]
    bad = width > 1.1 * np.median(width)

    by_feature = {f"F{i:02d}": plain_psi(x_eval[~bad, i], x_eval[bad, i])
                  for i in range(n_features)}
    top = sorted(by_feature, key=lambda f: -by_feature[f])[:10]
    ax = fig.axes[0]
    assert [t.get_text() for t in ax.get_yticklabels()] == top
    np.testing.assert_allclose([p.get_width() for p in ax.patches], [by_feature[f] for f in top])


@pytest.mark.parametrize("feature, every_kth", [("B", 7), ("B", 0), ("A", 5), ("A", 0)])
@pytest.mark.parametrize("view", ["resilience_density_shift", "resilience_histogram_shift"])
def test_resilience_shift_views_say_how_many_samples_without_a_value_they_leave_out(
        regression, drawn, monkeypatch, feature, every_kth, view):
    kit = computed(regression)
    res = kit.resilience_obj
    col = kit.feature_names.index(feature)
    x = res.models.x.copy()
    if every_kth:
        x[::every_kth, col] = np.nan
    # The worst rows were ranked when the comparison was made; only the feature's values go.
    monkeypatch.setitem(res.models.__dict__, "x", x)
    getattr(kit, view)(feature, 0.3)
    (fig,) = drawn
    ax = fig.axes[0]
    notes = [t.get_text() for t in ax.texts if "without a value" in t.get_text()]
    if not every_kth:
        assert notes == []
        return
    # Recounted: the 30% of test rows of the largest absolute error, and the rows set missing.
    y = np.asarray(kit.test_y, float).ravel()
    error = np.abs(y - np.asarray(kit.estimator.predict(kit.test_x), float).ravel())
    worst = np.argsort(-error, kind="stable")[:int(np.ceil(0.3 * len(y)))]
    missing = np.zeros(len(y), bool)
    missing[::every_kth] = True
    assert notes == [f"{missing.sum()} of {len(y)} samples without a value left out "
                     f"({missing[worst].sum()} of the {len(worst)} worst)"]
