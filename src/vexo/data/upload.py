"""An uploaded CSV file read as the data panel takes it: UTF-8, comma-separated, no header row, at most MAX_COLUMNS wide."""

from __future__ import annotations

import csv
import io

import pandas as pd

from vexo.data.base import MAX_COLUMNS, few_values

__all__ = ["UploadError", "read_csv_upload", "looks_like_header"]

# A column counts as numeric below its first row when at least this share of its filled cells
# read as numbers.
_NUMERIC_SHARE = 0.9


class UploadError(ValueError):
    """An uploaded file the panel does not take; the message says why and what is expected."""


def _first_record_width(text: str) -> int:
    # Only the first record is parsed (quotes honoured), so a very wide file is refused in
    # time linear in its first line rather than after the whole table was built.
    reader = csv.reader(io.StringIO(text))
    try:
        return len(next(reader))
    except StopIteration:
        return 0


def _numeric(column: pd.Series) -> pd.Series:
    return pd.to_numeric(column, errors="coerce")


def looks_like_header(frame: pd.DataFrame) -> bool:
    """Whether the first row of a table read without a header is a header row: every cell of it
    is a non-numeric text, while below it at least one of those columns holds numbers (at least
    nine in ten of its filled cells)."""
    if len(frame) < 2 or frame.shape[1] == 0:
        return False
    first = frame.iloc[0]
    if first.isna().any() or _numeric(first.astype(object)).notna().any():
        return False
    if not all(isinstance(v, str) and v.strip() for v in first):
        return False
    for label in frame.columns:
        below = frame[label].iloc[1:].dropna()
        if len(below) and _numeric(below).notna().mean() >= _NUMERIC_SHARE:
            return True
    return False


def read_csv_upload(content) -> pd.DataFrame:
    """The table of an uploaded file's bytes: decoded as UTF-8 and read as comma-separated rows
    without a header row, the columns labelled 0, 1, ...

    Raises `UploadError` for a file that is not UTF-8 text, is empty, has more than
    `MAX_COLUMNS` columns, cannot be read as comma-separated rows, or whose first row is a
    header row (see `looks_like_header`); nothing is returned then.
    """
    try:
        text = bytes(content).decode("utf-8")
    except UnicodeDecodeError:
        raise UploadError("the file is not UTF-8 text.") from None
    if not text.strip():
        raise UploadError("the file is empty.")
    width = _first_record_width(text)
    if width > MAX_COLUMNS:
        raise UploadError(f"the file has {width} columns; at most {MAX_COLUMNS} are taken.")
    try:
        frame = pd.read_csv(io.StringIO(text), header=None)
    except (ValueError, pd.errors.ParserError) as err:
        raise UploadError(f"the file cannot be read as comma-separated data ({err}).") from None
    if frame.shape[1] > MAX_COLUMNS:
        raise UploadError(f"the file has {frame.shape[1]} columns; at most {MAX_COLUMNS} are "
                          "taken.")
    if looks_like_header(frame):
        raise UploadError(
            "the first row looks like a header row (" + few_values(frame.iloc[0].tolist()) +
            "): the file must have no header row, only data rows, one per line. Remove the "
            "first line and upload it again.")
    return frame
