from typing import Any

import ipywidgets
import pandas as pd

from vexo.data.base import DataSet
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

class FetcheryPanel:
    dataload_api: DataLoadAPI
    DataSet: DataSet
    data_name: Any
    def __init__(self) -> None: ...
    def get_dataset(self) -> DataSet: ...
    def fetchery_panel(self, data_list: list[str] = ...) -> ipywidgets.VBox: ...

class Sourceboard:
    sourcekit: Sourcekit | None
    exclude_lis: list[str]
    numer: ipywidgets.Output
    cate: ipywidgets.Output
    numerical_df: pd.DataFrame
    categorical_df: pd.DataFrame
    config_info: pd.DataFrame
    def __init__(self, sourcekit: Sourcekit | None = None) -> None: ...
    def data_summary_panel(self) -> ipywidgets.VBox: ...
    def config_panel(self) -> None: ...
    def data_prepare_panel(self) -> ipywidgets.VBox: ...
