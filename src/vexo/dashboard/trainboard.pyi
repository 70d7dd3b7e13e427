from typing import Any

import ipywidgets

class ModelParameterPanel:
    """Forms of one model kind generated from its parameter table."""

    model_name: str
    parameter_dict: dict[str, list[Any]]
    def __init__(self, model_name: str = "", parameter_dict: dict[str, list[Any]] | None = None) -> None: ...
    def widget_render(self, lis: list[Any], describe: str) -> ipywidgets.Widget | None: ...
    def train_panel(self) -> tuple[ipywidgets.Box, ipywidgets.Text, dict[str, ipywidgets.Widget]]: ...
    def tune_panel(self, model_sig: int = 0) -> tuple[Any, ...]: ...

class ModelTuningPanel:
    """Hyper-parameter tuning of a trained model and registration of a tuned refit."""

    platform: str | None
    experiment: Any
    DataSet: Any
    tuning_name: str
    model_up_config: dict[str, ipywidgets.Widget]
    model_down_config: dict[str, ipywidgets.Widget]
    subnet_main_config: ipywidgets.Text
    subnet_interaction_config: ipywidgets.Text
    layer_size_config: ipywidgets.Text
    config_space: dict[str, dict[str, Any]]
    tuned_params_all: Any
    def __init__(self, platform: str | None = None, experiment: Any = None, DataSet: Any = None) -> None: ...
    def register_panel(self, cap_out: ipywidgets.Output, tuned_params_all: Any, initial_index: int, model: str) -> ipywidgets.HBox: ...
    def tuning_basic_panel(self) -> tuple[Any, ...]: ...
    def tune_register_panel(self, model: str, tuning_method: ipywidgets.Dropdown, tuning_metrics: ipywidgets.Dropdown, tuning_iter: ipywidgets.BoundedIntText) -> tuple[ipywidgets.Output, ...]: ...
    def tune_setting_panel(self, model: str, hpo_widget: ipywidgets.Widget) -> ipywidgets.Output | None: ...
    def tune_all_panel(self, model_drop: ipywidgets.Dropdown) -> ipywidgets.Output: ...
    def show(self) -> None: ...

class ModelTrainingPanel:
    """Training of ticked model kinds, their leaderboard and registration."""

    platform: str | None
    experiment: Any
    DataSet: Any
    model_lis: list[str]
    model_name_list: Any
    model_item: dict[str, dict[str, list[Any]]]
    last_but: Any
    config_compare: dict[str, dict[str, str]]
    click_dict: dict[str, Any]
    model_name_config: dict[str, str]
    def __init__(self, platform: str | None = None, experiment: Any = None, DataSet: Any = None, model_lis: list[str] | None = None, model_name_list: Any = None, model_item: dict[str, Any] | None = None) -> None: ...
    def register_panel(self, cap_out: ipywidgets.Output, d_out: ipywidgets.Output, metric: str) -> ipywidgets.HBox: ...
    def train_register_panel(self, model_to_train: dict[str, Any], tunesheet_dict: dict[str, Any], model_tuning_name_dict: dict[str, Any]) -> tuple[ipywidgets.Output, ...]: ...
    def train_box_panel(self) -> tuple[Any, ...]: ...
    def train_all_panel(self) -> ipywidgets.VBox: ...
