"""Every interpretation figure drawn from the experiment's own payloads."""
import numpy as np
import pytest
from matplotlib.collections import PathCollection
from matplotlib.container import BarContainer, StemContainer
from matplotlib.image import AxesImage
from matplotlib.text import Annotation
from sklearn.ensemble import RandomForestRegressor

from vexo.workflow.experiment import quick_experiment
from vexo.workflow.insightkit import Insightkit

FAMILIES = ["glm", "gam", "tree", "ebm", "reludnn"]
NUMERIC, CATEGORICAL = "annual_income_in_thousands", "employment_status_category"


@pytest.fixture(params=["reg", "clf"])
def exp(request, reg_exp, clf_exp):
    return reg_exp if request.param == "reg" else clf_exp


@pytest.fixture(scope="module")
def others():
    exp = quick_experiment("diabetes", models=("glm",))
    exp.add_model("forest", RandomForestRegressor(n_estimators=5, max_depth=3, random_state=0))
    return exp


def bar_widths(ax):
    containers = [c for c in ax.containers if isinstance(c, BarContainer)]
    return [b.get_width() for c in containers for b in c]


def ylabels(ax):
    return [t.get_text() for t in ax.get_yticklabels()]


# The linear model may stop short on the unscaled columns and say so; the chart is the point.
@pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")
def test_glm_coefficient_chart_shows_the_ten_largest_with_their_names(shown):
    exp = quick_experiment("breast_cancer", models="glm")
    ei = exp.interpret_ei("glm")
    est = exp.registered_pipeline["glm"].estimator
    own = dict(zip(est.new_feature_names, np.ravel(est.coef_show)))
    assert [own[n] for n in ei["feature_names"]] == list(ei["importance"])
    Insightkit(exp, "glm").coef()
    (ax,) = shown[0].axes
    labels = ylabels(ax)
    largest = sorted(own, key=lambda n: abs(own[n]))[-10:]
    assert labels == largest
    # The breast cancer rows are separable, so which ten are largest is the fit's convention for
    # coefficients without a finite optimum; the labels are the data's own feature names.
    assert set(labels) <= set(exp.data.feature_names) and len(labels) == 10
    assert [p.get_width() for p in ax.patches] == pytest.approx([own[n] for n in largest])


@pytest.mark.parametrize("model", FAMILIES)
def test_feature_importance(exp, shown, model):
    data = Insightkit(exp, model).fi(return_data=True)
    ax = shown[0].axes[0]
    p = len(exp.data.feature_names)
    assert ylabels(ax) == list(data["feature_names"][-10:]) and len(ylabels(ax)) == min(p, 10)
    assert bar_widths(ax) == pytest.approx(list(data["importance"][-10:]))
    assert ax.get_title() == "Feature Importance" and "title" not in data
    assert "title" in exp.interpret_fi(model)


@pytest.mark.parametrize("model, drawn", [
    ("glm", None), ("tree", None), ("gam", "Effect Importance"), ("ebm", "Effect Importance"),
    ("reludnn", "Parallel Coordinate Plot of LLM Coefficients")])
def test_effect_importance(exp, shown, capsys, model, drawn):
    Insightkit(exp, model).ei()
    if model == "reludnn" and not np.any(exp.interpret_ei(model)["ystd_llms"] > 0):
        drawn = None  # every local linear model is flat: nothing to draw
    if drawn is None:
        assert capsys.readouterr().out == "Not supported\n" and shown == []
        return
    ax = shown[0].axes[0]
    assert ax.get_title() == drawn
    if model == "reludnn":
        payload = exp.interpret_ei(model)
        lines = ax.get_lines()[1:]
        assert len(lines) == int(np.sum(payload["ystd_llms"] > 0))
        assert [t.get_text() for t in ax.get_xticklabels()] == list(payload["feature_names"])


def test_glm_coefficients_by_group(clf_exp, shown):
    k = Insightkit(clf_exp, "glm")
    payload = clf_exp.interpret_ei("glm")
    for group in ("Numeric", CATEGORICAL):
        k.coef(group)
        chosen = [n for n, g in zip(payload["feature_names"], payload["feature_hier"]) if g == group]
        assert ylabels(shown[-1].axes[0]) == chosen[-10:] and chosen
    k.model_interpret("glm_coef")
    assert ylabels(shown[-1].axes[0]) == ylabels(shown[0].axes[0])


@pytest.mark.parametrize("model", FAMILIES)
@pytest.mark.parametrize("view", ["local_fi", "local_ei"])
def test_local_charts(exp, shown, model, view):
    k = Insightkit(exp, model)
    record = k.fi_local(5, return_data=True) if view == "local_fi" else k.ei_local(5)
    ax = shown[0].axes[0]
    widths = bar_widths(ax)
    lo, hi = ax.get_xlim()
    assert lo == pytest.approx(-hi) and max(map(abs, widths)) <= hi
    stems = [c for c in ax.containers if isinstance(c, StemContainer)]
    has_stems = view == "local_fi" and model in ("glm", "reludnn")
    assert (ax.get_legend() is not None) == has_stems
    assert len(stems) <= 2 and (stems == [] or has_stems)
    if record is not None:
        assert record["input"] == {"idx": 5} and "title" in record["value"]


