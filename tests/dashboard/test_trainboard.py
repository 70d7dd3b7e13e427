import copy
import html
import re

import ipywidgets as widgets
import pytest

from notebook import find, find_one
from vexo.dashboard.trainboard import ModelParameterPanel, ModelTrainingPanel, ModelTuningPanel
from vexo.workflow.experiment import quick_experiment
from vexo.workflow.tunesheet import model_param_items

NAMES = {"glm": "GLM", "gam": "GAM", "tree": "Tree", "ebm": "EBM", "gaminet": "GAMINet",
         "reludnn": "ReLU-DNN"}


@pytest.fixture
def exp():
    return quick_experiment("diabetes", models=())


class Card:
    """The training panel's pieces as train_all_panel wires them, for clicking through."""

    def __init__(self, nb, exp):
        self.nb, self.exp = nb, exp
        self.panel = ModelTrainingPanel(None, exp, exp.dataset, list(model_param_items), NAMES,
                                        model_param_items)
        (self.models, self.config_out, self.rows, self.forms,
         self.names) = self.panel.train_box_panel()
        (self.run_area, self.reg_out, self.reg_cap, self.train_cap, self.board, self.reg_board,
         self.progress) = self.panel.train_register_panel(self.rows, self.forms, self.names)

    def tick(self, *keys):
        for key in keys:
            self.rows[key]["check"].value = True

    def run(self):
        (row,) = self.nb.objects(self.run_area)
        find_one(row, widgets.Button, description="RUN").click()

    def register(self, name):
        (row,) = self.nb.objects(self.reg_out)
        find_one(row, widgets.Dropdown).value = name
        find_one(row, widgets.Button, description="Register").click()

    def texts(self, area):
        return html.unescape(" | ".join(self.nb.texts(area)))


def notice(widget):
    """(signal, text) of a notification widget."""
    match = re.fullmatch(r"<p class='notification (\w+)'>(.*)</p>", widget.value, re.S)
    return match[1], html.unescape(match[2])


def test_parameter_panel_renders_each_widget_type():
    panel = ModelParameterPanel()
    assert panel.model_name == "" and panel.parameter_dict == {}
    assert ModelParameterPanel().parameter_dict is not panel.parameter_dict
    box = panel.widget_render(["BoundedIntText", [5, 1, 10], "x", 5], "")
    assert isinstance(box, widgets.BoundedIntText)
    assert (box.value, box.min, box.max, box.layout.width) == (5, 1, 10, "auto")
    drop = panel.widget_render(["Dropdown", ["b", ["a", "b", "c"]]], "D:")
    assert (drop.options, drop.value, drop.description) == (("a", "b", "c"), "b", "D:")
    text = panel.widget_render(["Text", ["", "hint"]], "Min:")
    assert (text.value, text.placeholder, text.description) == ("", "hint", "Min:")
    for odd in ([""], ["text", ["", ""]], [3, [1, 2, 3]]):
        assert panel.widget_render(odd, "") is None
    with pytest.raises(IndexError):
        panel.widget_render(["BoundedFloatText", [0.1, 0.0]], "")


def test_training_form_follows_the_table():
    table = {"a": ["BoundedIntText", [1, 0, 5], "Alpha", 1], "hidden": ["", [], "", 0],
             "b": ["Text", ["x", ""], " Early_stop_tol", "x"]}
    form, name_field, controls = ModelParameterPanel("GLM", table).train_panel()
    assert name_field.value == "GLM" and name_field.placeholder == "Input name"
    assert list(controls) == ["Alpha", " Early_stop_tol"]
    labels = [w.value for w in find(form, widgets.HTML)]
    assert "Alpha:" in labels and " Early_stop_tol:" in labels
    controls["Alpha"].value = 3
    assert find(form, widgets.BoundedIntText)[0].value == 3
    with pytest.raises(ValueError, match="unknown widget type"):
        ModelParameterPanel("x", {"p": ["Slider", [1], "P", 1]}).train_panel()


@pytest.mark.parametrize("sig, extra", [(0, 0), (1, 2), (2, 1), (3, 0), (True, 2)])
def test_search_space_form_by_family(sig, extra):
    ranges = {"n_interactions": [["BoundedIntText", [5, 0, 100]], ["BoundedIntText", [20, 0, 100]]]}
    result = ModelParameterPanel("m", ranges).tune_panel(sig)
    assert len(result) == 3 + extra
    content, up, down = result[:3]
    assert (down["n_interactions"].value, up["n_interactions"].value) == (5, 20)
    if sig == 1:
        assert [t.value for t in result[3:]] == ["[20, ]; [40, 40]; [100, 100]", "[20, ]; [40, 40]"]


def test_search_range_rows_fit_their_card():
    # Cells wider than the row together, or fields sized by their content, stuck out of the card.
    ranges = {"l1_regularization": [["BoundedFloatText", [1e-5, 0, 1]],
                                    ["BoundedFloatText", [0.01, 0, 1]]]}
    content = ModelParameterPanel("m", ranges).tune_panel(2)[0]
    rows = [r for r in find(content, widgets.HBox) if len(r.children) == 3]
    assert rows
    for row in rows:
        assert sum(float(c.layout.width.rstrip("%")) for c in row.children) <= 100
        assert [c.children[0].layout.width for c in row.children[1:]] == ["94%", "94%"]


def test_settings_button_shows_and_hides_forms(notebook, exp):
    card = Card(notebook, exp)
    assert [r.children[0].description.replace(" (unavailable)", "")
            for r in card.models.children] == list(NAMES.values())
    card.rows["glm"]["button"].click()
    assert card.panel.last_but == "glm"
    assert notebook.objects(card.config_out)[0] is not None
    card.rows["tree"]["button"].click()
    (shown,) = notebook.objects(card.config_out)
    assert find(shown, widgets.Text)[0] is card.names["tree"]
    card.rows["tree"]["button"].click()
    assert card.panel.last_but == 0 and notebook.objects(card.config_out) == []


