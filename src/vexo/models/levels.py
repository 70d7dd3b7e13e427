"""Categorical levels a fitted model never saw: each family predicts such a level as its baseline for that attribute."""

import numpy as np

__all__ = ["LevelBaseline", "BaselineEncoder", "glm_tolerates_unseen_levels", "level_text"]


def level_text(texts, code):
    """The text of the level coded `code` among `texts` (code i is text i); the code itself,
    written short, when `texts` has no entry for it."""
    code = float(code)
    whole = code.is_integer() and texts is not None and 0 <= code < len(texts)
    return str(texts[int(code)]) if whole else f"{code:g}"


class LevelBaseline:
    """The training levels of the categorical columns of a fitted model (codes as floats), and
    the level an unseen code is predicted as: the column's most frequent training level, the
    value a missing categorical value is filled with when the data is prepared.

    Parameters: `X`, the training matrix; `positions`, the categorical column positions (None or
    empty: no categorical column, and `apply` returns `X` unchanged).
    """

    def __init__(self, X, positions):
        X = np.asarray(X, dtype=float)
        self.levels = {}
        self.baseline = {}
        for j in sorted({int(j) for j in (positions or ())}):
            if not -X.shape[1] <= j < X.shape[1]:
                raise ValueError(f"categorical_features holds column {j}, but X has "
                                 f"{X.shape[1]} columns.")
            column = X[:, j]
            values, counts = np.unique(column[~np.isnan(column)], return_counts=True)
            if values.size:
                self.levels[j % X.shape[1]] = values
                self.baseline[j % X.shape[1]] = values[np.argmax(counts)]

    def unseen(self, X, j):
        """Mask of the rows of `X` whose column `j` holds a level without training rows."""
        column = X[:, j]
        return ~np.isin(column, self.levels[j]) & ~np.isnan(column)

    def apply(self, X):
        """`X` with every unseen level replaced by its column's baseline level (a copy when
        anything changes)."""
        copied = False
        for j, level in self.baseline.items():
            if j >= X.shape[1]:
                continue  # a width error is the model's own to raise
            mask = self.unseen(X, j)
            if mask.any():
                if not copied:
                    X, copied = np.array(X, dtype=float), True
                X[mask, j] = level
        return X


class BaselineEncoder:
    """A fitted one-hot encoder (first level dropped) that encodes a level it never saw as the
    dropped first level, all zeros, without the encoder's warning on column numbers: the level
    gets no coefficient of its own. Everything else is the wrapped encoder's."""

    def __init__(self, encoder):
        self.encoder = encoder

    def __getattr__(self, name):
        if name == "encoder":  # not set yet (copying): no recursion
            raise AttributeError(name)
        return getattr(self.encoder, name)

    def transform(self, X):
        """One-hot columns of `X` (one column), unseen levels as all zeros."""
        X = np.asarray(X)
        known = np.asarray(self.encoder.categories_[0])
        values = X[:, 0]
        try:
            unseen = ~np.isin(values, known)
        except TypeError:  # mixed types never compare equal: mark by membership one by one
            known_set = set(known.tolist())
            unseen = np.array([v not in known_set for v in values.tolist()], dtype=bool)
        if unseen.any():
            X = X.copy()
            X[unseen, 0] = known[0]
        return self.encoder.transform(X)


def glm_tolerates_unseen_levels(estimator):
    """Wrap the fitted encoders of a linear model so that a level it never saw predicts as the
    reference level (zero contribution). Returns the estimator."""
    meta = getattr(estimator, "new_meta", None) or {}
    for record in meta.values():
        encoder = record.get("encoder") if isinstance(record, dict) else None
        if encoder is not None and not isinstance(encoder, BaselineEncoder):
            record["encoder"] = BaselineEncoder(encoder)
    return estimator
