"""An uploaded CSV file read as the data panel takes it: UTF-8, comma-separated, no header row, at most MAX_COLUMNS wide."""

from __future__ import annotations

import io
import re

import numpy as np
import pandas as pd

from vexo.data.base import MAX_COLUMNS, few_values

__all__ = ["UploadError", "read_csv_upload", "upload_text", "looks_like_header",
           "_MISSING_MARKERS"]

# A column counts as numeric below its first row when at least this share of its filled cells
# read as numbers.
_NUMERIC_SHARE = 0.9
# First-row cells a header may hold besides names: a blank name (the index column that
# DataFrame.to_csv() writes) and "NA".
_BLANK_NAMES = frozenset({"", "NA"})
# Texts that are values, never names: booleans and missing-value markers (pandas' own, less
# the blank names, the usual hand-written ones and the error values a spreadsheet program writes
# for a formula it could not compute). The markers are read as missing values too, so that a
# column of numbers with a gap stays numeric, as the header rule takes it to be.
_BOOLEANS = frozenset({"true", "false"})
_MISSING_MARKERS = frozenset({
    "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
    "<NA>", "N/A", "NULL", "NaN", "None", "n/a", "nan", "null", "-", "--", "?", ".",
    "na", "NONE", "missing", "Missing", "MISSING",
    "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!",
})
# The byte-order mark a spreadsheet program's "CSV UTF-8" export writes first: no part of the
# first value.
_BYTE_ORDER_MARK = "\ufeff"


class UploadError(ValueError):
    """An uploaded file the panel does not take; the message says why and what is expected."""


# One field of a comma-separated record: quoted (commas, line breaks and doubled quotes inside)
# or plain.
_FIELD = re.compile(r'"([^"]*(?:""[^"]*)*)"|([^,\r\n]*)')
_REST = re.compile(r'[^,\r\n]*')


def _first_record(text: str) -> list:
    """The first record's cells as written (quotes honoured, fields of any length): one pass
    over the first record only, so a very wide file is refused before the table is built."""
    pos, end = 0, len(text)
    while text.startswith("\n", pos) or text.startswith("\r\n", pos):  # blank lines are skipped
        pos += 1 if text[pos] == "\n" else 2
    cells = []
    while True:
        match = _FIELD.match(text, pos)
        if match.group(1) is not None:
            cell = match.group(1).replace('""', '"')
            rest = _REST.match(text, match.end())  # text after a closing quote joins the cell
            cell, pos = cell + rest.group(0), rest.end()
        else:
            cell, pos = match.group(2), match.end()
        cells.append(cell)
        if pos < end and text[pos] == ",":
            pos += 1
            continue
        return cells


def _numeric(column: pd.Series) -> pd.Series:
    return pd.to_numeric(column, errors="coerce")


def _is_number(text: str) -> bool:
    return pd.notna(pd.to_numeric(pd.Series([text]), errors="coerce").iloc[0])


def looks_like_header(frame: pd.DataFrame, first_row=None) -> bool:
    """Whether the first row of a table read without a header is a header row.

    `first_row` holds the first record's cells as written (taken from `frame`, missing cells
    blank, when None). The row is a header when every cell looks like a name (a text that is no
    number, no boolean, no missing-value marker such as "-" or "?", and no value of the same
    column below), blank and "NA" names allowed, and at least one name stands above a column of
    numbers (at least nine in ten of its filled cells below). Anything else is data.
    """
    if len(frame) < 2 or frame.shape[1] == 0:
        return False
    if first_row is None:
        first_row = ["" if pd.isna(v) else str(v) for v in frame.iloc[0]]
    if len(first_row) != frame.shape[1]:
        return False
    named_over_numbers = False
    for label, cell in zip(frame.columns, first_row):
        text = str(cell).strip()
        if text in _BLANK_NAMES:
            continue
        if text.lower() in _BOOLEANS or text in _MISSING_MARKERS or _is_number(text):
            return False
        below = frame[label].iloc[1:].dropna()
        if text in set(below.astype(str).str.strip()):
            return False
        if len(below) and _numeric(below).notna().mean() >= _NUMERIC_SHARE:
            named_over_numbers = True
    return named_over_numbers