def test_training_run_trains_ranks_and_registers(notebook, exp):
    card = Card(notebook, exp)
    card.tick("glm", "tree")
    card.names["tree"].value = "my tree"
    card.run()
    assert exp.model_list == ["glm", "tree"]
    assert list(exp.custom_model_dict) == ["GLM", "my tree"]
    assert card.panel.model_name_config["tree"] == "my tree"
    assert "Model Training Done" in card.texts(card.train_cap)
    assert notebook.objects(card.progress) == []
    board = notebook.objects(card.board)[-1]
    assert "highlight" in board.value and "my tree" in board.value
    (row,) = notebook.objects(card.reg_out)
    assert find_one(row, widgets.Dropdown).options == ("Select Model", "GLM", "my tree")

    card.register("Select Model")
    assert "Please select a model to register" in card.texts(card.reg_cap)
    card.register("my tree")
    assert "Register my tree Done" in card.texts(card.reg_cap)
    assert exp.registered_model_list == ["my tree"]
    heading, table = notebook.objects(card.reg_board)
    assert "Registered Model" in find(heading, widgets.HTML)[1].value and "my tree" in table.value
    card.register("my tree")
    assert "The model is already registered" in card.texts(card.reg_cap)

    # The same typed name again gets the first free suffix.
    card.run()
    assert list(exp.custom_model_dict) == ["GLM", "my tree", "GLM_v2", "my tree_v2"]


def test_run_with_nothing_ticked_asks_for_a_model(notebook, exp):
    card = Card(notebook, exp)
    card.run()
    assert "Please select a model" in card.texts(card.train_cap)
    assert "Done" not in card.texts(card.train_cap)
    assert exp.model_list == [] and exp.custom_model_dict == {}


def test_name_with_every_variant_taken_is_reported(notebook, exp):
    card = Card(notebook, exp)
    placeholder = {"pipeline": None}
    exp.custom_model_dict.update({"GLM": placeholder})
    exp.custom_model_dict.update({f"GLM_v{n}": placeholder for n in range(2, 20)})
    card.tick("glm", "tree")
    card.run()
    text = card.texts(card.train_cap)
    assert "No free name for GLM" in text and "Model Training Done" in text
    assert exp.custom_model_dict["Tree"]["pipeline"].is_trained


def test_failed_training_is_reported_and_not_offered(notebook, exp, monkeypatch):
    card = Card(notebook, exp)
    original = exp.singlerun

    def singlerun(name):
        if name == "Tree":
            return "failed: ValueError: boom"
        return original(name)

    monkeypatch.setattr(exp, "singlerun", singlerun)
    card.names["tree"].value = "Tree"
    card.tick("tree")
    card.run()
    text = card.texts(card.train_cap)
    assert "Training Tree failed: ValueError: boom" in text and "failed: failed" not in text
    assert "Tree" not in exp.custom_model_dict
    (row,) = notebook.objects(card.reg_out)
    assert find_one(row, widgets.Dropdown).options == ("Select Model",)


@pytest.mark.parametrize("failing, warning, closing, signal", [
    ((), (), "Model Training Done", "info"),
    (("Tree",), (), "Model Training Done: 1 trained, 1 failed", "warn"),
    (("GLM", "Tree"), (), "Model Training Done: 0 trained, 2 failed", "warn"),
    ((), ("GLM",), "Model Training Done: 2 trained (1 with warnings, shown under the "
                   "leaderboard)", "warn"),
    (("Tree",), ("GLM",), "Model Training Done: 1 trained (1 with warnings, shown under the "
                          "leaderboard), 1 failed", "warn"),
])
def test_closing_notice_counts_failures_and_warnings(notebook, exp, monkeypatch, failing,
                                                     warning, closing, signal):
    from sklearn.exceptions import ConvergenceWarning

    original = exp.singlerun

    def singlerun(name):
        if name in failing:
            exp.custom_model_dict[name]["pipeline"].status = "failed: ValueError: boom"
            return "failed: ValueError: boom"
        status = original(name)
        if name in warning:
            exp.custom_model_dict[name]["pipeline"].fit_warnings = [ConvergenceWarning("stop")]
        return status

    monkeypatch.setattr(exp, "singlerun", singlerun)
    card = Card(notebook, exp)
    card.tick("glm", "tree")
    card.run()
    notices = [notice(n) for n in notebook.objects(card.train_cap)]
    assert [text for kind, text in notices if kind == "error"] == [
        f"Training {name} failed: ValueError: boom" for name in failing]
    assert notices[-1] == (signal, closing)


