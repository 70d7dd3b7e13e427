"""Triagekit's reliability, robustness and resilience views: settings refused by name before
anything is drawn, and charts with nothing to draw saying why."""
import numpy as np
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
