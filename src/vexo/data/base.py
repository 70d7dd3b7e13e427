"""The data set the panels and the experiment share: a loaded table, its attribute types and exclusions, and its train/test preparation."""

from __future__ import annotations

import numbers

import numpy as np
import pandas as pd
from sklearn.model_selection import train_test_split

__all__ = ["DataSet", "TASK_TYPES", "ATTRIBUTE_TYPES", "MAX_SEED", "MAX_COLUMNS", "few_values",
           "names_list", "unseen_levels_note"]

TASK_TYPES = ("Regression", "Classification")
ATTRIBUTE_TYPES = ("numerical", "categorical")
# Seeds are handed to scikit-learn's splitter, which takes 32-bit seeds; the panels bound their
# seed control to the same range.
MAX_SEED = 2**31 - 1
# A numeric column with at most this many distinct values is taken for a categorical one.
_MAX_CATEGORICAL_LEVELS = 5
# Widest table taken: wider files are almost always a wrong separator or a transposed table,
# and every panel lists the attributes one by one.
MAX_COLUMNS = 10_000
# A change to categorical is announced when it gives more levels than this, or more than this
# share of the rows (and more than _SOME_LEVELS, so a small table's few levels pass quietly):
# such an attribute is usually a measurement, and every value becomes its own level.
_MANY_LEVELS = 50
_MANY_LEVELS_SHARE = 0.1
_SOME_LEVELS = 10
# How many values a message lists before it counts the rest.
_LISTED_VALUES = 5

_REGRESSION_SCORING = {
    "MSE": "neg_mean_squared_error",
    "MAE": "neg_mean_absolute_error",
    "R2": "r2",
}
_CLASSIFICATION_SCORING = {
    "ACC": "accuracy",
    "AUC": "roc_auc",
    "Recall": "recall",
    "Precision": "precision",
    "F1": "f1",
}


def _column_name(label) -> str:
    # Uploaded frames come with the integer labels 0, 1, ...; they become "X0", "X1", ...
    if isinstance(label, (numbers.Integral, np.integer)) and not isinstance(label, bool):
        return f"X{int(label)}"
    return str(label)


def _is_numeric(series: pd.Series) -> bool:
    return pd.api.types.is_numeric_dtype(series) and not pd.api.types.is_bool_dtype(series)


def _distinct(values: pd.Series) -> np.ndarray:
    return pd.unique(values.dropna())


def few_values(values, limit=_LISTED_VALUES) -> str:
    """The values as quoted texts, at most `limit` of them, then "… and N more"."""
    values = list(values)
    shown = ", ".join(f'"{v}"' for v in values[:limit])
    rest = len(values) - limit
    return shown + (f" \u2026 and {rest} more" if rest > 0 else "")


def unseen_levels_note(name, levels):
    """The note on levels of categorical feature `name` that no training row has."""
    return (f"Not seen in training: {name} = {few_values(levels)} (only in the test rows); the "
            "models give such a level no effect of its own and predict it as their baseline "
            "for that attribute.")


def names_list(names, what):
    """`names` as a list of texts: one text is one name, never its characters."""
    if isinstance(names, str):
        return [names]
    try:
        return list(names)
    except TypeError:
        raise TypeError(f"{what} must be a list of attribute names, got "
                        f"{type(names).__name__}.") from None


def _refuse_infinite(what, values, rows):
    """Refuses infinite values, which no model takes and no imputation replaces."""
    bad = np.flatnonzero(np.isinf(values))
    if len(bad):
        count = f"{len(bad)} infinite value" + ("s" if len(bad) > 1 else "")
        raise ValueError(f"{what} holds {count} (first in row {int(rows[bad[0]])}); the models "
                         "take finite numbers: replace them, or leave the cells empty to have "
                         "them treated as missing.")


# What pandas infers for a column of single values (texts, numbers, dates, ...).
_SCALAR_KINDS = frozenset({"string", "bytes", "integer", "floating", "mixed-integer-float",
                           "decimal", "boolean", "empty", "datetime", "datetime64", "date", "time",
                           "timedelta", "timedelta64", "period", "interval", "categorical"})


