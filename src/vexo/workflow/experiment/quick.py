"""Quick start without widgets: load an offline data set, prepare it, train and register model families."""

from vexo.data.fetchery import load_online_data
from vexo.workflow.sourcekit import DataLoadAPI

from .core import Experiment

__all__ = ["quick_experiment"]


def quick_experiment(data_name, models=("glm", "tree"), test_ratio=0.2, random_state=0,
                     params=None):
    """A prepared `Experiment` on the offline data set `data_name` with `models` trained.

    The last column is the target; a categorical target makes a classification task. Each model
    key of `models` ("glm", "gam", "tree", "ebm", "gaminet", "reludnn"; one text is one key) is
    trained with the table's defaults, overlaid with `params[key]` when given, stored in
    `custom_model_dict` and, when training succeeded, registered under its key. Each warning a
    model's fit raised is warned once, its text preceded by the key (see
    `Experiment.singlerun`). A data set whose preparation is unsupported raises `ValueError`.
    Returns the experiment.
    """
    frame = load_online_data(data_name)
    dataset = DataLoadAPI().data_load(data=frame)
    target = dataset.columns[-1]
    task = ("Classification" if dataset.meta_info[target]["type"] == "categorical"
            else "Regression")
    dataset.prepare_data(target=target, test_ratio=test_ratio, random_state=random_state,
                         task_type=task)
    exp = Experiment(dataset)
    exp.model_list = [models] if isinstance(models, str) else list(models)
    exp.tunesheet = exp.tunesheet_setting(params or {})
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        exp.singlerun(key)
        if record["pipeline"].is_trained:
            exp.register_model(record["pipeline"], name=key)
    return exp