# Typed list texts as the run stores them in the experiment's parameter table.
@pytest.mark.parametrize("key, label, param, text, expected", [
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "20,20", [20, 20]),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "[20,20]", [20, 20]),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "[20]", [20]),
    ("gaminet", "Subnet2_size", "subnet_size_interaction", " [20,] ", [20]),
    ("gaminet", "Subnet2_size", "subnet_size_interaction", "[ '20' , \"30\" ]", [20, 30]),
    ("gaminet", "Max_epochs", "max_epochs", "1000, 1000,, 1000,", [1000, 1000, 1000]),
    ("gaminet", "Max_epochs", "max_epochs", "", []),
    ("gaminet", "Learning_rates", "learning_rates", "1e-3, 1e-3, 1e-4", [0.001, 0.001, 0.0001]),
    ("reludnn", "Layer_sizes", "hidden_layer_sizes", "[40,40]", [40, 40]),
    ("reludnn", "Layer_sizes", "hidden_layer_sizes", "40", [40]),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "", "enter at least one size"),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "[20", "unbalanced brackets"),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "[20, x]", "'x' is not a whole number"),
    ("gaminet", "Subnet1_size", "subnet_size_main_effect", "[0]", "must be at least 1"),
    ("gaminet", "Max_epochs", "max_epochs", "1.5", "'1.5' is not a whole number"),
    ("gaminet", "Learning_rates", "learning_rates", "1e-3, fast", "'fast' is not a number"),
    ("reludnn", "Layer_sizes", "hidden_layer_sizes", "__import__('os')", "is not a whole number"),
    ("reludnn", "Layer_sizes", "hidden_layer_sizes", "[[40]]", "one list of numbers"),
])
def test_list_texts_parse_soundly(notebook, exp, key, label, param, text, expected):
    card = Card(notebook, exp)
    card.tick("glm")
    card.forms[key][label].value = text
    before = exp.tunesheet
    card.run()
    if isinstance(expected, list):
        assert exp.tunesheet[key][param] == expected
        assert "Model Training Done" in card.texts(card.train_cap)
    else:
        # The field is named as the form shows it, not by the parameter's key.
        message = card.texts(card.train_cap)
        assert f"{NAMES[key]} {label}: " in message and expected in message
        assert f"{key}_{param}" not in message
        assert exp.model_list == [] and exp.tunesheet is before
        assert exp.custom_model_dict == {} and notebook.objects(card.progress) == []


@pytest.mark.parametrize("text, expected", [
    ("0,2", lambda names: [names[0], names[2]]),
    ('"bmi", "age"', lambda names: ["bmi", "age"]),
    (" 1 , 'sex' ", lambda names: [names[1], "sex"]),
    ("", lambda names: []),
    ("99", "out of range"),
    ('"height"', "not a feature name"),
])
def test_feature_lists_are_checked_against_the_features(notebook, exp, monkeypatch, text,
                                                        expected):
    card = Card(notebook, exp)
    calls = []
    pipeline = exp.model_dict["gaminet"]["pipeline"]
    names = list(pipeline.get_feature_names())
    monkeypatch.setattr(type(pipeline), "get_feature_names",
                        lambda self: calls.append(1) or names)
    # Unticked, the text is not looked up at all.
    card.forms["gaminet"]["Feature_increasing"].value = text
    card.tick("glm")
    card.run()
    assert calls == []
    # Ticked (training itself is not the point here; the row's own box cannot be ticked while
    # the family is unavailable, so a plain box stands in for it).
    monkeypatch.setattr(exp, "singlerun", lambda name: "failed: skipped")
    card.rows["gaminet"]["check"] = widgets.Checkbox(value=True)
    card.run()
    if callable(expected):
        assert exp.tunesheet["gaminet"]["mono_increasing_list"] == expected(names)
        assert len(calls) == (1 if text else 0)
    else:
        assert expected in card.texts(card.train_cap)


def test_entry_card_layout(notebook, exp):
    panel = ModelTrainingPanel("colab", exp, exp.dataset, list(model_param_items), NAMES,
                               model_param_items)
    card = panel.train_all_panel()
    assert "card" in card._dom_classes and len(card.children) == 12
    assert card.children[0].layout.width == "80%"
    assert "register-btn-colab" in card.children[8]._dom_classes
    bare = ModelTrainingPanel()
    assert bare.platform is None and bare.experiment is None
    assert bare.model_item == {} and bare.model_lis == [] and bare.model_name_list == []


def test_each_panel_works_on_its_own_tables(exp):
    # Two panels and two parameter forms built from one table: an edit made through one of
    # them reaches neither the other nor the shared table.
    before = copy.deepcopy(model_param_items)
    first = ModelTrainingPanel(None, exp, exp.dataset, list(model_param_items), NAMES,
                               model_param_items)
    second = ModelTrainingPanel(None, exp, exp.dataset, list(model_param_items), NAMES,
                                model_param_items)
    first.model_item["glm"]["l1_regularzation"][1][0] = 7.0
    first.model_lis.append("extra")
    first.model_name_list["glm"] = "Renamed"
    assert second.model_item["glm"]["l1_regularzation"][1][0] == 0.0
    assert second.model_lis == list(model_param_items) and second.model_name_list == NAMES
    for bare in (ModelTrainingPanel(), ModelParameterPanel()):
        for attr in ("model_item", "model_lis", "parameter_dict"):
            if hasattr(bare, attr):
                getattr(bare, attr).append("x") if isinstance(getattr(bare, attr), list) \
                    else getattr(bare, attr).update(x=1)
    assert ModelTrainingPanel().model_item == {} and ModelTrainingPanel().model_lis == []
    assert ModelParameterPanel().parameter_dict == {}
    form_panel = ModelParameterPanel("GLM", model_param_items["glm"])
    form_panel.parameter_dict["l2_regularzation"][2] = "Changed"
    assert model_param_items == before


@pytest.mark.parametrize("task, offered, initial", [
    ("Regression", ("squared_error", "friedman_mse", "absolute_error", "poisson"),
     "squared_error"),
    ("Classification", ("gini", "entropy", "log_loss"), "gini"),
])
def test_tree_form_offers_the_criteria_of_the_task(notebook, task, offered, initial):
    data = "diabetes" if task == "Regression" else "credit_classification"
    exp = quick_experiment(data, models=())
    assert exp.task_type == task
    card = Card(notebook, exp)
    chooser = card.forms["tree"]["Criterion"]
    assert (chooser.options, chooser.value) == (offered, initial)
    assert card.panel.model_item["tree"] == model_param_items["tree"]
    card.tick("tree")
    chooser.value = offered[-1]
    card.run()
    assert exp.custom_model_dict["Tree"]["pipeline"].estimator.criterion == offered[-1]
    assert [notice(n) for n in notebook.objects(card.train_cap)] == [("info", "Model Training Done")]


