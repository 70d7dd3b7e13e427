"""The experiment's snapshot of a prepared data set: feature matrix, split, names and display names."""

import hashlib

import numpy as np

from vexo.data.base import unseen_levels_note

__all__ = ["ExperimentData", "truncate_names", "unseen_levels_note"]


ELLIPSIS = "\u2026"


def _cut(name, head, tail):
    """`name` cut to its first `head` and last `tail` characters around an ellipsis; blanks at
    the cut are dropped so that the ellipsis stands against the words it joins."""
    end = name[len(name) - tail:] if tail else ""
    return name[:head].rstrip() + ELLIPSIS + end.lstrip()


def _splits(width):
    """(head, tail) lengths of a cut to `width` characters, the ellipsis included: the balanced
    split first, then ever more lopsided ones, each side keeping one character at least."""
    keep = width - 1
    first = (keep - keep // 2, keep // 2)
    others = sorted(((keep - t, t) for t in range(1, keep) if (keep - t, t) != first),
                    key=lambda s: (abs(s[1] - first[1]), -s[1]))
    return [first] + others


def truncate_names(names, width):
    """Map each name to a display name of at most `width` characters, distinct for distinct names.

    A name that fits stays as it is. A longer one keeps its start and its end around an ellipsis
    ("worst con\u2026points"), so that names sharing their first characters stay apart; where
    the balanced cut of several names coincides, the cut moves until it tells them apart, and
    where no cut does, a number before the ellipsis' end does ("abc\u2026~2"). `width` is at
    least 4.
    """
    width = int(width)
    if width < 4:
        raise ValueError(f"width must be an integer of at least 4, got {width}.")
    names = list(names)
    result = {name: name for name in names if len(name) <= width}
    taken = set(result.values())
    splits = _splits(width)
    pending = [name for name in dict.fromkeys(names) if name not in result]
    for name in pending:
        if name in result:
            continue
        # The names whose balanced cut coincides with this one are settled together, with the
        # first cut that tells every one of them apart from the others and from names given.
        first = _cut(name, *splits[0])
        group = [n for n in pending if n not in result and _cut(n, *splits[0]) == first]
        for head, tail in splits:
            cuts = [_cut(n, head, tail) for n in group]
            if len(set(cuts)) == len(cuts) and not taken.intersection(cuts):
                break
        else:
            cuts = []
            for n in group:
                k = 0
                while True:
                    k += 1
                    suffix = f"~{k}"
                    cut = _cut(n, width - 1 - len(suffix), 0) + suffix
                    if cut not in taken and cut not in cuts:
                        break
                cuts.append(cut)
        for n, cut in zip(group, cuts):
            result[n] = cut
            taken.add(cut)
    return {name: result[name] for name in names}


class ExperimentData:
    """Arrays and names of a prepared data set, copied when the experiment is made.

    Attributes: `x` (float matrix of every prepared row, categorical features as codes), `y`,
    `tr_idx`/`te_idx` (row positions in `x`), `train_x`, `train_y`, `test_x`, `test_y`,
    `feature_names` (names of the columns of `x`, in order), `nfeature_names` (the numeric ones
    among them, in order), `inactive_feature` (the data set's excluded attributes),
    `cfeature_index_list` (positions of the categorical columns), `categories` (categorical
    feature -> its labels, code i is entry i), `unseen_levels` (categorical feature -> its levels
    that no training row has), `notes` (texts on the data the models should know, such as those
    levels), `preparation_key` (the data set's `preparation_key` when copied), `preparation`
    (that key with a digest of the arrays: equal only for the same data prepared the same way),
    `feature_types` ("categorical" or "numerical" per column), `target_name`, `target_classes`,
    `task_type`, and `truncated_columns_dict_10`/`_15` (feature name -> distinct display name of
    at most 10 or 15 characters).
    """

    def __init__(self, dataset):
        self.x = np.array(dataset.x, dtype=float)
        self.y = np.array(dataset.y)
        self.tr_idx = np.array(dataset.tr_idx, dtype=np.int64)
        self.te_idx = np.array(dataset.te_idx, dtype=np.int64)
        self.feature_names = list(dataset.feature_names)
        self.inactive_feature = list(dataset.inactive_feature)
        self.cfeature_index_list = [int(i) for i in dataset.cfeature_index_list]
        self.categories = {k: list(v) for k, v in dataset.categories.items()}
        categorical = set(self.cfeature_index_list)
        self.feature_types = ["categorical" if j in categorical else "numerical"
                              for j in range(len(self.feature_names))]
        self.nfeature_names = [name for j, name in enumerate(self.feature_names)
                               if j not in categorical]
        self.unseen_levels = {k: list(v) for k, v in
                              getattr(dataset, "unseen_levels", {}).items()}
        self.notes = [unseen_levels_note(name, levels)
                      for name, levels in self.unseen_levels.items()]
        self.preparation_key = getattr(dataset, "preparation_key", None)
        self.target_name = dataset.target_feature
        self.target_classes = dataset.target_classes
        self.task_type = dataset.task_type
        self.truncated_columns_dict_10 = truncate_names(self.feature_names, 10)
        self.truncated_columns_dict_15 = truncate_names(self.feature_names, 15)

    @property
    def preparation(self):
        """(`preparation_key`, digest of `x`, `y`, the split, names and levels): what a model
        trained on these rows was trained on. Two data sets prepared with the same settings share
        the key; only equal data shares the digest too."""
        if getattr(self, "_preparation", None) is None:
            digest = hashlib.blake2b(digest_size=16)
            for array in (self.x, self.y, self.tr_idx, self.te_idx):
                array = np.ascontiguousarray(array)
                digest.update(f"{array.dtype.str}{array.shape}".encode())
                # The buffer itself, seen as bytes: no copy of a large matrix.
                digest.update(array.reshape(-1).view(np.uint8) if array.dtype != object
                              else repr(array.tolist()).encode())
            digest.update(repr((self.feature_names, self.target_name, self.task_type,
                                sorted(self.categories.items()))).encode())
            self._preparation = (self.preparation_key, digest.hexdigest())
        return self._preparation

    @property
    def train_x(self):
        """Training rows of `x`."""
        return self.x[self.tr_idx]

    @property
    def train_y(self):
        """Training rows of `y`."""
        return self.y[self.tr_idx]

    @property
    def test_x(self):
        """Test rows of `x`."""
        return self.x[self.te_idx]

    @property
    def test_y(self):
        """Test rows of `y`."""
        return self.y[self.te_idx]

    def value_label(self, j, value):
        """Text shown for `value` of column `j`: the category label or the number, rounded."""
        if j in self.categories_by_index:
            labels = self.categories_by_index[j]
            code = int(value)
            return str(labels[code]) if 0 <= code < len(labels) else str(value)
        return f"{float(value):.4g}"

    @property
    def categories_by_index(self):
        """Column position -> category labels, for the categorical columns."""
        return {j: self.categories[self.feature_names[j]] for j in self.cfeature_index_list}