def test_tree_diagram_and_path(exp, shown):
    k = Insightkit(exp, "tree")
    k.get_tree()
    k.get_local_tree(3)
    diagram, path = (fig.axes[0] for fig in shown)
    boxes = [a for a in diagram.texts if isinstance(a, Annotation) and a.get_bbox_patch()]
    visible = [b for b in boxes if b.get_visible()]
    assert len(visible) == 15 and all("criterion = " in b.get_text() for b in boxes)
    payload = exp.interpret_local_tree("tree", 3)
    related = len(payload["node_related"])
    assert tuple(shown[1].get_size_inches()) == (20, related)
    boxes = [a for a in path.texts if isinstance(a, Annotation) and a.get_bbox_patch()]
    assert sum(b.get_visible() for b in boxes) == related


def test_main_effects_per_family(clf_exp, shown, capsys):
    for model in ("gam", "ebm"):
        k = Insightkit(clf_exp, model)
        k.main_effect(NUMERIC)
        k.main_effect(CATEGORICAL)
    curve, bars, ebm_curve, ebm_bars = (fig.axes[0] for fig in shown)
    assert len(curve.get_lines()) == 1 and len(ebm_curve.get_lines()) == 1
    assert bars.patches and ebm_bars.patches
    assert curve.get_title().startswith(NUMERIC + " (")
    Insightkit(clf_exp, "reludnn").main_effect(NUMERIC)
    short = clf_exp.data.truncated_columns_dict_10[NUMERIC]
    assert shown[-1].axes[0].get_title().startswith(f"LLM Feature Importance of {short}:")
    Insightkit(clf_exp, "glm").main_effect(NUMERIC)
    Insightkit(clf_exp, "tree").main_effect(NUMERIC)
    assert capsys.readouterr().out == "Not supported\nNot supported\n" and len(shown) == 5


@pytest.mark.parametrize("call, error, message", [
    (lambda exp: Insightkit(None, "glm"), AttributeError,
     r"^experiment must be an Experiment holding the registered model \(it has no "
     r"interpret_result_dict\), got None$"),
    (lambda exp: Insightkit(exp, ["glm"]), TypeError,
     r"^model must be one registered model name \(a text\), got \['glm'\]$"),
    (lambda exp: Insightkit(exp, "ebm").model_interpret("global_effect_plot",
                                                        bi_features=[NUMERIC]), IndexError,
     r"^bi_features must name two features, such as \['X0', 'X1'\], got \["),
    (lambda exp: Insightkit(exp, "ebm").model_interpret("global_effect_plot", bi_features="ab"),
     TypeError, r"^bi_features must name two features, .* got 'ab'$"),
    # The shape functions are looked up by feature name.
    *[(lambda exp, model=model, feature=feature: Insightkit(exp, model).main_effect(feature),
       ValueError, rf"^feature {feature!r} is not a feature of the model; choose one of "
                   rf"'{NUMERIC}', ")
      for model in ("gam", "ebm", "reludnn") for feature in ("Income", None)],
])
def test_requests_name_what_they_cannot_draw(clf_exp, shown, call, error, message):
    with pytest.raises(error, match=message):
        call(clf_exp)
    assert shown == []


def test_interactions_per_family(clf_exp, shown, capsys):
    ebm = Insightkit(clf_exp, "ebm")
    first, second = clf_exp.act_inter_lis["ebm"][0].split(" x ")
    ebm.interaction_effect(second, first)
    (image,) = [c for c in shown[0].axes[0].get_children() if isinstance(c, AxesImage)]
    assert image.get_array().shape == (100, 100)
    dnn = Insightkit(clf_exp, "reludnn")
    cut15 = clf_exp.data.truncated_columns_dict_15
    dnn.interaction_effect(cut15[NUMERIC], cut15["credit_utilisation_percentage"])
    fig = shown[-1]
    assert len(fig.axes) == 4 and all(
        any(isinstance(c, PathCollection) for c in ax.collections) for ax in fig.axes)
    Insightkit(clf_exp, "gam").interaction_effect(first, second)
    assert capsys.readouterr().out == "Not supported\n"


def test_local_linear_summaries(clf_exp, shown, capsys, monkeypatch):
    import vexo.workflow.insightkit as insightkit
    tables = []
    monkeypatch.setattr(insightkit, "display", tables.append)
    k = Insightkit(clf_exp, "reludnn")
    k.llm_df()
    k.llm_violin()
    assert len(tables) == 1 and len(tables[0]) == len(clf_exp.interpret_result_dict["reludnn"].count_llms)
    p = clf_exp.interpret_result_dict["reludnn"].n_features  # inputs: one per level
    assert tuple(shown[0].get_size_inches()) == (6, min(0.5 * p + 1.5, 8))
    Insightkit(clf_exp, "glm").llm_violin()
    Insightkit(clf_exp, "ebm").llm_df()
    assert capsys.readouterr().out == "Not supported\nNot supported\n"


def test_other_models(others, shown, capsys):
    k = Insightkit(others, "forest")
    k.fi()
    assert shown[0].axes[0].get_title() == "Feature Importance"
    for view in ("global_ei", "local_fi", "local_ei", "tree_global", "tree_local",
                 "llm_summary", "glm_coef"):
        k.model_interpret(view)
    k.model_interpret("global_effect_plot", uni_feature=others.data.feature_names[0])
    assert capsys.readouterr().out == "Not supported\n" * 8 and len(shown) == 1
