"""Type stubs of the overfit and underfit diagnoser vexo.diagnoser.biasgap."""
from typing import Any, Literal, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd
from numpy.typing import ArrayLike

Figsize = tuple[float, float]
# A region table gives each slicing feature the columns "[" + name and name + ")": a region
# holds the rows with lb <= value < ub, and those at ub as well when ub is the largest value of
# the feature among the test rows (for a second feature, among those within the region's
# first-feature bounds), although its column reads ")". Else the nothing-found text.
RegionTable = Union[pd.DataFrame, str]
ScoreConfig = Mapping[str, Any]
Record = Mapping[str, Any]
Data = Union[ArrayLike, Mapping[Any, ArrayLike]]

class BaseDetector:
    mode: str
    estimator: Any
    feature_names: Optional[list[str]]
    threshold: Optional[float]
    threshold_ratio: float
    n_neighbors: int
    min_support: int
    n_bins: int
    score_name: str
    detected_region_stats: list[dict[str, Any]]
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 mode: Literal["Overfit", "Underfit"] = "Overfit", threshold_ratio: float = 1.3,
                 threshold: Optional[float] = None, n_neighbors: int = 1, min_support: int = 30,
                 n_bins: int = 10, score_config: Optional[ScoreConfig] = None) -> None: ...
    def get_index(self, x: ArrayLike, lb1: float, ub1: float, lb2: Optional[float] = None,
                  ub2: Optional[float] = None, right: bool = False) -> np.ndarray: ...
    def get_rule_list(self, train_xx: ArrayLike, test_xx: ArrayLike, train_score: ArrayLike,
                      test_score: ArrayLike, lb1: float, ub1: float, lb2: Optional[float] = None,
                      ub2: Optional[float] = None, right: bool = False) -> list[dict[str, Any]]: ...
    def evaluate_slice(self, train_xx: ArrayLike, test_xx: ArrayLike, train_score: ArrayLike,
                       test_score: ArrayLike, lb1: float, ub1: float,
                       lb2: Optional[float] = None, ub2: Optional[float] = None,
                       right: bool = False) -> list[dict[str, Any]]: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike, test_y: ArrayLike,
            fnames: Sequence[str]) -> RegionTable: ...
    def diagnose_overfit(self) -> dict[str, Any]: ...
    def global_visualize(self, figsize: Figsize = (6, 5), grid: int = 1000,
                         plot_response: bool = False) -> Optional[str]: ...

class HistogramDetector(BaseDetector):
    def global_visualize_deprecated(self, figsize: Figsize = (6, 5), grid: int = 1000,
                                    plot_response: bool = False) -> Optional[str]: ...

class TreeDetector(BaseDetector):
    max_depth: Optional[int]
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 mode: Literal["Overfit", "Underfit"] = "Overfit", threshold_ratio: float = 1.3,
                 threshold: Optional[float] = None, n_neighbors: int = 1,
                 max_depth: Optional[int] = 3, min_support: int = 30, n_bins: int = 10,
                 score_config: Optional[ScoreConfig] = None) -> None: ...

class OverFit:
    estimator: Any
    feature_names: Optional[list[str]]
    threshold_ratio: float
    n_neighbors: int
    method: str
    n_bins: int
    max_depth: Optional[int]
    min_support: int
    diag: BaseDetector
    output: RegionTable
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.2, n_neighbors: int = 1,
                 method: Literal["tree", "histogram"] = "tree", n_bins: int = 10,
                 max_depth: Optional[int] = 3, min_support: int = 20) -> None: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike,
            test_y: ArrayLike) -> None: ...
    def parse_params(self, feature_name0: Optional[str], feature_name1: Optional[str],
                     feature_id0: Optional[int], feature_id1: Optional[int]) -> list[str]: ...
    def diagnose(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
                 feature_id0: Optional[int] = None,
                 feature_id1: Optional[int] = None) -> BaseDetector: ...
    def show(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
             feature_id0: Optional[int] = None, feature_id1: Optional[int] = None,
             figsize: Figsize = (6, 5), plot_response: bool = False) -> None: ...
    def diagnose_plot(self, feature_name0: Optional[str] = None,
                      feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                      feature_id1: Optional[int] = None) -> dict[str, Any]: ...
    def diagnose_result(self, feature_name0: Optional[str] = None,
                        feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                        feature_id1: Optional[int] = None) -> dict[str, Any]: ...

class UnderFit:
    estimator: Any
    feature_names: Optional[list[str]]
    threshold_ratio: float
    n_neighbors: int
    method: str
    n_bins: int
    max_depth: Optional[int]
    min_support: int
    diag: BaseDetector
    output: RegionTable
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.2, n_neighbors: int = 1,
                 method: Literal["tree", "histogram"] = "tree", n_bins: int = 10,
                 max_depth: Optional[int] = 3, min_support: int = 20) -> None: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike,
            test_y: ArrayLike) -> None: ...
    def parse_params(self, feature_name0: Optional[str], feature_name1: Optional[str],
                     feature_id0: Optional[int], feature_id1: Optional[int]) -> list[str]: ...
    def diagnose(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
                 feature_id0: Optional[int] = None,
                 feature_id1: Optional[int] = None) -> BaseDetector: ...
    def show(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
             feature_id0: Optional[int] = None, feature_id1: Optional[int] = None,
             figsize: Figsize = (6, 5), plot_response: bool = False) -> None: ...
    def diagnose_plot(self, feature_name0: Optional[str] = None,
                      feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                      feature_id1: Optional[int] = None) -> dict[str, Any]: ...
    def diagnose_result(self, feature_name0: Optional[str] = None,
                        feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                        feature_id1: Optional[int] = None) -> dict[str, Any]: ...


class OverFitComp:
    estimator: Mapping[Any, Any]
    overfit_dict: dict[Any, OverFit]
    def __init__(self, estimator: Mapping[Any, Any], feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.2, n_neighbors: int = 1,
                 method: Literal["tree", "histogram"] = "tree", n_bins: int = 10,
                 max_depth: Optional[int] = 3) -> None: ...
    def fit(self, train_x: Data, train_y: Data, test_x: Data, test_y: Data) -> None: ...
    def diagnose(self, feature_name0: Optional[str] = None) -> dict[str, Any]: ...

class OverfitGraph:
    def __init__(self) -> None: ...
    @staticmethod
    def plot_overfit(diagnose_result: Record, figsize: Figsize = (6, 6), grid: int = 1000,
                     plot_response: bool = False) -> Optional[str]: ...
    @staticmethod
    def plot_overfit_comp(diagnose_result: Record, figsize: Figsize = (8, 12)) -> None: ...
    @staticmethod
    def plot_result(diagnose_result: Record) -> None: ...