# --- tuning -----------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def tuned_exp():
    return quick_experiment("diabetes", models=("glm", "reludnn"),
                            params={"reludnn": {"max_epochs": 5, "hidden_layer_sizes": [8]}})


class TuningCard:
    """The tuning panel's entry card with one model chosen."""

    def __init__(self, nb, exp, platform=None):
        self.nb, self.exp = nb, exp
        self.panel = ModelTuningPanel(platform, exp, exp.dataset)
        self.panel.show()
        self.card = nb.objects()[-1]
        self.chooser, self.area = self.card.children

    def choose(self, model):
        self.chooser.value = model
        (column,) = self.nb.objects(self.area)
        return TuningColumn(self.nb, column)


class TuningColumn:
    def __init__(self, nb, column):
        self.nb = nb
        self.settings_out, self.run_area, boards = column.children[1:4]
        self.settings = nb.objects(self.settings_out)
        self.board, self.cap = boards.children
        self.register_area, self.register_cap = column.children[6:8]
        self.forms = self.settings[0] if self.settings else None

    def field(self, kind, **values):
        return find_one(self.forms, kind, **values)

    def run(self):
        find_one(self.nb.objects(self.run_area)[0], widgets.Button, description="RUN").click()

    def register(self, index=None, name=None):
        (row,) = self.nb.objects(self.register_area)
        text, button = row.children[1:]
        box = find_one(row, widgets.BoundedIntText)
        if index is not None:
            box.value = index
        if name is not None:
            text.value = name
        button.click()

    def text(self, area):
        return html.unescape(" | ".join(self.nb.texts(area)))


def test_tuning_card_offers_every_trained_model(notebook, tuned_exp):
    tc = TuningCard(notebook, tuned_exp, "colab")
    assert tc.chooser.options == ("Select Model", "glm", "reludnn")
    assert tc.card.layout.width == "50%" and "card" in tc.card._dom_classes
    column = tc.choose("glm")
    assert tc.panel.tuning_name == "glm_tuned"
    assert "glm is not tunable" in column.text(column.settings_out)
    assert notebook.objects(column.run_area) == []


def test_tuning_run_and_registration(notebook, tuned_exp):
    tc = TuningCard(notebook, tuned_exp)
    column = tc.choose("reludnn")
    column.register()
    assert "Please run the tuning first" in column.text(column.register_cap)
    column.field(widgets.Text).value = "[8]; [4, 4]"
    find_one(column.forms, widgets.BoundedIntText).value = 2
    column.run()
    space = tc.panel.config_space
    assert list(space) == ["l1_reg", "hidden_layer_sizes"]
    assert space["l1_reg"]["Range"] == [1e-05, 0.01] and space["l1_reg"]["Wrapper"](3) == 3
    assert space["hidden_layer_sizes"]["Mapping"] == [[8], [4, 4]]
    assert "Model Tuning Done" in column.text(column.cap)
    assert "highlight" in notebook.objects(column.board)[-1].value
    board, params = tuned_exp.tune_results["reludnn"]
    (row,) = notebook.objects(column.register_area)
    assert find_one(row, widgets.BoundedIntText).value == board.index[0]

    def said():
        return [notice(n) for n in notebook.objects(column.register_cap)]

    # Each refusal leaves the model unregistered and is said as an error.
    column.register(index=999)
    assert said() == [("error", "No tuning trial has the index 999")]
    column.register(index=int(board.index[0]), name="  ")
    assert said() == [("error", "Please enter a name for the tuned model")]
    assert "reludnn_tuned" not in tuned_exp.registered_model_list
    column.register(index=int(board.index[0]), name="reludnn_tuned")
    assert said() == [("info", "Register 'reludnn_tuned' Done")]
    assert "reludnn_tuned" in tuned_exp.registered_model_list
    # The name is taken whichever trial the refit would be of.
    column.register()
    assert said() == [("error", "A model is already registered as 'reludnn_tuned'; enter another "
                                "name")]


@pytest.mark.parametrize("change, message", [
    (lambda c: setattr(c.field(widgets.BoundedFloatText, description="Min:"), "value", 0.5),
     "must not exceed Max"),
    (lambda c: setattr(c.field(widgets.Dropdown, value="Random_Search"), "value", "Select Method"),
     "Please select a tuning method"),
    (lambda c: setattr(c.field(widgets.Dropdown, value="MSE"), "value", "Select Metrics"),
     "Please select a metric"),
    (lambda c: setattr(c.field(widgets.Text), "value", "[20, ]; [40, 40];"),
     "an empty candidate"),
    (lambda c: setattr(c.field(widgets.Text), "value", "[20]; __import__('os')"),
     "is not a number"),
])
def test_tuning_refuses_bad_settings_before_searching(notebook, tuned_exp, monkeypatch, change,
                                                      message):
    calls = []
    monkeypatch.setattr(tuned_exp, "tune_all", lambda **kw: calls.append(kw))
    tc = TuningCard(notebook, tuned_exp)
    column = tc.choose("reludnn")
    change(column)
    column.run()
    assert message in column.text(column.cap)
    assert calls == []


