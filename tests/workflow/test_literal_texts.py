"""Texts from the user's data drawn as written in every figure: level texts and feature names
with dollar signs keep them ("$0-$50k"), and one that reads as broken mathematics ("$\\foo$")
draws instead of failing."""

import matplotlib.pylab as pylab
import matplotlib.pyplot as plt
import pytest
from matplotlib.text import Text

from mixed_categorical import mixed_frame
from vexo.workflow.experiment import Experiment
from vexo.workflow.insightkit import Insightkit
from vexo.workflow.plots import PlotHBar
from vexo.workflow.reasonkit import Reasonkit
from vexo.workflow.sourcekit import DataLoadAPI
from vexo.workflow.triagekit import Triagekit

MONEY, BROKEN = "$0-$50k", r"$\foo$"
NUMERIC = "spend $/$"  # two dollars: read as mathematics, it would lose both
LEVELS = {"red": MONEY, "green": BROKEN, "blue": "blue", "violet": "violet"}
FAMILIES = ("glm", "gam", "ebm", "tree")
TREE = "$tree$"


@pytest.fixture(scope="module")
def experiment():
    frame = mixed_frame().drop(columns=["label"]).rename(columns={"x": NUMERIC})
    frame["cat"] = frame["cat"].map(LEVELS)
    dataset = DataLoadAPI().data_load(data=frame)
    dataset.prepare_data(target="y", test_ratio=0.2, random_state=0, task_type="Regression")
    exp = Experiment(dataset)
    exp.model_list = list(FAMILIES)
    exp.tunesheet = exp.tunesheet_setting({"ebm": {"outer_bags": 2}})
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        assert exp.singlerun(key) == "trained", key
        # A model's name is the user's text too (legends of the comparisons).
        exp.register_model(record["pipeline"], name=TREE if key == "tree" else key)
    return exp


@pytest.fixture
def shown(monkeypatch):
    """The figures shown, by pyplot or by pylab (the diagnosers draw through the latter)."""
    figures = []
    for module in (plt, pylab):
        monkeypatch.setattr(module, "show", lambda *a, **k: figures.append(plt.gcf()))
    return figures


@pytest.fixture(scope="module")
def classifier():
    frame = mixed_frame().drop(columns=["y"]).rename(columns={"x": NUMERIC})
    frame["label"] = frame["label"].map({"no": "$no$", "yes": "$yes"})
    dataset = DataLoadAPI().data_load(data=frame)
    dataset.prepare_data(target="label", test_ratio=0.2, random_state=0,
                         task_type="Classification")
    exp = Experiment(dataset)
    exp.model_list = ["tree"]
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        assert exp.singlerun(key) == "trained", key
        exp.register_model(record["pipeline"], name=TREE)
    return exp


def drawn_texts(fig):
    """Every text the figure shows, as it reads once drawn; fails where one would be drawn as
    mathematics."""
    fig.canvas.draw()
    out = []
    for t in fig.findobj(Text):
        if not t.get_visible() or not t.get_text():
            continue
        shown, as_math = t._preprocess_math(t.get_text())
        assert not as_math, f"{t.get_text()!r} is drawn as mathematics"
        out.append(shown)
    return out


def triage(method, *args, run=None):
    def draw(exp):
        kit = Triagekit(experiment=exp, model=TREE)
        for step, step_args in run or ():
            getattr(kit, step)(*step_args)
        getattr(kit, method)(*args)
    draw.__name__ = method
    return draw


