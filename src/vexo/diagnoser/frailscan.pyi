"""Type stubs of the weak-spot diagnoser vexo.diagnoser.frailscan."""
from typing import Any, Callable, Iterator, Literal, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd
from numpy.typing import ArrayLike

Figsize = tuple[float, float]
# A region table gives each slicing feature the columns "[" + name and name + ")": a region
# holds the rows with lb <= value < ub, and those at ub as well when ub is the largest value of
# the feature among the scored rows (the training rows, or the test rows with use_test; for a
# second feature, among those within the region's first-feature bounds), although its column
# reads ")". Else the nothing-found text.
RegionTable = Union[pd.DataFrame, str]
ScoreConfig = Mapping[str, Any]
Record = Mapping[str, Any]

class BaseSlicing:
    estimator: Any
    feature_names: Optional[list[str]]
    threshold: Optional[float]
    threshold_ratio: float
    min_support: int
    n_bins: int
    score_config: Optional[ScoreConfig]
    score_name: str
    scoring: Callable[[Any, Any], np.ndarray]
    weak_region_stats: list[dict[str, Any]]
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.3, threshold: Optional[float] = None,
                 min_support: int = 30, n_bins: int = 10,
                 score_config: Optional[ScoreConfig] = None) -> None: ...
    def get_index(self, x: ArrayLike, lb1: float, ub1: float, lb2: Optional[float] = None,
                  ub2: Optional[float] = None, right: bool = False) -> np.ndarray: ...
    def get_rule_list(self, x: ArrayLike, scores: ArrayLike, lb1: float, ub1: float,
                      lb2: Optional[float] = None, ub2: Optional[float] = None,
                      right: bool = False) -> list[dict[str, Any]]: ...
    def evaluate_slice(self, x: ArrayLike, scores: ArrayLike, lb1: float, ub1: float,
                       lb2: Optional[float] = None, ub2: Optional[float] = None,
                       right: bool = False) -> list[dict[str, Any]]: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike, test_y: ArrayLike,
            fnames: Sequence[str], use_test: bool = True) -> RegionTable: ...
    def local_visualize(self, region_id: int, figsize: Figsize = (6, 3)) -> Optional[str]: ...
    def diagnose_duzidide(self) -> dict[str, Any]: ...
    def global_visualize(self, figsize: Figsize = (6, 6), grid: int = 1000,
                         plot_response: bool = False) -> Optional[str]: ...

class HistogramSlicing(BaseSlicing):
    def global_visualize_deprecated(self, figsize: Figsize = (6, 5), grid: int = 1000,
                                    plot_response: bool = False) -> Optional[str]: ...

class HDRSlicing(BaseSlicing):
    kde_subsample_size: int
    random_state: int
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.3, threshold: Optional[float] = None,
                 min_support: int = 30, kde_subsample_size: int = 500, n_bins: int = 10,
                 score_config: Optional[ScoreConfig] = None, random_state: int = 0) -> None: ...
    def hdr(self, x: ArrayLike, prob: Sequence[float],
            bandwidth: float = 0.1) -> dict[float, np.ndarray]: ...
    def global_visualize_deprecated(self, figsize: Figsize = (6, 5), grid: int = 1000,
                                    plot_response: bool = False) -> Optional[str]: ...

class TreeSlicing(BaseSlicing):
    max_depth: Optional[int]
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.3, threshold: Optional[float] = None,
                 max_depth: Optional[int] = 3, min_support: int = 30, n_bins: int = 10,
                 score_config: Optional[ScoreConfig] = None) -> None: ...
    def visualize_tree(self, figsize: Figsize = (14, 6)) -> None: ...

class EnsembleTreeSlicing(BaseSlicing):
    n_estimators: int
    random_state: int
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.3, threshold: Optional[float] = None,
                 n_estimators: int = 30, min_support: int = 30, n_bins: int = 10,
                 score_config: Optional[ScoreConfig] = None, random_state: int = 0) -> None: ...
    def predict_func_table(self, inputs: ArrayLike, fidx: Sequence[int],
                           split_unique_list: Sequence[ArrayLike], value_table: ArrayLike,
                           right_inclusive: bool = False) -> np.ndarray: ...
    def get_predict_func(self, item: Mapping[str, Any],
                         right_inclusive: bool = False) -> Callable[[ArrayLike], np.ndarray]: ...
    def dfs(self, tree: pd.DataFrame, curr_node_idx: str,
            rule: Mapping[str, Any]) -> Iterator[dict[str, Any]]: ...
    def extract_rules(self) -> None: ...
    def transform_rules_to_effects(self) -> None: ...
    def combine_rules(self) -> list[dict[str, Any]]: ...

class ManualSlicing:
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 score_config: Optional[ScoreConfig] = None) -> None: ...
    def evaluate(self, x: ArrayLike, y: ArrayLike,
                 slice_config: Mapping[str, Sequence[float]]) -> tuple[Any, Any]: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike, test_y: ArrayLike,
            slice_config: Mapping[str, Sequence[float]]) -> pd.DataFrame: ...

class DuziDide:
    estimator: Any
    feature_names: Optional[list[str]]
    threshold_ratio: float
    method: str
    n_bins: int
    max_depth: Optional[int]
    n_estimators: int
    min_support: int
    diag: BaseSlicing
    output: RegionTable
    def __init__(self, estimator: Any, feature_names: Optional[Sequence[str]] = None,
                 threshold_ratio: float = 1.2,
                 method: Literal["tree", "hdr", "xgb", "histogram"] = "tree", n_bins: int = 10,
                 max_depth: Optional[int] = 3, n_estimators: int = 30,
                 min_support: int = 20) -> None: ...
    def fit(self, train_x: ArrayLike, train_y: ArrayLike, test_x: ArrayLike, test_y: ArrayLike,
            use_test: bool = False) -> None: ...
    def parse_params(self, feature_name0: Optional[str], feature_name1: Optional[str],
                     feature_id0: Optional[int], feature_id1: Optional[int]) -> list[str]: ...
    def diagnose(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
                 feature_id0: Optional[int] = None,
                 feature_id1: Optional[int] = None) -> BaseSlicing: ...
    def show(self, feature_name0: Optional[str] = None, feature_name1: Optional[str] = None,
             feature_id0: Optional[int] = None, feature_id1: Optional[int] = None,
             figsize: Figsize = (6, 5), plot_response: bool = False) -> None: ...
    def diagnose_plot(self, feature_name0: Optional[str] = None,
                      feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                      feature_id1: Optional[int] = None) -> dict[str, Any]: ...
    def diagnose_result(self, feature_name0: Optional[str] = None,
                        feature_name1: Optional[str] = None, feature_id0: Optional[int] = None,
                        feature_id1: Optional[int] = None) -> dict[str, Any]: ...

class DuzidideGraph:
    def __init__(self) -> None: ...
    @staticmethod
    def plot_duzidide(diagnose_result: Record, figsize: Figsize = (6, 6), grid: int = 1000,
                      plot_response: bool = False) -> Optional[str]: ...
    @staticmethod
    def plot_result(diagnose_result: Record) -> None: ...
