"""Type stubs of the linear model estimators vexo.models.glm."""
from typing import Any, Mapping, Optional, Union

import numpy as np
from numpy.typing import ArrayLike
from sklearn.base import BaseEstimator
from sklearn.linear_model import (ElasticNet, Lasso, LinearRegression, LogisticRegression,
                                  Ridge)

MetaInfo = Mapping[str, Mapping[str, Any]]

class BaseVxLinear(BaseEstimator):
    meta_info: Optional[MetaInfo]
    feature_names: list[str]
    new_feature_names: list[str]
    coefficient_hier: list[str]
    coef_show: np.ndarray
    intercept_show: float
    mean_: np.ndarray
    n_features_in_: int  # raw features fitted (not encoded columns); predictions take exactly these
    cate_dict: dict[str, float]
    def __init__(self, meta_info: Optional[MetaInfo] = None) -> None: ...
    def prepare(self, x: ArrayLike) -> None: ...
    def get_processed_data(self, X: ArrayLike) -> np.ndarray: ...
    def get_cate_mean(self, x: ArrayLike) -> None: ...
    def global_explain(self, x: ArrayLike) -> dict[str, Any]: ...
    def local_explain(self, x: ArrayLike, centered: bool = True) -> dict[str, Any]: ...
    def __sklearn_tags__(self) -> Any: ...
    def __sklearn_clone__(self) -> "BaseVxLinear": ...

class VxElasticNet(BaseVxLinear, ElasticNet):
    def __init__(self, meta_info: Optional[MetaInfo] = None, alpha: float = 1.0,
                 l1_ratio: float = 0.5, fit_intercept: bool = True,
                 normalize: Union[bool, str] = "deprecated", precompute: Any = False,
                 max_iter: int = 1000, copy_X: bool = True, tol: float = 0.0001,
                 warm_start: bool = False, positive: bool = False,
                 random_state: Any = None, selection: str = "cyclic") -> None: ...
    def fit(self, x: ArrayLike, y: ArrayLike) -> "VxElasticNet": ...
    def predict(self, X: ArrayLike) -> np.ndarray: ...

class VxLinearRegression(BaseVxLinear, LinearRegression):
    def __init__(self, meta_info: Optional[MetaInfo] = None, fit_intercept: bool = True,
                 normalize: Union[bool, str] = "deprecated", copy_X: bool = True,
                 n_jobs: Optional[int] = None, positive: bool = False) -> None: ...
    def fit(self, x: ArrayLike, y: ArrayLike) -> "VxLinearRegression": ...
    def predict(self, X: ArrayLike) -> np.ndarray: ...

class VxLasso(BaseVxLinear, Lasso):
    def __init__(self, meta_info: Optional[MetaInfo] = None, alpha: float = 1.0,
                 fit_intercept: bool = True, normalize: Union[bool, str] = "deprecated",
                 precompute: Any = False, copy_X: bool = True, max_iter: int = 1000,
                 tol: float = 0.0001, warm_start: bool = False, positive: bool = False,
                 random_state: Any = None, selection: str = "cyclic") -> None: ...
    def fit(self, x: ArrayLike, y: ArrayLike) -> "VxLasso": ...
    def predict(self, X: ArrayLike) -> np.ndarray: ...

class VxRidge(BaseVxLinear, Ridge):
    def __init__(self, meta_info: Optional[MetaInfo] = None, alpha: float = 1.0,
                 fit_intercept: bool = True, normalize: Union[bool, str] = "deprecated",
                 copy_X: bool = True, max_iter: Optional[int] = None, tol: float = 0.001,
                 solver: str = "auto", positive: bool = False,
                 random_state: Any = None) -> None: ...
    def fit(self, x: ArrayLike, y: ArrayLike) -> "VxRidge": ...
    def predict(self, X: ArrayLike) -> np.ndarray: ...

class VxLogisticRegression(BaseVxLinear, LogisticRegression):
    """Built directly: fitted by scikit-learn's solver of its ``solver`` setting. Built by
    GLMClassifier: fitted to the optimum of the front's objective."""
    def __init__(self, meta_info: Optional[MetaInfo] = None, penalty: Optional[str] = "l2",
                 dual: bool = False, tol: float = 0.0001, C: float = 1.0,
                 fit_intercept: bool = True, intercept_scaling: float = 1,
                 class_weight: Any = None, random_state: Any = None, solver: str = "lbfgs",
                 max_iter: int = 100, multi_class: str = "auto", verbose: int = 0,
                 warm_start: bool = False, n_jobs: Optional[int] = None,
                 l1_ratio: Optional[float] = None) -> None: ...
    def fit(self, x: ArrayLike, y: ArrayLike) -> "VxLogisticRegression": ...
    def decision_function(self, X: ArrayLike) -> np.ndarray: ...
    def predict_proba(self, X: ArrayLike) -> np.ndarray: ...

class GLMRegressor:
    """Answers every attribute it lacks with its wrapped model (``__model__``).

    Both strengths weigh the penalty against the mean squared error,
    1/(2n)|y - Xw|^2 + l1|w|_1 + l2/2 |w|^2, as Lasso and ElasticNet do; with only l2 this is
    Ridge with alpha n * l2."""
    __model__: Union[VxLinearRegression, VxLasso, VxRidge, VxElasticNet]
    def __init__(self, l1_regularzation: float = 0, l2_regularzation: float = 0) -> None: ...
    def __getattr__(self, attr: str) -> Any: ...

class GLMClassifier:
    """Answers every attribute it lacks with its wrapped model (``__model__``).

    Both strengths weigh the penalty against the summed log-loss,
    sum_i loss_i + l1|w|_1 + l2/2 |w|^2 (C = 1 / (l1 + l2), intercept unpenalised), solved to
    its optimum for every penalty, deterministically; the wrapped model's solver setting does
    not decide the fit. With a penalty: scipy's L-BFGS-B on the coefficients' positive and
    negative parts, finished by Newton steps. Without: L-BFGS and Newton steps on whitened
    columns; a level or direction that separates the classes raises a ConvergenceWarning naming
    it, the other coefficients are those of the fit without the separated rows, and the m
    separated rows are fitted to their own class at probability (m + 1/2) / (m + 1). Among
    equally good coefficient vectors the one of least |w|^2 is taken. l1 alone with more than
    two classes fits each class against the rest."""
    __model__: VxLogisticRegression
    def __init__(self, l1_regularzation: float = 0, l2_regularzation: float = 0) -> None: ...
    def __getattr__(self, attr: str) -> Any: ...