def test_each_tuning_card_reads_its_own_fields(notebook, tuned_exp, monkeypatch):
    seen = []

    def tune_all(**kw):
        seen.append(kw["config_space"]["hidden_layer_sizes"]["Mapping"])
        raise RuntimeError("stop here")

    monkeypatch.setattr(tuned_exp, "tune_all", tune_all)
    tc = TuningCard(notebook, tuned_exp)
    older = tc.choose("reludnn")
    older.field(widgets.Text).value = "[3]"
    # A second entry card of the same panel replaces the panel's field attributes.
    tc.panel.show()
    chooser, area = notebook.objects()[-1].children
    chooser.value = "reludnn"
    newer = TuningColumn(notebook, notebook.objects(area)[0])
    newer.field(widgets.Text).value = "[5]"
    older.run()
    assert seen == [[[3]]]
    assert "RuntimeError: stop here" in older.text(older.cap)


def test_failure_while_building_a_card_is_shown_in_it(notebook, tuned_exp):
    tc = TuningCard(notebook, tuned_exp)
    tc.panel.DataSet = None
    tc.chooser.value = "reludnn"
    assert "AttributeError" in " ".join(notebook.texts(tc.area))


def test_constructor_shows_the_icon_stylesheet(notebook, monkeypatch):
    import vexo.dashboard.trainboard as tb

    calls = []
    monkeypatch.setattr(tb, "expand_colab_cell_height", calls.append)
    panel = ModelTrainingPanel()
    assert calls == [None]
    # By default the front end serves the icons: nothing is linked, so nothing is fetched.
    (link,) = notebook.objects()
    assert "<link" not in link.value
    assert notebook.objects(panel._ModelTrainingPanel__progress) == []
    monkeypatch.setattr("vexo.dashboard.widgets.ICON_STYLESHEET", "icons/a\"b.css")
    ModelTrainingPanel()
    assert notebook.objects()[-1].value == '<link rel="stylesheet" href="icons/a&quot;b.css"/>'


def test_register_row_reports_a_model_gone_since_it_was_built(notebook, exp):
    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    del exp.custom_model_dict["GLM"]
    card.register("GLM")
    assert "no longer among the trained models" in card.texts(card.reg_cap)
    assert exp.registered_model_list == []


def test_a_run_again_never_takes_a_registered_name(notebook, exp):
    import numpy as np
    from sklearn.metrics import mean_squared_error
    from vexo.models.glm import GLMRegressor

    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    card.register("GLM")
    first = exp.custom_model_dict["GLM"]["pipeline"]
    # A tuned refit registered under the name a run would take next.
    refit = exp.refit_tuned("GLM", {"fit_intercept": False})
    exp.register_model(refit, name="GLM_v2")
    card.forms["glm"]["L2_regularzation"].value = 0.5
    card.run()
    assert list(exp.custom_model_dict) == ["GLM", "GLM_v3"]
    rerun = exp.custom_model_dict["GLM_v3"]["pipeline"]
    # The leaderboard shows the model trained now, with the changed setting, by its own name.
    board = notebook.objects(card.board)[1].value
    assert "GLM_v3" in board and "GLM_v2" not in board
    d = exp.data
    direct = GLMRegressor(l2_regularzation=0.5)
    direct.set_params(meta_info=rerun.estimator.get_params()["meta_info"])
    direct.fit(d.train_x, d.train_y.reshape(-1, 1))
    scores = exp.get_leaderboard("MSE").set_index("Model Name")["Test MSE"]
    assert scores["GLM_v3"] == pytest.approx(
        mean_squared_error(d.test_y, np.ravel(direct.predict(d.test_x))), rel=1e-9)
    assert scores["GLM"] == pytest.approx(
        mean_squared_error(d.test_y, np.ravel(first.estimator.predict(d.test_x))), rel=1e-9)
    card.register("GLM_v3")
    assert [notice(n) for n in notebook.objects(card.reg_cap)] == [("info", "Register GLM_v3 Done")]
    assert exp.registered_model_list == ["GLM", "GLM_v2", "GLM_v3"]
    assert [exp.registered_pipeline[n] for n in exp.registered_model_list] == [first, refit, rerun]
    # A registered model's trained entry removed: its name stays taken.
    del exp.custom_model_dict["GLM"]
    card.run()
    assert list(exp.custom_model_dict) == ["GLM_v3", "GLM_v4"]
    assert exp.registered_pipeline["GLM"] is first


def test_register_row_tells_the_model_registered_from_another_of_its_name(notebook, exp):
    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    refit = exp.refit_tuned("GLM", {"fit_intercept": False})
    exp.register_model(refit, name="GLM")  # through the experiment: replaces, as asked
    card.register("GLM")
    assert [notice(n) for n in notebook.objects(card.reg_cap)] == [
        ("error", "Another model is registered as GLM; this one was not registered, so as not to "
                 "replace it")]
    assert exp.registered_pipeline["GLM"] is refit and notebook.objects(card.reg_board) == []
    exp.register_model(exp.custom_model_dict["GLM"]["pipeline"], name="GLM")
    card.register("GLM")
    assert [notice(n) for n in notebook.objects(card.reg_cap)] == [
        ("warn", "The model is already registered")]


@pytest.mark.parametrize("typed, message", [
    ("  ", "Please enter a model name for GLM."),
    ("Select Model", '"Select Model" is what the choosers show before a choice, not '
                     "a model name; enter another name for GLM."),
])
def test_a_name_no_model_could_be_chosen_by_is_refused(notebook, exp, typed, message):
    card = Card(notebook, exp)
    card.tick("glm", "tree")
    card.names["glm"].value = typed
    card.run()
    assert [notice(n) for n in notebook.objects(card.train_cap)] == [("error", message)]
    assert exp.custom_model_dict == {} and exp.model_list == []


