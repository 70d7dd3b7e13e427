import numpy as np
import pytest

from vexo.models.gam import GAMClassifier, GAMRegressor
from vexo.models.gaminet import GAMINetClassifier, GAMINetRegressor
from vexo.models.reludnn import LocalLinearModels, ReluDNNRegressor


@pytest.fixture
def small():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(120, 3))
    return x, x[:, 0] - 2 * x[:, 1] + rng.normal(scale=0.1, size=120)


@pytest.mark.parametrize("params,message", [
    ({"dropout_prob": 0.3}, "dropout"),
    ({"iht": True}, "hard thresholding"),
    ({"device": "cuda"}, "device"),
    ({"hidden_layer_sizes": []}, "hidden_layer_sizes"),
    ({"val_ratio": 0}, "val_ratio"),
])
def test_relu_network_refuses_what_the_mlp_cannot_honour(small, params, message):
    with pytest.raises(ValueError, match=message):
        ReluDNNRegressor(**params).fit(*small)


@pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")
def test_local_linear_models_of_a_known_network():
    # f(x) = 2 relu(x) + 3 relu(-x) + 1: slope 2 right of 0, slope -3 left of it, bias 1
    x = np.array([[-2.0], [-1.0], [1.0], [2.0], [3.0]])
    net = ReluDNNRegressor(hidden_layer_sizes=[2], max_epochs=5, val_ratio=0.4).fit(x, x.ravel())
    net.mlp_.coefs_ = [np.array([[1.0, -1.0]]), np.array([[2.0], [3.0]])]
    net.mlp_.intercepts_ = [np.zeros(2), np.array([1.0])]
    llms = LocalLinearModels(net, x, ["x"], y=x.ravel())
    assert llms.count_llms.tolist() == [3, 2]
    assert llms.all_bias_weight.tolist() == [[1.0, 2.0], [1.0, -3.0]]
    assert [idx.tolist() for idx in llms.sample_idx_by_llms] == [[2, 3, 4], [0, 1]]
    assert np.allclose(llms.center_llms.ravel(), [2.0, -1.5])
    assert np.allclose(llms.ystd_llms, [2.0 * x.std(), 3.0 * x.std()])
    assert np.allclose(llms.output(x), net.predict(x))
    assert llms.summary()["Count"].tolist() == [3, 2]


@pytest.mark.parametrize("cls", [GAMINetRegressor, GAMINetClassifier])
def test_gaminet_exists_but_cannot_train(small, cls):
    est = cls()
    assert est.get_params()["subnet_size_interaction"] == (20, 20)
    with pytest.raises(NotImplementedError, match="not available in this package"):
        est.fit(*small)


def test_gam_refuses_impossible_settings(small):
    x, y = small
    with pytest.raises(ValueError, match="exactly two classes"):
        GAMClassifier().fit(x, np.arange(120) % 3)
    with pytest.raises(ValueError, match="greater than spline_order"):
        GAMRegressor(n_splines=3, spline_order=3).fit(x, y)
    with pytest.raises(ValueError, match="feature_types"):
        GAMRegressor(feature_types=["numerical"]).fit(x, y)
    fitted = GAMRegressor(n_splines=6).fit(x, y)
    with pytest.raises(ValueError, match="columns"):
        fitted.predict(x[:, :2])


@pytest.mark.parametrize("regressor,classifier", [
    ("vexo.models.gam:GAMRegressor", "vexo.models.gam:GAMClassifier"),
    ("vexo.models.reludnn:ReluDNNRegressor", "vexo.models.reludnn:ReluDNNClassifier"),
    ("vexo.models.gaminet:GAMINetRegressor", "vexo.models.gaminet:GAMINetClassifier"),
    ("vexo.models.tree:VxDecisionTreeRegressor", "vexo.models.tree:VxDecisionTreeClassifier"),
])
def test_families_are_told_apart_by_scikit_learn(regressor, classifier):
    import importlib

    from sklearn.base import is_classifier, is_regressor

    def make(path):
        module, name = path.split(":")
        return getattr(importlib.import_module(module), name)()

    reg, clf = make(regressor), make(classifier)
    assert is_regressor(reg) and not is_classifier(reg)
    assert is_classifier(clf) and not is_regressor(clf)
    assert type(reg).__name__ == regressor.split(":")[1]


def test_relu_network_l1_penalty_zeroes_weights_and_keeps_units(small):
    x, y = small
    plain = ReluDNNRegressor(hidden_layer_sizes=[8], l1_reg=0.0, max_epochs=40).fit(x, y)
    sparse = ReluDNNRegressor(hidden_layer_sizes=[8], l1_reg=50.0, max_epochs=40).fit(x, y)
    assert sum(int((w == 0).sum()) for w in plain.coefs_) == 0
    assert sum(int((w == 0).sum()) for w in sparse.coefs_) > 0
    # the weights folded back to the caller's units still give the network's own output
    assert np.allclose(sparse.predict(x), sparse.mlp_.predict(x))


def test_gam_reports_iterations_that_do_not_converge(small, capsys):
    from sklearn.exceptions import ConvergenceWarning

    x, _ = small
    with pytest.warns(ConvergenceWarning, match="max_iter=2"):
        gam = GAMClassifier(n_splines=6, max_iter=2).fit(x, (x[:, 0] > 0).astype(int))
    assert gam.converged_ is False and capsys.readouterr().out == ""
