"""What every panel's controls share: a drop-down is wide enough for its longest option and
holds the chosen one whole in its tooltip (also for options set later); a bounded number field
keeps its range in the kernel, not the browser, and says next to itself when it brought a typed
value into that range."""
import html
import re

import ipywidgets as widgets
import pytest
from sklearn.linear_model import LinearRegression

from notebook import walk
from triage_experiments import make_experiment, weak_frame
from vexo.workflow.experiment import quick_experiment
from vexo.workflow.tunesheet import model_param_items


@pytest.fixture(scope="module")
def exp():
    return quick_experiment("diabetes", models=("glm", "tree"),
                            params={"tree": {"max_depth": 3}})


@pytest.fixture(scope="module")
def triage_exp():
    frame = weak_frame().rename(columns={"B": "payment_default_within_one_month_of_the_predict"})
    return make_experiment(frame, {"lin": LinearRegression()})


def training(notebook, exp):
    from vexo.dashboard.trainboard import ModelTrainingPanel
    keys = list(model_param_items)
    panel = ModelTrainingPanel(None, exp, exp.dataset, keys, {k: k for k in keys},
                               model_param_items)
    card = panel.train_all_panel()
    # every kind's form, as its settings button shows it
    config_out = card.children[0].children[1].children[0]
    forms = []
    for gear in [w for w in walk(card) if isinstance(w, widgets.Button) and w.icon == "cog"]:
        gear.click()
        forms += notebook.objects(config_out)
    return [card, *forms]


def tuning(notebook, exp):
    from vexo.dashboard.trainboard import ModelTuningPanel
    panel = ModelTuningPanel(None, exp, exp.dataset)
    panel.show()
    card = notebook.objects()[-1]
    card.children[0].value = "glm"
    return [card]


def data(notebook, exp):
    from vexo.dashboard.sourceboard import FetcheryPanel, Sourceboard
    from vexo.workflow.sourcekit import Sourcekit
    board = Sourceboard(Sourcekit(exp.dataset))
    return [FetcheryPanel().fetchery_panel(["diabetes", "Upload new data"]),
            board.data_summary_panel(), board.data_prepare_panel()]


def diagnose(notebook, triage_exp):
    from vexo.dashboard.triageboard import Triageboard
    card = Triageboard(experiment=triage_exp).triageboard()
    card.children[0].value = "lin"
    return [card, *each_tab(notebook, notebook.objects(card.children[2])[-1])]


def each_tab(notebook, view):
    """Every tab of a view (its switch, then the area it shows a tab in), each shown in turn."""
    switch, inter_out = view.children
    tabs = []
    for name in switch.options:
        switch.value = name
        tabs.append(notebook.objects(inter_out)[-1])
    return tabs


def interpretation(notebook, exp):
    from vexo.dashboard.insightboard import Insightboard
    card = Insightboard(exp).insightboard()
    card.children[0].value = "tree"
    return [card]


def comparison(notebook, exp):
    from vexo.dashboard.rivalboard import ModelRivalboard
    card = ModelRivalboard(exp).compare_high_code_panel("glm", "tree")
    return [card, *each_tab(notebook, notebook.objects(card.children[0])[-1])]


BUILDERS = [training, tuning, data, diagnose, interpretation, comparison]


def shown(notebook, roots):
    """`roots` and what their output areas show, at any depth."""
    found, todo = [], list(roots)
    while todo:
        root = todo.pop()
        found.append(root)
        todo += [o for w in walk(root) if isinstance(w, widgets.Output)
                 for o in notebook.objects(w) if isinstance(o, widgets.Widget)]
    return found


def every(roots, kind):
    return list({id(w): w for root in roots for w in walk(root) if isinstance(w, kind)}.values())


def needed_ch(text):
    """The width of `text` in "ch" (the advance of "0") in DejaVu Sans, a wide sans-serif font a
    notebook may show it in, as a browser lays it out (advances unrounded)."""
    from matplotlib import font_manager, ft2font

    font = ft2font.FT2Font(font_manager.findfont(font_manager.FontProperties(family="DejaVu Sans")))
    font.set_size(13, 72)

    def advance(c):
        return font.load_char(ord(c), flags=ft2font.LoadFlags.NO_HINTING).linearHoriAdvance

    return sum(advance(c) for c in text) / advance("0")


def min_width_ch(dropdown):
    match = re.fullmatch(r"calc\(([\d.]+)ch \+ (\d+)px\)", dropdown.layout.min_width or "")
    assert match, f"{dropdown.options[:3]}: min_width {dropdown.layout.min_width!r}"
    return float(match[1])