@pytest.mark.parametrize("typed, message", [
    ("glm", "A model is already registered as 'glm'; enter another name"),
    ("lin", "A trained model is named 'lin'; enter another name"),
    ("glm_tuned", None),
])
def test_a_tuned_refit_takes_only_a_free_name(notebook, monkeypatch, typed, message):
    from sklearn.linear_model import LinearRegression

    exp = quick_experiment("diabetes", models=("glm",))
    exp.add_model("lin", LinearRegression(), register=False)
    calls = []
    monkeypatch.setattr(exp, "refit_tuned", lambda model, params: calls.append(params))
    monkeypatch.setattr(exp, "register_model", lambda refit, name: calls.append(name))
    panel = ModelTuningPanel(None, exp, exp.dataset)
    panel.tuning_name = typed
    cap = widgets.Output()
    panel.register_panel(cap, [{"l1_reg": 0.1}], 0, "glm").children[2].click()
    (shown,) = [notice(n) for n in notebook.objects(cap)]
    if message is None:
        assert shown == ("info", f"Register '{typed}' Done") and calls == [{"l1_reg": 0.1}, typed]
    else:
        assert shown == ("error", message) and calls == []


def test_register_row_shows_the_refusal_of_a_model_of_another_preparation(notebook, exp):
    other = quick_experiment("diabetes", models=("glm",), test_ratio=0.3)
    exp.custom_model_dict["other GLM"] = other.custom_model_dict["glm"]
    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    card.register("other GLM")
    (shown,) = [notice(n) for n in notebook.objects(card.reg_cap)]
    assert shown[0] == "error"
    assert shown[1].startswith("ValueError: The model 'other GLM' cannot join this experiment: "
                               "it belongs to another preparation of the data (")
    assert "test ratio 0.2 -> 0.3" in shown[1]
    assert exp.registered_model_list == [] and notebook.objects(card.reg_board) == []
    card.register("GLM")
    assert "Register GLM Done" in card.texts(card.reg_cap)
    assert exp.registered_model_list == ["GLM"]


# --- what a run shows while it works, and the trials it registers ----------------------------


def test_messages_stay_up_while_the_search_and_the_refit_work(notebook, tuned_exp, monkeypatch):
    import pandas as pd

    tc = TuningCard(notebook, tuned_exp)
    column = tc.choose("reludnn")
    column.register()
    assert "Please run the tuning first" in column.text(column.register_cap)
    seen = {}

    def tune_all(**kw):
        seen["tuning"] = [notice(n) for n in notebook.objects(column.cap)]
        seen["register message"] = notebook.objects(column.register_cap)
        print("trial 1 of 10 ... chatter from the tuner")
        return pd.DataFrame({"score": [0.5, 0.7]}, index=[2, 0]), {0: {"l1_reg": 0.1},
                                                                    2: {"l1_reg": 0.2}}

    def refit_tuned(model, params):
        seen["refit"] = [notice(n) for n in notebook.objects(column.register_cap)]
        seen["params"] = params
        print("epoch 1 ... chatter from the refit")
        return tuned_exp.custom_model_dict[model]["pipeline"]

    monkeypatch.setattr(tuned_exp, "tune_all", tune_all)
    monkeypatch.setattr(tuned_exp, "refit_tuned", refit_tuned)
    column.run()
    assert seen["tuning"] == [("info", "Model Tuning ... 0 of 10 trials done, 0 s")]
    assert seen["register message"] == []
    assert [notice(n) for n in notebook.objects(column.cap)] == [("info", "Model Tuning Done")]
    column.register(name="reludnn_quiet")
    assert seen["refit"] == [("info", "Registering 'reludnn_quiet' ...")]
    assert seen["params"] == {"l1_reg": 0.2}
    assert [notice(n) for n in notebook.objects(column.register_cap)] == [
        ("info", "Register 'reludnn_quiet' Done")]
    for area in (column.cap, column.board, column.register_cap, column.register_area):
        assert "chatter" not in column.text(area)
    assert "chatter" not in " ".join(notebook.texts())


def test_failed_search_replaces_the_running_message(notebook, tuned_exp, monkeypatch):
    def tune_all(**kw):
        print("chatter")
        raise RuntimeError("search broke")

    monkeypatch.setattr(tuned_exp, "tune_all", tune_all)
    column = TuningCard(notebook, tuned_exp).choose("reludnn")
    column.run()
    assert [notice(n) for n in notebook.objects(column.cap)] == [
        ("error", "RuntimeError: search broke")]
    assert notebook.objects(column.board) == []


@pytest.mark.parametrize("trials, index, expected", [
    ([{"l1_reg": 0.1}, {"l1_reg": 0.2}], 1, {"l1_reg": 0.2}),
    ([{"l1_reg": 0.1}], 1, None),
    # A value equal to the index is no trial at that position.
    ([{"l1_reg": 0.1}, 3], 3, None),
    ({7: {"l1_reg": 0.7}}, 7, {"l1_reg": 0.7}),
    ({7: {"l1_reg": 0.7}}, 0, None),
])
def test_tuned_index_is_a_position_or_key_of_the_trials(notebook, tuned_exp, monkeypatch, trials,
                                                        index, expected):
    calls = []
    monkeypatch.setattr(tuned_exp, "refit_tuned", lambda model, params: calls.append(params))
    monkeypatch.setattr(tuned_exp, "register_model", lambda refit, name: None)
    panel = ModelTuningPanel(None, tuned_exp, tuned_exp.dataset)
    panel.tuning_name = "picked"
    cap = widgets.Output()
    row = panel.register_panel(cap, trials, index, "reludnn")
    row.children[2].click()
    (shown,) = [notice(n) for n in notebook.objects(cap)]
    if expected is None:
        assert calls == [] and shown == ("error", f"No tuning trial has the index {index}")
    else:
        assert calls == [expected] and shown == ("info", "Register 'picked' Done")


