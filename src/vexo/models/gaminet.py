"""GAMI-Net model family: the estimator classes exist with their parameters, but cannot be trained here."""

from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin

__all__ = ["GAMINetRegressor", "GAMINetClassifier", "UNAVAILABLE_MESSAGE"]

UNAVAILABLE_MESSAGE = ("GAMI-Net is not available in this package: its only implementation "
                       "needs a deep-learning runtime that vexo does not ship.")


class _GAMINetBase(BaseEstimator):
    def __init__(self, interact_num=10, batch_size=1000, mono_increasing_list=(),
                 mono_decreasing_list=(), subnet_size_main_effect=(20,),
                 subnet_size_interaction=(20, 20), max_epochs=(1000, 1000, 1000),
                 learning_rates=(0.001, 0.001, 0.0001), n_jobs=8,
                 early_stop_thres=("auto", "auto", "auto"), random_state=0):
        self.interact_num = interact_num
        self.batch_size = batch_size
        self.mono_increasing_list = mono_increasing_list
        self.mono_decreasing_list = mono_decreasing_list
        self.subnet_size_main_effect = subnet_size_main_effect
        self.subnet_size_interaction = subnet_size_interaction
        self.max_epochs = max_epochs
        self.learning_rates = learning_rates
        self.n_jobs = n_jobs
        self.early_stop_thres = early_stop_thres
        self.random_state = random_state

    def fit(self, X, y):
        """Refuse to train: raises `NotImplementedError` saying the family is not available."""
        raise NotImplementedError(UNAVAILABLE_MESSAGE)

    def predict(self, X):
        """Refuse to predict: an untrained GAMI-Net has nothing to predict with."""
        raise NotImplementedError(UNAVAILABLE_MESSAGE)


class GAMINetRegressor(RegressorMixin, _GAMINetBase):
    """GAMI-Net regressor placeholder with the hyper-parameter table's parameters.

    Parameters (defaults): `interact_num` (10), `batch_size` (1000), `mono_increasing_list` and
    `mono_decreasing_list` (empty), `subnet_size_main_effect` ((20,)), `subnet_size_interaction`
    ((20, 20)), `max_epochs` ((1000, 1000, 1000)), `learning_rates` ((0.001, 0.001, 0.0001)),
    `n_jobs` (8), `early_stop_thres` (("auto",) * 3), `random_state` (0). `fit` raises
    `NotImplementedError`: the family is not available in this package.
    """


class GAMINetClassifier(ClassifierMixin, _GAMINetBase):
    """GAMI-Net classifier placeholder; parameters as `GAMINetRegressor`, and `fit` raises likewise."""

    def predict_proba(self, X):
        """Refuse to predict: an untrained GAMI-Net has nothing to predict with."""
        raise NotImplementedError(UNAVAILABLE_MESSAGE)
