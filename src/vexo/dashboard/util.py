"""Notebook helpers for the panels: the Colab cell-height fix and the panels' shipped stylesheet."""

from __future__ import annotations

from importlib import resources

from IPython.display import HTML, Javascript, display

__all__ = ["expand_colab_cell_height", "dashboard_style"]

# Lets a Colab output frame grow with the panel instead of scrolling inside a fixed height.
_COLAB_RESIZE = "google.colab.output.setIframeHeight(0, true, {maxHeight: 5000});"


def expand_colab_cell_height(platform=None):
    """On Colab (`platform` "colab") let the current output frame grow with its content.

    Any other platform does nothing. `platform` only selects the branch; it is never placed into
    the script. Never raises; returns None.
    """
    try:
        if platform == "colab":
            display(Javascript(_COLAB_RESIZE))
    except Exception:  # noqa: BLE001 - a cosmetic fix must never stop a panel from building
        pass
    return None


def dashboard_style():
    """Return the panels' stylesheet as an HTML ``<style>`` block; display it once per notebook.

    The stylesheet ships inside the package, so it needs no network.
    """
    css = resources.files("vexo.dashboard").joinpath("static/vexo.css").read_text("utf-8")
    return HTML(f"<style>\n{css}</style>")