@pytest.mark.parametrize("build", BUILDERS)
def test_every_dropdown_fits_its_longest_option_and_shows_the_chosen_one(notebook, exp,
                                                                        triage_exp, build):
    roots = shown(notebook, build(notebook, triage_exp if build is diagnose else exp))
    dropdowns = every(roots, widgets.Dropdown)
    assert dropdowns
    for dropdown in dropdowns:
        longest = max(needed_ch(label) for label in dropdown._options_labels)
        assert min_width_ch(dropdown) >= longest + needed_ch(dropdown.description)
        assert dropdown.tooltip == dropdown.label


def test_the_weak_spot_and_residual_choices_fit_whole(notebook, triage_exp):
    roots = shown(notebook, diagnose(notebook, triage_exp))
    texts = {label: d for d in every(roots, widgets.Dropdown) for label in d._options_labels}
    for text in ("Histogram slicing", "Tree slicing", "Training", "Testing",
                 "payment_default_within_one_month_of_the_predict"):
        assert min_width_ch(texts[text]) >= needed_ch(text)


def test_options_set_later_refit_and_the_tooltip_follows_the_choice(notebook, exp):
    (chooser_box,) = data(notebook, exp)[:1]
    chooser = chooser_box.children[0]
    before = min_width_ch(chooser)
    longer = "a_data_set_name_much_longer_than_any_offered_before"
    chooser.options = ["Select Data", longer]
    assert min_width_ch(chooser) > before and min_width_ch(chooser) >= needed_ch(longer)
    assert chooser.tooltip == "Select Data"
    chooser.value = "a_data_set_name_much_longer_than_any_offered_before"
    assert chooser.tooltip == "a_data_set_name_much_longer_than_any_offered_before"


def note_of(field, roots):
    """The note shown beside `field`: the box holding the field holds the note right after it."""
    (box,) = {id(w): w for root in roots for w in walk(root)
              if isinstance(w, widgets.VBox) and list(w.children) == [field, field.note]}.values()
    assert box.layout.width == field.layout.width or field.layout.width == "100%"
    return field.note


def note_text(note):
    return html.unescape(re.sub("<[^>]+>", "", note.value))


def field_by_label(roots, label):
    """The field in the form row or cell whose label reads `label`."""
    for root in roots:
        for row in walk(root):
            children = list(getattr(row, "children", ()))
            for i, child in enumerate(children):
                if isinstance(child, widgets.HTML) and re.sub("<[^>]+>", "", child.value) == label:
                    for after in children[i + 1:]:
                        fields = [w for w in walk(after)
                                  if isinstance(w, (widgets.BoundedIntText,
                                                    widgets.BoundedFloatText))]
                        if fields:
                            return fields[0]
    raise LookupError(label)


def training_form(notebook, exp):
    from vexo.dashboard.trainboard import ModelParameterPanel
    form, _, controls = ModelParameterPanel("Tree", model_param_items["tree"]).train_panel()
    return [form], controls


def local_index(notebook, triage_exp):
    from vexo.dashboard.insightboard import Insightboard
    exp = quick_experiment("diabetes", models=("tree",))
    panel = Insightboard(exp)
    panel.insightboard().children[0].value = "tree"
    root = panel.local_panel()
    return [root], len(exp.data.x)


@pytest.mark.parametrize("where, label, typed, kept, said", [
    ("diagnose", "Noise Step:", -1, 0, "-1 is below the smallest value allowed, 0: set to 0."),
    ("training", "Max_depth:", -3, 1, "-3 is below the smallest value allowed, 1: set to 1."),
    ("local", "Sample Index:", 5000, 441,
     "5000 is above the largest value allowed, 441: set to 441."),
], ids=["noise step", "max depth", "sample index"])
def test_a_value_typed_outside_a_fields_range_is_brought_in_and_said(notebook, exp, triage_exp,
                                                                     where, label, typed, kept,
                                                                     said):
    if where == "diagnose":
        roots = diagnose(notebook, triage_exp)
        field = field_by_label(roots, label)
    elif where == "training":
        roots, controls = training_form(notebook, exp)
        field = controls[label.rstrip(":")]
    else:
        roots, _ = local_index(notebook, triage_exp)
        field = field_by_label(roots, label)
    note = note_of(field, roots)
    assert note.layout.display == "none" and note_text(note) == ""
    field.value = typed
    assert field.value == kept
    assert note.layout.display != "none" and note_text(note) == said
    assert "notification warn" in note.value
    field.value = kept  # a value in range takes the note away
    assert note.layout.display == "none"


@pytest.mark.parametrize("build", BUILDERS)
def test_every_bounded_field_is_bounded_in_the_kernel_and_placed_with_its_note(notebook, exp,
                                                                              triage_exp, build):
    roots = shown(notebook, build(notebook, triage_exp if build is diagnose else exp))
    fields = every(roots, (widgets.BoundedIntText, widgets.BoundedFloatText))
    assert fields
    for field in fields:
        state = field.get_state()
        # the browser gets no range to clamp to on its own
        assert "min" not in state and "max" not in state
        assert state["_model_name"] in ("IntTextModel", "FloatTextModel")
        note_of(field, roots)
