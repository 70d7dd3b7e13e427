"""Small widget builders every notebook panel shares: gaps, separators, notifications and tables (VxWidget)."""

from __future__ import annotations

import html
import math
import numbers

import numpy as np
import pandas as pd
import ipywidgets as widgets
from IPython.display import HTML, display

__all__ = ["VxWidget", "ICON_STYLESHEET", "SIGNAL_CLASSES"]

# Where the panels' button icons come from: a setting, the location of a stylesheet that the
# panels link. Empty (the default) links none: the notebook front end already serves the icon
# font the panels' icon buttons use, and an offline browser then fetches nothing from outside.
ICON_STYLESHEET = ""

# signal_type -> the CSS classes of the message paragraph.
SIGNAL_CLASSES = {"info": "notification info", "warn": "notification warn",
                  "error": "notification error"}


def _cell_text(value) -> str:
    if isinstance(value, (float, np.floating)):
        v = float(value)
        if math.isnan(v):
            return "NaN"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        if v != 0.0 and (abs(v) >= 1e6 or abs(v) < 1e-4):
            return f"{v:.4e}"
        return f"{v:.4f}".rstrip("0").rstrip(".") if v != int(v) else f"{v:.1f}"
    if isinstance(value, (bool, np.bool_, numbers.Integral)):
        return str(value)
    text = str(value)
    # The process-wide pandas option decides how much of a long cell is shown, as for pandas'
    # own tables.
    width = pd.get_option("display.max_colwidth")
    if width is not None and len(text) > width:
        text = text[: max(width - 3, 0)] + "..."
    return text


def _frame_html(df, row_numbers=True, header=True, row_classes=None) -> str:
    esc = html.escape
    parts = ["<table class='vx-table'>"]
    if header:
        cells = ([""] if row_numbers else []) + [_cell_text(c) for c in df.columns]
        parts.append("<thead><tr>" + "".join(f"<th>{esc(c)}</th>" for c in cells)
                     + "</tr></thead>")
    parts.append("<tbody>")
    for i, (label, row) in enumerate(zip(df.index, df.itertuples(index=False, name=None))):
        classes = row_classes[i] if row_classes else ""
        attr = f" class='{esc(classes)}'" if classes else ""
        cells = "".join(f"<td>{esc(_cell_text(v))}</td>" for v in row)
        number = f"<th>{esc(_cell_text(label))}</th>" if row_numbers else ""
        parts.append(f"<tr{attr}>{number}{cells}</tr>")
    parts.append("</tbody></table>")
    return "".join(parts)


def _check_frame(df, name="df"):
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"{name} must be a pandas DataFrame, got {type(df).__name__}.")


class VxWidget:
    """Widget builders shared by the notebook panels; call them on the class.

    Every text placed into HTML is escaped, so names and values taken from data show as text.
    """

    @staticmethod
    def margin_top(size):
        """Return an empty Box `size` high (a CSS length such as "10px"): a vertical gap."""
        return widgets.Box(layout=widgets.Layout(height=str(size), min_height=str(size)))

    @staticmethod
    def margin_right(size):
        """Return an empty Box `size` wide (a CSS length such as "10px"): a horizontal gap."""
        return widgets.Box(layout=widgets.Layout(width=str(size), min_width=str(size)))

    @staticmethod
    def divider():
        """Return an HTML widget holding a horizontal rule, the separator between sections."""
        return widgets.HTML("<hr class='vx-divider'>")

    @staticmethod
    def notification(text="", signal_type="info"):
        """Return an HTML widget showing `text` (escaped) as a message.

        Parameters
        ----------
        text : str
            The message.
        signal_type : str, default "info"
            "info", "warn" or "error": the paragraph gets the classes "notification <type>".
        """
        return widgets.HTML(VxWidget.notification_markup(text, signal_type))

    @staticmethod
    def notification_markup(text="", signal_type="info"):
        """Return the markup of `notification` (for rewriting a message in place)."""
        if signal_type not in SIGNAL_CLASSES:
            raise ValueError(
                f"Unknown signal_type {signal_type!r}; use one of {', '.join(SIGNAL_CLASSES)}.")
        return f"<p class='{SIGNAL_CLASSES[signal_type]}'>{html.escape(str(text))}</p>"

    @staticmethod
    def table(df, hightlight_row=None, exclude_list=None):
        """Return an HTML widget showing the frame `df` with its row labels.

        Parameters
        ----------
        df : pandas.DataFrame
            The table; every cell and label is escaped.
        hightlight_row : int, optional
            1-based position of a row to mark (class "highlight"), such as a leaderboard's best.
        exclude_list : sequence of bool, optional
            One flag per row, in row order: flagged rows are marked as excluded.
        """
        _check_frame(df)
        n = len(df)
        classes = [""] * n
        if hightlight_row is not None:
            if (isinstance(hightlight_row, bool) or not isinstance(hightlight_row, numbers.Integral)
                    or not 1 <= hightlight_row <= max(n, 1)):
                raise ValueError(f"hightlight_row must be a row position from 1 to {n}.")
            if n:
                classes[int(hightlight_row) - 1] = "highlight"
        if exclude_list is not None:
            flags = list(exclude_list)
            if len(flags) != n:
                raise ValueError(f"exclude_list needs one flag per row ({n}), got {len(flags)}.")
            classes = [" ".join(filter(None, [c, "excluded" if f else ""]))
                       for c, f in zip(classes, flags)]
        widget = widgets.HTML(_frame_html(df, row_classes=classes))
        widget.add_class("vx-table-box")
        return widget

    @staticmethod
    def table_without_row_number_direct(df):
        """Display the frame `df` in the current output area without row labels; return None.

        The header row is left out when the columns carry only their default positions.
        """
        _check_frame(df)
        header = not isinstance(df.columns, pd.RangeIndex)
        display(HTML(_frame_html(df, row_numbers=False, header=header)))
