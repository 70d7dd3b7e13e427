"""Rivalkit on real experiments: every view of model_compare for registered models."""
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn.exceptions import ConvergenceWarning

from vexo.workflow.experiment import quick_experiment
from vexo.workflow.rivalkit import Rivalkit

VIEWS = ["accuracy_mse", "accuracy_r2", "accuracy_acc", "accuracy_auc", "overfit_perf",
         "robustness_perf", "robustness_perf_worst", "reliability_coverage",
         "reliability_bandwidth", "resilience_perf", "resilience_psi"]


def figures():
    """The open figures, oldest first (Agg's show leaves them open)."""
    return [plt.figure(n) for n in plt.get_fignums()]


def legend(fig):
    leg = fig.axes[0].get_legend()
    return [t.get_text() for t in leg.get_texts()] if leg else []


@pytest.fixture(scope="module")
def experiments():
    # The linear model may stop short on these columns and say so; the views are the point.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        return {"Regression": quick_experiment("credit_regression", models=("glm", "tree")),
                "Classification": quick_experiment("credit_classification",
                                                   models=("glm", "tree", "reludnn"))}


CASES = [("Regression", ["glm", "Select Model", "tree"], v) for v in VIEWS
         if v not in ("accuracy_acc", "accuracy_auc")] + [
    ("Classification", ["tree", "glm", "reludnn"], v) for v in VIEWS
    if v not in ("accuracy_mse", "accuracy_r2")]


@pytest.mark.parametrize("task, model, show", CASES)
def test_model_compare_draws_each_view_for_the_registered_models(experiments, task, model,
                                                                 show):
    exp = experiments[task]
    feature = exp.data.nfeature_names[0]
    rk = Rivalkit(experiment=exp, model=model)
    rk.model_compare(show, perturb_features="All Features", target_feature=feature, step=0.05,
                     figsize=(6, 4))
    fig, = figures()
    assert tuple(fig.get_size_inches()) == (6, 4)
    compared = [m for m in model if m != "Select Model"]
    ax = fig.axes[0]
    # Curves or bars are named after exactly the compared models, in a legend or on the ticks.
    labels = legend(fig) + [t.get_text() for t in ax.get_xticklabels()]
    assert set(compared) <= set(labels) and "Select Model" not in labels
    assert fig.axes[0].has_data()


def test_all_features_leaves_categorical_columns_out(experiments):
    exp = experiments["Regression"]
    rk = Rivalkit(exp, ["glm", "tree"])
    cat = [exp.data.feature_names[j] for j in exp.data.cfeature_index_list]
    assert cat and not set(cat) & set(rk.numer_feature_lis)
    rk.robustness("All Features", 0.1)
    assert rk.robustness_obj.features == rk.numer_feature_lis
    rk.robustness(rk.numer_feature_lis[1], 0.1)  # a lone name is one feature
    assert rk.robustness_obj.features == [rk.numer_feature_lis[1]]
    with pytest.raises(ValueError, match="categorical"):
        rk.robustness(cat[:1], 0.1)
    with pytest.raises(ValueError, match="non-negative"):
        rk.robustness("All Features", -0.1)


def test_one_model_is_refused_by_rivalkit_but_served_by_the_experiment(experiments):
    exp = experiments["Classification"]
    with pytest.raises(ValueError, match="at least two different registered models"):
        Rivalkit(exp, ["glm", "glm", "Select Model"]).model_compare("accuracy_acc")
    # the single-model computations behind the diagnose panel
    rob = exp.get_robust("glm", ["annual_income_in_thousands"], 0.1)
    rel = exp.get_reliability(["glm"], alpha=0.2)
    res = exp.get_resilience("glm", exp.data.nfeature_names[0])
    assert rob.models.names == rel.models.names == res.models.names == ["glm"]
    perf = rob.diagnose_perf()["data"]
    assert perf["AUC"].iloc[0] == pytest.approx(
        exp.get_accuracy(["glm"]).res.query("` ` == 'test'")["AUC"].iloc[0])
    cover = rel.diagnose_coverage()["summary"]["Empirical Coverage"].iloc[0]
    assert 0.6 < cover <= 1.0
    with pytest.raises(ValueError, match="registered"):
        exp.get_resilience(["glm", "nope"])


def test_reliability_figures_of_classifiers_before_and_after_calibration(experiments):
    rk = Rivalkit(experiments["Classification"], ["glm", "tree"])
    rk.reliability(0.1)
    rk.reliability_perf()
    rk.reliability_perf(10, "calibrated")
    shown = figures()
    titles = [f.axes[0].get_title() for f in shown]
    assert titles == ["Reliability Diagram (Original)", "Reliability Diagram (Calibrated)"]
    assert legend(shown[0]) == ["Ideal", "glm", "tree"]
    reg = Rivalkit(experiments["Regression"], ["glm", "tree"])
    reg.reliability(0.1)
    with pytest.raises(ValueError, match="classifiers only"):
        reg.reliability_perf()
    np.testing.assert_array_equal(rk.reliability_obj.eval_idx, reg.reliability_obj.eval_idx)


@pytest.mark.parametrize("call, error, message", [
    (lambda rk: rk.reliability(None), TypeError,
     r"alpha must be a number strictly between 0 and 1 \(the miscoverage level.*got None"),
    (lambda rk: (rk.reliability(0.1), rk.reliability_perf(bins=2**70)), ValueError,
     "bins must be a whole number from 1 to 100, got 1180591"),
    (lambda rk: rk.model_compare("robustness_perf", step=None), TypeError,
     "alpha_step must be a finite, non-negative number"),
    (lambda rk: (rk.robustness("All Features", 0.1), rk.robustness_perf_worst(float("nan"))),
     ValueError, r"^std_ must be a number in \(0, 1\] \(the worst-sample ratio\), got nan"),
    # Named as the caller gave it: the payload's own check says worst_ratio.
    (lambda rk: rk.model_compare("robustness_perf_worst", step=0.1, alpha=0), ValueError,
     r"^alpha must be a number in \(0, 1\] \(the worst-sample ratio\), got 0"),
    (lambda rk: (rk.resilience("None"), rk.resilience_psi(-1)), ValueError,
     r"alpha must be a number in \(0, 1\] \(the worst-sample ratio\), got -1"),
    (lambda rk: rk.experiment.get_reliability([["glm", "tree"]]), TypeError,
     r"model_list names each model by its registered name \(a text\), but holds \['glm', "
     r"'tree'\], a list"),
    (lambda rk: Rivalkit(rk.experiment, "glm"), TypeError,
     r"model must be a list of the registered model names to compare, got the text 'glm': "
     r"pass \['glm', ...\]"),
    (lambda rk: Rivalkit(rk.experiment, [["glm", "tree"]]), TypeError,
     r"model must be a list .* \(texts\), but it holds \['glm', 'tree'\], a list"),
    (lambda rk: Rivalkit(rk.experiment, 3), TypeError, "model must be a list .*, got 3"),
])
def test_settings_and_model_lists_are_refused_in_a_sentence(experiments, call, error, message):
    rk = Rivalkit(experiments["Classification"], ["glm", "tree"])
    with pytest.raises(error, match=message):
        call(rk)
    assert figures() == []