def _other_separator(frame: pd.DataFrame):
    """The name of the separator a one-column table's every row holds (semicolon or tab), or
    None: such a file was written with another separator than the comma."""
    if frame.shape[1] != 1 or pd.api.types.is_numeric_dtype(frame[0]):
        return None
    rows = frame[0].dropna().astype(str)
    for mark, name in ((";", "semicolons"), ("\t", "tabs")):
        if len(rows) and rows.str.contains(mark, regex=False).all():
            return name
    return None


def _read(text, nrows=None):
    return pd.read_csv(io.StringIO(text), header=None, na_values=sorted(_MISSING_MARKERS),
                       nrows=nrows)


def upload_text(content) -> str:
    """An uploaded file's bytes decoded as UTF-8, without the byte-order mark that may open it.
    Raises UnicodeDecodeError for bytes that are not UTF-8."""
    return bytes(content).decode("utf-8").lstrip(_BYTE_ORDER_MARK)


def read_csv_upload(content) -> pd.DataFrame:
    """The table of an uploaded file's bytes: decoded as UTF-8 (a byte-order mark before the
    first value dropped) and read as comma-separated rows without a header row, the columns
    labelled 0, 1, ... The missing-value markers of `_MISSING_MARKERS` are read as missing values.

    Rows after the last value that hold nothing (",,") are left out, as blank lines are.
    Raises `UploadError` for a file that is not UTF-8 text, is empty, has more than
    `MAX_COLUMNS` columns, cannot be read as comma-separated rows (a file separated by semicolons
    or tabs included), or whose first row is a header row (see `looks_like_header`); nothing is
    returned then.
    """
    if not isinstance(content, (bytes, bytearray, memoryview)):
        hint = ": pass text.encode('utf-8')" if isinstance(content, str) else ""
        raise TypeError("content must be the uploaded file's bytes (bytes, bytearray or "
                        f"memoryview), got {type(content).__name__}{hint}.")
    try:
        text = upload_text(content)
    except UnicodeDecodeError:
        raise UploadError("the file is not UTF-8 text.") from None
    if not text.strip():
        raise UploadError("the file is empty.")
    first_row = _first_record(text)
    if len(first_row) > MAX_COLUMNS:
        raise UploadError(f"the file has {len(first_row)} columns; at most {MAX_COLUMNS} are "
                          "taken.")
    try:
        frame = _read(text)
    except (ValueError, pd.errors.ParserError) as err:
        raise UploadError(f"the file cannot be read as comma-separated data ({err}).") from None
    if frame.shape[1] > MAX_COLUMNS:
        raise UploadError(f"the file has {frame.shape[1]} columns; at most {MAX_COLUMNS} are "
                          "taken.")
    other = _other_separator(frame)
    if other is not None:
        # Loaded, every row would be one text value: a data set no model can learn from.
        raise UploadError(
            f"the values of every row are separated by {other}, not by commas, so the file "
            "reads as one column of text. Save it as comma-separated values and upload it "
            "again.")
    if looks_like_header(frame, first_row):
        raise UploadError(
            "the first row looks like a header row (" + few_values(first_row) +
            "): the file must have no header row, only data rows, one per line. Remove the "
            "first line and upload it again (DataFrame.to_csv(index=False, header=False) "
            "writes this form).")
    # Rows of nothing but commas after the last value are what a spreadsheet program writes for
    # empty rows it kept: blank lines, not rows of missing values.
    filled = np.flatnonzero(frame.notna().any(axis=1).to_numpy())
    if len(filled) == 0:
        raise UploadError("the file holds no value: every row is empty.")
    if filled[-1] + 1 < len(frame):
        # Read again without them, so that their gaps turn no column of whole numbers to floats.
        frame = _read(text, nrows=int(filled[-1]) + 1)
    return frame