VIEWS = [
    # view, texts it must show as written
    (lambda e: Reasonkit(experiment=e, model="glm").pdp("cat"), [MONEY, BROKEN]),
    (lambda e: Reasonkit(experiment=e, model="glm").ale("cat"), [MONEY, BROKEN]),
    (lambda e: Reasonkit(experiment=e, model="gam").pdp("cat", NUMERIC), [MONEY, NUMERIC]),
    (lambda e: Reasonkit(experiment=e, model="ebm").ale(NUMERIC, "cat"), [BROKEN, NUMERIC]),
    (lambda e: Reasonkit(experiment=e, model="glm").fi(), [NUMERIC]),
    (lambda e: Reasonkit(experiment=e, model="glm").local_shap(3), [NUMERIC]),
    (lambda e: Insightkit(e, "gam").main_effect("cat"), [MONEY, BROKEN]),
    (lambda e: Insightkit(e, "ebm").main_effect("cat"), [MONEY, BROKEN]),
    (lambda e: Insightkit(e, "ebm").main_effect(NUMERIC), [NUMERIC]),
    (lambda e: Insightkit(e, "glm").coef("cat"), [BROKEN]),
    (lambda e: Insightkit(e, "glm").fi(), [NUMERIC]),
    (lambda e: Insightkit(e, "gam").fi_local(0), [NUMERIC]),
    (lambda e: Insightkit(e, TREE).get_tree(), [NUMERIC]),
    (triage("residual_plot", NUMERIC, run=[("residual", ())]), [NUMERIC]),
    (triage("duzidide_plot",
            run=[("duzidide", (NUMERIC, "None", "histogram", 0.5, 5, 5, False))]), [NUMERIC]),
    (triage("overfitting_plot",
            run=[("overfitting", (NUMERIC, "cat", "histogram", 0.5, 5, 5))]), [NUMERIC]),
    (triage("duzidide_plot",
            run=[("duzidide", ("cat", "None", "histogram", 0.5, 5, 5, False))]), [MONEY]),
    (triage("reliability_marginal", NUMERIC, run=[("reliability", ())]), [NUMERIC]),
    (triage("reliability_marginal", "cat", run=[("reliability", ())]), [BROKEN]),
    (triage("robustness_perf", run=[("robustness", ())]), [TREE]),
    (triage("resilience_perf", run=[("resilience", ())]), [TREE]),
    (triage("resilience_density_shift", NUMERIC, run=[("resilience", ())]), [NUMERIC]),
]


CLASSIFIER_VIEWS = [
    (triage("accuracy_plot", run=[("accuracy", ())]), []),
    (triage("reliability_perf", run=[("reliability", ())]), [TREE]),
    (triage("reliability_calibration", run=[("reliability", ())]), []),
]
CASES = [("experiment", *v) for v in VIEWS] + [("classifier", *v) for v in CLASSIFIER_VIEWS]


@pytest.mark.parametrize("data, view, expected", CASES,
                         ids=[f"{d}-{getattr(v, '__name__', i)}"
                              for i, (d, v, _) in enumerate(CASES)])
def test_texts_of_the_data_are_drawn_as_written(request, shown, data, view, expected):
    view(request.getfixturevalue(data))
    assert shown, "nothing was drawn"
    texts = [t for fig in shown for t in drawn_texts(fig)]
    for text in expected:
        assert any(text in t for t in texts), f"{text!r} not among {sorted(set(texts))}"
    assert plt.rcParams["text.parse_math"], "the drawing left mathematics off for the user"


# Sizes matplotlib fails on in its own words: a zero side as a singular matrix, a side beyond
# 2**16 pixels as an image too large (or a C++ cast error). Every drawing refuses them by name
# before it draws, whichever layer it is made in.
FIGSIZE_VIEWS = [
    lambda e, size: PlotHBar().plot(["a", "b"], [1.0, 2.0], figsize=size),
    lambda e, size: Insightkit(e, "glm").fi(figsize=size),
    lambda e, size: Reasonkit(experiment=e, model="glm").pdp(NUMERIC, figsize=size),
    lambda e, size: triage("residual_plot", NUMERIC, size, run=[("residual", ())])(e),
    lambda e, size: triage("robustness_perf", size, run=[("robustness", (NUMERIC, 0.1))])(e),
]


@pytest.mark.parametrize("size, message", [
    ((0, 5), r"^figsize must be a pair of positive numbers \(width, height\) in inches, such as "
             r"\(6, 5\), got \(0, 5\)$"),
    ("big", r"^figsize must be a pair of positive numbers .* got 'big'$"),
    ((8, 1e6), r"^figsize must be below 655\.36 inches a side \(65536 pixels at the 100 dots per "
               r"inch of matplotlib's figures\), got \(8, 1000000\.0\)$"),
])
@pytest.mark.parametrize("view", FIGSIZE_VIEWS)
def test_figure_sizes_matplotlib_cannot_draw_are_refused_by_name(experiment, shown, view, size,
                                                                 message):
    with plt.rc_context({"figure.dpi": 100}), pytest.raises(ValueError, match=message):
        view(experiment, size)
    assert not shown