def _refuse_compound(name, col, rows):
    """Refuses cells that hold a list, dict, set or array: no level is made of them (pandas
    fails on them in its own words)."""
    if col.dtype != object or pd.api.types.infer_dtype(col, skipna=True) in _SCALAR_KINDS:
        return  # read in one pass in C: only a column of mixed objects is looked at cell by cell
    compound = col.map(lambda v: isinstance(v, (list, dict, set, np.ndarray))).to_numpy()
    if compound.any():
        at = int(np.flatnonzero(compound)[0])
        raise ValueError(f'Attribute "{name}" holds a {type(col.iloc[at]).__name__} in row '
                         f"{int(rows[at])}; each cell must hold one number or text.")


class DataSet:
    """A loaded table with attribute types, exclusions and its latest train/test preparation.

    Parameters
    ----------
    data : pandas.DataFrame
        The table; copied. Column labels become text: integers ``i`` become ``"X{i}"``, other
        labels their ``str``. Duplicate names after that, and columns of complex numbers, are
        refused.

    Attributes
    ----------
    columns : list of str
        Attribute names in column order.
    data : numpy.ndarray
        Two-dimensional array of the values (object dtype when a column holds text).
    meta_info : dict
        Attribute name -> ``{"type": "numerical" | "categorical"}``, target included. Inferred
        at load: a non-numeric column, or one with at most 5 distinct values, is categorical.
    exclude_lis : list of str
        Names of the excluded attributes.
    target_feature, task_type, test_ratio, random_state
        Settings of the latest preparation, exactly as given; None before the first one.
    supported : bool or None
        Whether the latest preparation can be modelled (None before the first one);
        ``unsupported_reason`` says why not.
    """

    def __init__(self, data):
        if not isinstance(data, pd.DataFrame):
            raise TypeError(f"data must be a pandas DataFrame, got {type(data).__name__}.")
        if data.shape[1] > MAX_COLUMNS:
            raise ValueError(f"The table has {data.shape[1]} columns; at most {MAX_COLUMNS} are "
                             "taken.")
        names = [_column_name(c) for c in data.columns]
        counts = pd.Series(names, dtype=object).value_counts(sort=False)
        duplicated = sorted(counts.index[counts.to_numpy() > 1])
        if duplicated:
            raise ValueError(f"Duplicate column names: {few_values(duplicated)}.")
        # Complex columns count as numbers to pandas, and every float conversion would drop their
        # imaginary parts without a word.
        complex_names = [name for name, c in zip(names, data.columns)
                         if pd.api.types.is_complex_dtype(data[c].dtype)]
        if complex_names:
            raise ValueError(f"Attributes {few_values(complex_names)} hold complex numbers, which "
                             "no model takes: give the real and imaginary parts as two numeric "
                             "columns.")
        frame = data.copy()
        frame.columns = names
        frame.index = pd.RangeIndex(len(frame))
        self._frame = frame
        self.columns = list(names)
        self.data = frame.to_numpy()
        self._initial_meta = {name: {"type": self._infer_type(frame[name])} for name in names}
        self.meta_info = {name: dict(info) for name, info in self._initial_meta.items()}
        self.exclude_lis = []
        self.target_feature = None
        self.task_type = None
        self.test_ratio = None
        self.random_state = None
        self.supported = None
        self.unsupported_reason = None
        self._prepared = None

    @staticmethod
    def _infer_type(series: pd.Series) -> str:
        if not _is_numeric(series):
            return "categorical"
        return "categorical" if len(_distinct(series)) <= _MAX_CATEGORICAL_LEVELS else "numerical"

    def __repr__(self):
        return f"<DataSet {len(self._frame)} rows x {len(self.columns)} columns>"

    # ------------------------------------------------------------------ attributes and types
    def _check_name(self, name, what="attribute"):
        if not isinstance(name, str) or name not in self._frame.columns:
            raise ValueError(f"Unknown {what} {name!r}; choose one of the data set's columns.")

    def set_meta(self, name, type):  # noqa: A002 - the keyword callers use
        """Set the type of attribute `name` to "numerical" or "categorical".

        Refuses (ValueError) a name that is no attribute, any other type text (such as the
        placeholder "Type") and "numerical" for a column that holds non-numeric values.
        Returns a note when the change to categorical gives many levels (more than 50, or more
        than 10 and more than a tenth of the rows), saying how many; None otherwise.
        """
        self._check_name(name)
        if type not in ATTRIBUTE_TYPES:
            raise ValueError(f"Unknown attribute type {type!r}; choose 'numerical' or 'categorical'.")
        column = self._frame[name]
        if type == "numerical" and not _is_numeric(column):
            texts = column.dropna()
            texts = _distinct(texts[pd.to_numeric(texts, errors="coerce").isna()])
            raise ValueError(f"Attribute \"{name}\" holds non-numeric values ({few_values(texts)}) "
                             "and cannot be numerical.")
        note = None
        if type == "categorical" and self.meta_info[name]["type"] != "categorical":
            levels = len(_distinct(column))
            if levels > _MANY_LEVELS or (levels > _SOME_LEVELS
                                         and levels > _MANY_LEVELS_SHARE * len(column)):
                note = (f"Attribute \"{name}\" is now categorical with {levels} levels: each of "
                        "its distinct values becomes a level of its own.")
        self.meta_info[name] = {"type": type}
        return note

    def initialize_meta(self):
        """Restore every attribute's type to the one inferred at load; exclusions are kept."""
        self.meta_info = {name: dict(info) for name, info in self._initial_meta.items()}

    def set_exclude(self, names):
        """Make `exclude_lis` a new list of the given attribute names (repeats dropped, order kept).

        One text is one name. Refuses (ValueError) a name that is no attribute; the list is then
        left as it was.
        """
        names = names_list(names, "names")
        for name in names:
            self._check_name(name)
        self.exclude_lis = list(dict.fromkeys(names))

    # ------------------------------------------------------------------ summary
    def get_summary(self):
        """Summarise the attributes by their current type.

        Returns
        -------
        dict
            "Numerical": DataFrame with one row per numerical attribute ("Attribute", "Count",
            "Missing", "Mean", "Std", "Min", "Median", "Max"); "Categorical": one row per
            categorical attribute ("Attribute", "Count", "Missing", "Unique", "Top",
            "Top Frequency"); "Shape": (rows, columns). Rows follow the column order.
        """
        numerical, categorical = [], []
        for name in self.columns:
            col = self._frame[name]
            count = int(col.notna().sum())
            missing = int(len(col) - count)
            if self.meta_info[name]["type"] == "numerical":
                values = col.dropna().to_numpy(dtype=float)
                stats = ((values.mean(), values.std(ddof=1) if len(values) > 1 else np.nan,
                          values.min(), np.median(values), values.max())
                         if len(values) else (np.nan,) * 5)
                numerical.append([name, count, missing, *[float(s) for s in stats]])
            else:
                counts = col.dropna().astype(object).value_counts(sort=True)
                top = counts.index[0] if len(counts) else None
                top_freq = int(counts.iloc[0]) if len(counts) else 0
                categorical.append([name, count, missing, int(len(counts)), top, top_freq])
        return {
            "Numerical": pd.DataFrame(numerical, columns=[
                "Attribute", "Count", "Missing", "Mean", "Std", "Min", "Median", "Max"]),
            "Categorical": pd.DataFrame(categorical, columns=[
                "Attribute", "Count", "Missing", "Unique", "Top", "Top Frequency"]),
            "Shape": self._frame.shape,
        }

    # ------------------------------------------------------------------ preparation
    def _validated(self, target, test_ratio, random_state, task_type):
        if task_type not in TASK_TYPES:
            raise ValueError(f"Unknown task type {task_type!r}; choose 'Regression' or 'Classification'.")
        if not isinstance(target, str) or target not in self._frame.columns:
            raise ValueError(f"Unknown target {target!r}; choose one of the data set's columns.")
        if (isinstance(test_ratio, bool) or not isinstance(test_ratio, numbers.Real)
                or not 0.0 < test_ratio < 1.0):
            raise ValueError(f"test_ratio must be a number strictly between 0 and 1, got {test_ratio!r}.")
        if (isinstance(random_state, bool) or not isinstance(random_state, numbers.Integral)
                or not 0 <= int(random_state) <= MAX_SEED):
            raise ValueError(
                f"random_state must be a whole number from 0 to {MAX_SEED}, got {random_state!r}.")

    def prepare_data(self, target=None, test_ratio=0.2, random_state=0, task_type=None):
        """Split the data into training and test rows for `target` and encode the features.

        Parameters
        ----------
        target : str
            Name of the target attribute.
        test_ratio : float, default 0.2
            Share of rows held out for testing, strictly between 0 and 1.
        random_state : int, default 0
            Seed of the split, 0 to 2**31 - 1.
        task_type : str
            "Regression" or "Classification".

        Invalid settings, a split that cannot be made, and an infinite value in a numeric
        feature or a regression target raise ValueError and change nothing: the earlier
        preparation stays whole. Otherwise the settings are stored as
        `target_feature`, `test_ratio`, `random_state` and `task_type`. A classification target
        without exactly two distinct values marks the data set unsupported (`supported` False,
        `unsupported_reason` says how many classes it has) instead of raising. Otherwise the rows
        with a target are split (stratified for classification); categorical features become
        integer codes, missing categorical values take the training rows' most frequent category
        and missing numeric values the training median. Returns None.
        """
        self._validated(target, test_ratio, random_state, task_type)
        target_values = self._frame[target]
        if task_type == "Regression" and not _is_numeric(target_values):
            raise ValueError(f"Regression needs a numeric target; {target!r} holds non-numeric values.")
        supported, reason, prepared = True, None, None
        if task_type == "Classification":
            classes = _distinct(target_values)
            if len(classes) != 2:
                supported = False
                reason = (
                    f"its target \"{target}\" has {len(classes)} classes "
                    f"({few_values(classes)}) and only two-class classification is supported "
                    "(Not support multiclass task for now)" if len(classes) > 2 else
                    f"its target \"{target}\" has {len(classes)} distinct value(s); "
                    "classification needs two")
        if supported:
            # Built before anything is stored, so a split that fails leaves the earlier one.
            try:
                prepared = self._prepare(target, float(test_ratio), int(random_state), task_type)
            except ValueError as err:
                kept = (f" The earlier preparation (target \"{self.target_feature}\") is kept."
                        if self.supported else " The data set stays unprepared."
                        if self.supported is None else "")
                raise ValueError(f"{err}{kept}") from None
        self.target_feature = target
        self.test_ratio = test_ratio
        self.random_state = random_state
        self.task_type = task_type
        self.supported = supported
        self.unsupported_reason = reason
        self._prepared = prepared

    def _prepare(self, target, test_ratio, random_state, task_type):
        frame = self._frame
        rows = np.flatnonzero(frame[target].notna().to_numpy())
        features = [c for c in self.columns if c != target and c not in self.exclude_lis]
        if not features:
            # No model can be fitted on no column.
            raise ValueError(f'No feature is left besides the target "{target}": every other '
                             "attribute is excluded; include at least one.")
        raw_y = frame[target].to_numpy()[rows]
        if task_type == "Regression":
            _refuse_infinite(f'The target "{target}"', raw_y.astype(float), rows)
        if task_type == "Classification":
            classes, y = np.unique(raw_y.astype(object) if raw_y.dtype == object else raw_y,
                                   return_inverse=True)
            y = y.astype(np.int64)
            stratify = y
        else:
            classes, y, stratify = None, raw_y.astype(float), None
        try:
            tr_idx, te_idx = train_test_split(np.arange(len(rows)), test_size=test_ratio,
                                              random_state=random_state, stratify=stratify)
        except ValueError as err:
            raise ValueError(f"Cannot split the data with test_ratio={test_ratio}: {err}") from None
        tr_idx, te_idx = np.sort(tr_idx), np.sort(te_idx)
        x = np.empty((len(rows), len(features)), dtype=float)
        categories, cindex, unseen = {}, [], {}
        for j, name in enumerate(features):
            col = frame[name].iloc[rows].reset_index(drop=True)
            if self.meta_info[name]["type"] == "categorical":
                _refuse_compound(name, col, rows)
                train_col = col.iloc[tr_idx].dropna()
                fill = train_col.astype(object).mode().iloc[0] if len(train_col) else None
                col = col.astype(object).where(col.notna(), fill)
                cat = pd.Categorical(col)
                x[:, j] = cat.codes.astype(float)
                x[cat.codes < 0, j] = np.nan
                categories[name] = list(cat.categories)
                cindex.append(j)
                trained = np.zeros(len(cat.categories), dtype=bool)
                codes = cat.codes[tr_idx]
                trained[codes[codes >= 0]] = True
                if not trained.all():
                    unseen[name] = [cat.categories[k] for k in np.flatnonzero(~trained)]
            else:
                values = col.to_numpy(dtype=float)
                _refuse_infinite(f'Attribute "{name}"', values, rows)
                train_values = values[tr_idx]
                finite = train_values[~np.isnan(train_values)]
                median = float(np.median(finite)) if len(finite) else np.nan
                values = np.where(np.isnan(values), median, values)
                x[:, j] = values
        return {
            # What the arrays follow from (the table itself never changes): equal keys, equal
            # preparations.
            "key": (target, task_type, test_ratio, random_state, tuple(features), tuple(cindex)),
            "x": x, "y": y, "rows": rows, "feature_names": features,
            "cfeature_index_list": cindex, "categories": categories, "unseen_levels": unseen,
            "target_classes": None if classes is None else list(classes),
            "tr_idx": tr_idx, "te_idx": te_idx,
        }

    # ------------------------------------------------------------------ prepared views
    def _require_prepared(self):
        if self.supported is None:
            raise RuntimeError("The data set is not prepared yet; call prepare_data first.")
        if not self.supported:
            raise RuntimeError(f"The data set is not prepared: {self.unsupported_reason}.")
        return self._prepared

    @property
    def scoring(self):
        """Metric name -> scikit-learn scorer name for the prepared task, in display order.

        "MSE", "MAE", "R2" for regression; "ACC", "AUC", "Recall", "Precision", "F1" for
        binary classification. Raises RuntimeError before a supported preparation.
        """
        self._require_prepared()
        table = _REGRESSION_SCORING if self.task_type == "Regression" else _CLASSIFICATION_SCORING
        return dict(table)

    @property
    def feature_names(self):
        """Names of the model features (active attributes but the target), in column order."""
        return list(self._require_prepared()["feature_names"])

    @property
    def inactive_feature(self):
        """Excluded attribute names other than the target, in column order."""
        self._require_prepared()
        return [c for c in self.columns if c in self.exclude_lis and c != self.target_feature]

    @property
    def cfeature_index_list(self):
        """Positions in `x` of the categorical features."""
        return list(self._require_prepared()["cfeature_index_list"])

    @property
    def categories(self):
        """Categorical feature name -> its categories; code i in `x` stands for entry i."""
        return {k: list(v) for k, v in self._require_prepared()["categories"].items()}

    @property
    def unseen_levels(self):
        """Categorical feature name -> its levels that no training row has (features whose
        levels all have training rows are left out)."""
        return {k: list(v) for k, v in self._require_prepared()["unseen_levels"].items()}

    @property
    def notes(self):
        """Texts on the latest preparation the models should be read with: one per categorical
        feature with levels that only the test rows have."""
        return [unseen_levels_note(name, levels) for name, levels in self.unseen_levels.items()]

    @property
    def preparation_key(self):
        """What the latest preparation's arrays follow from (target, task, test ratio, seed,
        feature names and which are categorical), or None while there is no supported one.
        Two preparations with equal keys hold equal arrays."""
        if not self.supported:
            return None
        return self._prepared["key"]

    @property
    def target_classes(self):
        """The two target labels of a classification; code i in `y` stands for entry i."""
        classes = self._require_prepared()["target_classes"]
        return None if classes is None else list(classes)

    @property
    def x(self):
        """Float array of the features of every prepared row (categoricals as codes, gaps imputed)."""
        return self._require_prepared()["x"].copy()

    @property
    def y(self):
        """Target of every prepared row: floats for regression, class codes 0/1 for classification."""
        return self._require_prepared()["y"].copy()

    @property
    def row_index(self):
        """Row positions in `data` of the prepared rows (rows with a missing target are left out)."""
        return self._require_prepared()["rows"].copy()

    @property
    def tr_idx(self):
        """Positions in `x` of the training rows, ascending."""
        return self._require_prepared()["tr_idx"].copy()

    @property
    def te_idx(self):
        """Positions in `x` of the test rows, ascending."""
        return self._require_prepared()["te_idx"].copy()

    @property
    def train_x(self):
        """Training rows of `x`."""
        p = self._require_prepared()
        return p["x"][p["tr_idx"]]

    @property
    def train_y(self):
        """Training rows of `y`."""
        p = self._require_prepared()
        return p["y"][p["tr_idx"]]

    @property
    def test_x(self):
        """Test rows of `x`."""
        p = self._require_prepared()
        return p["x"][p["te_idx"]]

    @property
    def test_y(self):
        """Test rows of `y`."""
        p = self._require_prepared()
        return p["y"][p["te_idx"]]
