"""The data workflow objects of the data panel: DataLoadAPI turns a table into a DataSet, Sourcekit types, trims and prepares it."""

from __future__ import annotations

from vexo.data.base import DataSet

__all__ = ["DataLoadAPI", "Sourcekit"]


class DataLoadAPI:
    """Makes data sets from tables."""

    def data_load(self, data=None):
        """Return a new `DataSet` of the pandas DataFrame `data` (copied; see `DataSet`)."""
        return DataSet(data)


class Sourcekit:
    """The data workflow object: every change the data panel makes to a data set goes through it.

    Parameters
    ----------
    dataset : DataSet
        The data set to work on, kept as the attribute `DataSet`.
    """

    def __init__(self, dataset=None):
        if not isinstance(dataset, DataSet):
            raise TypeError(
                f"Sourcekit needs a DataSet, got {type(dataset).__name__}; "
                "make one with DataLoadAPI().data_load(data=frame).")
        self.DataSet = dataset

    def get_summary(self):
        """Return {"Numerical": table, "Categorical": table, "Shape": (rows, columns)}.

        Each table has one row per attribute of that type, its name in the first column
        ("Attribute"); see `DataSet.get_summary`.
        """
        return self.DataSet.get_summary()

    def set_meta(self, name, type):  # noqa: A002 - the keyword callers use
        """Set attribute `name`'s type to "numerical" or "categorical" (ValueError otherwise).

        Returns the data set's note on a change to categorical that gives many levels, or None.
        """
        return self.DataSet.set_meta(name, type)

    def initialize_meta(self):
        """Restore every attribute's type to the one inferred at load."""
        self.DataSet.initialize_meta()

    def set_exclude(self, names):
        """Exclude exactly the attributes in `names` (a copy is stored; repeats dropped; one text
        is one name)."""
        self.DataSet.set_exclude(names)

    def prepare_data(self, target=None, test_ratio=0.2, random_state=0, task_type=None):
        """Prepare the data set for `target`; see `DataSet.prepare_data`. Returns None."""
        self.DataSet.prepare_data(target=target, test_ratio=test_ratio,
                                  random_state=random_state, task_type=task_type)
