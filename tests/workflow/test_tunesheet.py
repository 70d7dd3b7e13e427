"""The hyper-parameter form table: its exact contents and the invariants its readers rely on."""
import pytest

from vexo.workflow import tunesheet

TABLE = tunesheet.model_param_items
BOUNDED = ("BoundedIntText", "BoundedFloatText")


def entries():
    for model, params in TABLE.items():
        for key, entry in params.items():
            yield model, key, entry


def test_models_and_parameter_order():
    assert list(TABLE) == ["glm", "gam", "tree", "ebm", "gaminet", "reludnn"]
    assert [len(p) for p in TABLE.values()] == [2, 4, 4, 10, 11, 14]
    assert list(TABLE["reludnn"]) == [
        "hidden_layer_sizes", "max_epochs", "learning_rate", "batch_size", "l1_reg",
        "dropout_prob", "val_ratio", "iht", "phase_epochs", "threshold", "device", "verbose",
        "n_epoch_no_change", "random_state",
    ]
    for model in ("ebm", "gaminet", "reludnn"):
        assert list(TABLE[model])[-1] == "random_state"
        assert TABLE[model]["random_state"] == ["BoundedIntText", [0, 0, 10000], "Random_state", 0]


@pytest.mark.parametrize("model,key,entry", list(entries()), ids=lambda v: str(v)[:24])
def test_entry_invariants(model, key, entry):
    widget, options, label, default = entry
    assert len(entry) == 4
    assert (widget == "") == (label == "")
    if widget in BOUNDED:
        initial, lower, upper = options
        assert lower <= initial <= upper
        assert initial == default and type(initial) is type(default)
        assert type(lower) is int and type(upper) is int
    elif widget == "Dropdown":
        assert options[0] in options[1] and options[0] == default
    elif widget == "Text":
        assert len(options) == 2 and all(isinstance(o, str) for o in options)
    else:
        assert options == []


@pytest.mark.parametrize("model", list(TABLE))
def test_labels_unique_within_a_model(model):
    labels = [e[2] for e in TABLE[model].values() if e[2]]
    assert len(labels) == len(set(labels))


def test_text_fields_are_exactly_the_list_parameters():
    text = sorted((m, k) for m, k, e in entries() if e[0] == "Text")
    assert text == sorted([("reludnn", "hidden_layer_sizes")] + [
        ("gaminet", k) for k in ("mono_increasing_list", "mono_decreasing_list",
                                 "subnet_size_main_effect", "subnet_size_interaction",
                                 "max_epochs", "learning_rates")])


@pytest.mark.parametrize("model,key,expected", [
    ("glm", "l1_regularzation", ["BoundedFloatText", [0.0, 0, 100], "L1_regularzation", 0.0]),
    ("gam", "n_splines", ["BoundedIntText", [20, 1, 1000], "n_knots", 20]),
    ("tree", "criterion", ["Dropdown", ["gini", ["gini", "entropy", "log_loss"]], "Criterion", "gini"]),
    ("ebm", "feature_names", ["", [], "", None]),
    ("ebm", "early_stopping_tolerance",
     ["BoundedFloatText", [0.0001, 0, 1], " Early_stop_tol", 0.0001]),
    ("gaminet", "mono_increasing_list",
     ["Text", ["", '1,2... or "f1","f2"...'], "Feature_increasing", []]),
    ("gaminet", "subnet_size_main_effect", ["Text", ["[20,]", "[40,40]..."], "Subnet1_size", [20]]),
    ("gaminet", "max_epochs",
     ["Text", ["1000, 1000, 1000", "1000, 1000, 1000"], "Max_epochs", [1000, 1000, 1000]]),
    ("gaminet", "learning_rates",
     ["Text", ["1e-3, 1e-3, 1e-4", "1e-3, 1e-3, 1e-4"], "Learning_rates", [0.001, 0.001, 0.0001]]),
    ("gaminet", "early_stop_thres", ["", [], "", ["auto", "auto", "auto"]]),
    ("reludnn", "hidden_layer_sizes", ["Text", ["[40,40]", ""], "Layer_sizes", [40, 40]]),
    ("reludnn", "batch_size", ["BoundedIntText", [500, 1, 100000], "Batch_size", 500]),
    ("reludnn", "l1_reg", ["BoundedFloatText", [0.00001, 0, 1], "L1_regularization", 0.00001]),
])
def test_entries_as_stored(model, key, expected):
    assert TABLE[model][key] == expected


def test_kinds_of_stored_values():
    assert TABLE["reludnn"]["verbose"][3] == "False"
    assert TABLE["reludnn"]["iht"][3] is False
    dropout = TABLE["reludnn"]["dropout_prob"]
    assert dropout[0] == "BoundedFloatText" and type(dropout[1][0]) is int and type(dropout[3]) is int
    assert len('1,2... or "f1","f2"...') == 22