def test_unticked_gaminet_keeps_every_shown_parameter(notebook, exp, monkeypatch):
    seen = []
    original = exp.tunesheet_setting
    monkeypatch.setattr(exp, "tunesheet_setting", lambda cfg: seen.append(cfg) or original(cfg))
    card = Card(notebook, exp)
    card.forms["gaminet"]["Feature_increasing"].value = "0,2"
    card.tick("glm")
    card.run()
    (cfg,) = seen
    assert list(cfg) == list(card.panel.config_compare)
    for key, shown in card.panel.config_compare.items():
        assert list(cfg[key]) == list(shown)
    assert cfg["gaminet"]["mono_increasing_list"] == []
    assert cfg["gaminet"]["mono_decreasing_list"] == []
    assert cfg["gaminet"]["subnet_size_interaction"] == [20, 20]


def test_gaminet_row_is_unavailable_before_run(notebook, exp):
    card = Card(notebook, exp)
    check, gear = card.rows["gaminet"]["check"], card.rows["gaminet"]["button"]
    assert check.disabled and check.description == "GAMINet (unavailable)"
    assert "deep-learning runtime" in check.tooltip
    assert gear.disabled and gear.tooltip == check.tooltip
    assert not any(card.rows[k]["button"].disabled for k in NAMES if k != "gaminet")
    check.value = True
    assert check.value is False
    others = [card.rows[k]["check"] for k in NAMES if k != "gaminet"]
    assert not any(c.disabled for c in others)
    assert [c.description for c in others] == [n for k, n in NAMES.items() if k != "gaminet"]
    card.run()
    assert "Please select a model" in card.texts(card.train_cap)


def test_a_model_removed_since_the_tuning_chooser_was_built_is_named(notebook, exp):
    from sklearn.linear_model import LinearRegression

    exp.add_model("lin", LinearRegression(), register=False)
    tc = TuningCard(notebook, exp)
    del exp.custom_model_dict["lin"]
    tc.chooser.value = "lin"
    (shown,) = [notice(n) for n in notebook.objects(tc.area)]
    assert shown == ("error",
                     "KeyError: \"The model 'lin' is no longer among the trained models.\"")


def test_replaced_tuning_card_is_closed_and_let_go(notebook, tuned_exp):
    tc = TuningCard(notebook, tuned_exp)
    first = tc.choose("reludnn")
    fields = [*tc.panel.model_up_config.values(), *tc.panel.model_down_config.values(),
              tc.panel.layer_size_config]
    (row,) = notebook.objects(first.register_area)
    tc.choose("glm")
    # the panel keeps no field of a card that is gone, and the card's widgets are closed
    for kept in ("model_up_config", "model_down_config", "layer_size_config"):
        assert not hasattr(tc.panel, kept)
    assert all(w.comm is None for w in [*fields, row, *row.children])
    second = tc.choose("reludnn")
    assert tc.panel.layer_size_config is second.field(widgets.Text)


# --- what a run shows while it works and after it ---------------------------------------------


def test_a_long_fit_shows_the_model_its_place_and_the_time_it_has_run(notebook, exp, monkeypatch):
    import time

    card = Card(notebook, exp)
    seen = []
    original = exp.singlerun

    def slow_singlerun(name):
        bar, status = notebook.objects(card.progress)[0].children
        for _ in range(3):  # the fit holds the kernel thread; the text still moves on
            seen.append((name, bar.description, status.value))
            time.sleep(1.1)
        return original(name)

    monkeypatch.setattr(exp, "singlerun", slow_singlerun)
    card.tick("glm", "tree")
    card.run()
    glm = [s for s in seen if s[0] == "GLM"]
    assert [d for _, d, _ in glm] == ["Training GLM:"] * 3
    texts = [t for _, _, t in glm]
    assert texts[0] == "model 1 of 2, 0 s" and len(set(texts)) == 3
    assert all(re.fullmatch(r"model 1 of 2, \d s", t) for t in texts)
    assert [t for n, _, t in seen if n == "Tree"][0] == "model 2 of 2, 0 s"
    assert notebook.objects(card.progress) == []
    assert "Model Training Done" in card.texts(card.train_cap)


def test_the_tuning_message_counts_trials_and_the_best_score(notebook, tuned_exp, monkeypatch):
    tc = TuningCard(notebook, tuned_exp)
    column = tc.choose("reludnn")
    column.field(widgets.Text).value = "[4]; [3]"
    find_one(column.forms, widgets.BoundedIntText).value = 3
    shown = []
    original = tuned_exp.tune_all

    def tune_all(callback=None, **kwargs):
        def after_trial(*args):
            callback(*args)
            shown.append(notice(notebook.objects(column.cap)[0]))
        return original(callback=after_trial, **kwargs)

    monkeypatch.setattr(tuned_exp, "tune_all", tune_all)
    column.run()
    board, _ = tuned_exp.tune_results["reludnn"]
    scores = board.sort_index()["MSE"].to_numpy()
    expected = [f"Model Tuning ... {i + 1} of 3 trials done, best MSE so far "
                f"{min(scores[:i + 1]):.4g}, 0 s" for i in range(3)]
    assert [text.replace("1 s", "0 s") for _, text in shown] == expected
    assert [notice(n) for n in notebook.objects(column.cap)] == [("info", "Model Tuning Done")]


@pytest.fixture
def noted_exp():
    """An experiment on the mixed table, whose split leaves a level in the test rows alone: the
    experiment has a note on it."""
    from mixed_categorical import mixed_frame
    from vexo.workflow.experiment import Experiment
    from vexo.workflow.sourcekit import DataLoadAPI

    dataset = DataLoadAPI().data_load(data=mixed_frame())
    dataset.prepare_data(target="y", test_ratio=0.2, random_state=0, task_type="Regression")
    exp = Experiment(dataset)
    assert exp.notes
    return exp


