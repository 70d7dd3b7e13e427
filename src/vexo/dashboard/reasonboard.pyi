"""Notebook panel that explains one registered model of an experiment post hoc."""

from typing import Any, Sequence

import ipywidgets as widgets

class Reasonboard:
    """Global (importance, partial dependence, accumulated local effects) and local (Shapley
    values, local surrogate) explanations of one registered model, in tabs and static views."""

    experiment: Any
    model: str
    platform: str | None
    space_style: str
    widget_size: str
    space_size: str
    vi_label: str
    mute_out: widgets.Output
    feature_lis: list[str]
    reasonkit: Any

    def __init__(self, experiment: Any = None, model: str = "", platform: str | None = "jupyter") -> None: ...
    def local_panel(self) -> widgets.Box: ...
    def local_static_panel(self, idx: int) -> widgets.Box: ...
    def global_panel(self) -> widgets.Box: ...
    def global_static_panel(self, uni_feature: str | None, bi_features: Sequence[str]) -> widgets.Box: ...
    def explain_all_panel(self) -> widgets.VBox: ...
    def reasonboard(self) -> widgets.VBox: ...
