"""Type stubs of the plot primitives vexo.workflow.plots."""
from typing import Any, Optional, Sequence

from numpy.typing import ArrayLike

Figsize = tuple[float, float]

class PlotHBar:
    def __init__(self) -> None: ...
    def plot(self, X: Sequence[Any], height: ArrayLike, value: Optional[ArrayLike] = None,
             title: str = "", figsize: Figsize = (8, 6), mid_center: bool = False,
             pos_color: str = "#ff7f0e", neg_color: str = "#1f77b4") -> Any: ...
    def plot_stem(self, X: Sequence[Any], height: ArrayLike, value: Optional[ArrayLike] = None,
                  title: str = "", stem_value0: ArrayLike = [], stem_value1: ArrayLike = [],
                  mid_center: bool = False, figsize: Figsize = (8, 6),
                  pos_color: str = "#ff7f0e", neg_color: str = "#1f77b4") -> Any: ...

class PlotHeatmap:
    mesh_grid: int
    feature: str
    def __init__(self, mesh_grid: int = 100, feature: str = "") -> None: ...
    def plot_interpret(self, mat_value: ArrayLike, extent: Optional[Sequence[float]] = None,
                       X: Optional[ArrayLike] = None, Y: Optional[ArrayLike] = None,
                       importance: float = 0, figsize: Figsize = (8, 6),
                       xticklabels: Optional[Sequence[Any]] = None,
                       yticklabels: Optional[Sequence[Any]] = None,
                       noise_scale: Optional[float] = None) -> Any: ...

class PlotEffect:
    feature: str
    def __init__(self, feature: str = "") -> None: ...
    def plot(self, feature_type: str, categories: Optional[Sequence[Any]] = None,
             height: Optional[ArrayLike] = None, density_names: Optional[Sequence[Any]] = None,
             scores: Optional[ArrayLike] = None, feature_num: Optional[ArrayLike] = None,
             xgrid: Optional[ArrayLike] = None, ygrid: Optional[ArrayLike] = None,
             importance: float = 0, xticks: Optional[Sequence[float]] = None,
             xticks_label: Optional[Sequence[str]] = None, figsize: Figsize = (8, 6)) -> Any: ...