def test_the_experiment_notes_are_shown_under_the_leaderboard(notebook, noted_exp):
    exp = noted_exp
    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    shown = notebook.objects(card.board)
    assert "Leaderboard" in find(shown[0], widgets.HTML)[1].value and "GLM" in shown[1].value
    assert [notice(n) for n in shown[2:]] == [("warn", note) for note in exp.notes]
    assert 'Not seen in training: cat = "violet"' in exp.notes[0]


def test_a_run_after_the_data_was_prepared_again_is_refused_in_the_panel(notebook, exp):
    card = Card(notebook, exp)
    card.tick("glm")
    card.run()
    exp.dataset.set_exclude(["bmi"])
    exp.dataset.prepare_data(target=exp.dataset.target_feature, test_ratio=0.2, random_state=0,
                             task_type="Regression")
    card.run()
    (shown,) = [notice(n) for n in notebook.objects(card.train_cap)]
    assert shown[0] == "error" and shown[1].startswith("RuntimeError: The data set was prepared "
                                                       "again after this experiment was built")
    assert "Build the experiment again" in shown[1]
    assert list(exp.custom_model_dict) == ["GLM"] and notebook.objects(card.progress) == []


# --- fit warnings: in view beside the notes, never a plain success ------------------------------

GAM_STOPPED = "The GAM's iterations did not converge within max_iter=1."


def test_a_model_that_trained_with_warnings_is_not_announced_as_plain_success(notebook, exp):
    import warnings

    from sklearn.exceptions import ConvergenceWarning

    card = Card(notebook, exp)
    card.tick("glm", "gam")
    card.forms["gam"]["Max_iterations"].value = 1
    # The panel shows the warning itself: a caller's "error" filter fails no trained model.
    with warnings.catch_warnings():
        warnings.simplefilter("error", ConvergenceWarning)
        card.run()
    assert exp.custom_model_dict["GAM"]["pipeline"].is_trained and exp.notes == []
    assert [notice(n) for n in notebook.objects(card.train_cap)] == [
        ("warn", "Model Training Done: 2 trained (1 with warnings, shown under the leaderboard)")]
    assert [notice(n) for n in notebook.objects(card.board)[2:]] == [("warn", f"GAM: {GAM_STOPPED}")]
    # A second run: each model's warning under its own name, once, beside the other's.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        card.run()
    assert not [w for w in caught if "GAM" in str(w.message) or "gam" in str(w.message)]
    assert [notice(n) for n in notebook.objects(card.board)[2:]] == [
        ("warn", f"GAM: {GAM_STOPPED}"), ("warn", f"GAM_v2: {GAM_STOPPED}")]
    assert exp.custom_model_dict["GLM_v2"]["pipeline"].notes == []


def test_model_warnings_follow_the_experiment_notes_under_the_board(notebook, noted_exp):
    exp = noted_exp
    card = Card(notebook, exp)
    card.tick("gam")
    card.forms["gam"]["Max_iterations"].value = 1
    card.run()
    assert [notice(n) for n in notebook.objects(card.board)[2:]] == [
        *(("warn", note) for note in exp.notes), ("warn", f"GAM: {GAM_STOPPED}")]
    # The model's notes keep both: the data's and its own.
    assert exp.custom_model_dict["GAM"]["pipeline"].notes == [*exp.notes, GAM_STOPPED]


def test_tuning_says_once_what_its_trials_warned_and_the_refit_its_own(notebook, monkeypatch):
    import warnings

    from sklearn.exceptions import ConvergenceWarning
    from vexo.models.reludnn import ReluDNNRegressor

    exp = quick_experiment("diabetes", models=("reludnn",),
                           params={"reludnn": {"max_epochs": 5, "hidden_layer_sizes": [8]}})
    fit = ReluDNNRegressor.fit

    def stopping_fit(self, X, y):
        if list(self.hidden_layer_sizes) == [3]:
            warnings.warn(ConvergenceWarning("stopped early: three units"))
        return fit(self, X, y)

    monkeypatch.setattr(ReluDNNRegressor, "fit", stopping_fit)
    column = TuningCard(notebook, exp).choose("reludnn")
    column.field(widgets.Text).value = "[3]; [4]"
    find_one(column.forms, widgets.BoundedIntText).value = 5
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        column.run()
        _, tuned = exp.tune_results["reludnn"]
        warned = [t for t in sorted(tuned) if tuned[t]["hidden_layer_sizes"] == [3]]
        assert 1 < len(warned) < 5  # the seeded draws give both kinds of trial
        assert [notice(n) for n in notebook.objects(column.cap)] == [
            ("info", "Model Tuning Done"),
            ("warn", f"reludnn: {len(warned)} of 5 tuning trials raised warnings (trials "
                     f"{', '.join(map(str, warned))}): stopped early: three units")]
        column.register(index=warned[0], name="three")
        assert [notice(n) for n in notebook.objects(column.register_cap)] == [
            ("info", "Register 'three' Done"), ("warn", "three: stopped early: three units")]
        calm = next(t for t in sorted(tuned) if t not in warned)
        column.register(index=calm, name="four")
        assert [notice(n) for n in notebook.objects(column.register_cap)] == [
            ("info", "Register 'four' Done")]
    assert not [w for w in caught if "three units" in str(w.message)]
    assert exp.registered_pipeline["three"].notes[-1] == "stopped early: three units"
    assert "stopped early: three units" not in exp.registered_pipeline["four"].notes
