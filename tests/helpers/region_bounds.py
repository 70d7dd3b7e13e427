"""Which upper bounds of a region table include their value, recounted with numpy from the rows
searched, and the marks ("]" after the number) a panel puts on them, read from the table it
shows as a frame or as HTML."""

from html.parser import HTMLParser

import numpy as np
import pytest


def slicing_names(table):
    """The slicing features whose bounds the table prints ("[name", "name)"), in order."""
    columns = [str(c) for c in table.columns]
    return [c[1:] for i, c in enumerate(columns)
            if c.startswith("[") and i + 1 < len(columns) and columns[i + 1] == c[1:] + ")"]


def _inside(values, lb, ub, closed):
    with np.errstate(invalid="ignore"):
        return (values >= lb) & ((values <= ub) if closed else (values < ub))


def included_by_rule(table, searched, names):
    """{"name)": row positions} of the table's rows whose upper bound is included: it equals the
    largest value of the feature among the rows `searched` (columns named by `names`), for a
    second feature among those of them inside the region's first-feature bounds."""
    slicing = slicing_names(table)
    searched = np.asarray(searched, dtype=float)
    out = {}
    for k, name in enumerate(slicing):
        rows = []
        for i in range(len(table)):
            values = searched[:, names.index(name)]
            if k == 1:
                first = slicing[0]
                closed = i in out[first + ")"]
                inside = _inside(searched[:, names.index(first)], table["[" + first].iloc[i],
                                 table[first + ")"].iloc[i], closed)
                values = values[inside]
            top = np.nanmax(values) if np.isfinite(values).any() else np.nan
            if table[name + ")"].iloc[i] == top:
                rows.append(i)
        out[name + ")"] = rows
    return out


def check_counts(table, included, train_x, test_x, names):
    """Each region's "#Train" and "#Test" are the rows inside its bounds, an upper bound taken
    as included exactly where `included` ({"name)": row positions}) says."""
    slicing = slicing_names(table)
    for i in range(len(table)):
        for count, x in (("#Train", train_x), ("#Test", test_x)):
            x = np.asarray(x, dtype=float)
            inside = np.ones(len(x), dtype=bool)
            for name in slicing:
                inside &= _inside(x[:, names.index(name)], table["[" + name].iloc[i],
                                  table[name + ")"].iloc[i], i in included[name + ")"])
            assert table[count].iloc[i] == inside.sum(), (i, count)


def marks_of(columns, rows, table):
    """{"name)": row positions} of the cells marked "]" in the shown table (its header
    `columns`, its cell texts `rows`), after checking that every shown cell is the table's own:
    a number as printed (six significant digits), with "]" after it only in an upper-bound
    column; any other cell unchanged."""
    assert [str(c) for c in columns] == [str(c) for c in table.columns]
    assert len(rows) == len(table)
    bounds = {n + ")" for n in slicing_names(table)} | {"[" + n for n in slicing_names(table)}
    marks = {n + ")": [] for n in slicing_names(table)}
    for i, cells in enumerate(rows):
        for column, cell in zip(table.columns, cells):
            value = table[column].iloc[i]
            if str(column) not in bounds:
                assert str(cell) == str(value) or float(cell) == pytest.approx(value, rel=1e-5, abs=1e-6)
                continue
            text = str(cell)
            if text.endswith("]"):
                assert str(column) in marks, (column, cell)
                marks[str(column)].append(i)
                text = text[:-1]
            assert float(text) == pytest.approx(value, rel=1e-5, abs=1e-6), (column, cell)
    return marks


def frame_marks(shown, table):
    """marks_of for a shown pandas frame (the table itself when nothing is marked)."""
    assert list(shown.index) == list(table.index)
    return marks_of(shown.columns, shown.astype(object).values.tolist(), table)


class _Table(HTMLParser):
    def __init__(self):
        super().__init__()
        self.head, self.rows, self._cell, self._where = [], [], None, None

    def handle_starttag(self, tag, attrs):
        if tag in ("thead", "tbody"):
            self._where = tag
        elif tag == "tr" and self._where == "tbody":
            self.rows.append([])
        elif tag in ("th", "td"):
            self._cell = ""

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data

    def handle_endtag(self, tag):
        if tag in ("th", "td") and self._cell is not None:
            (self.head if self._where == "thead" else self.rows[-1]).append(self._cell.strip())
            self._cell = None


def html_table(text):
    """(header texts, cell texts per row) of the first table of an HTML text, without the row
    labels (the first cell of every line)."""
    parser = _Table()
    parser.feed(text)
    return parser.head[1:], [row[1:] for row in parser.rows]
