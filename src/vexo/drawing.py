"""Figures that draw the texts of the user's data as written: matplotlib reads the text between two "$" as mathematics."""

import functools
import inspect
import math
import numbers

import numpy as np

__all__ = ["literal_texts"]


def literal_texts(draw):
    """Decorator of a function that makes and shows a figure: every text the figure makes is
    drawn as written, so a level "$0-$50k" keeps its dollar signs and "$\\foo$" draws instead of
    failing. The package writes no mathematics of its own. Texts keep the setting they were made
    with, so the drawing, its layout and its show belong inside the function."""

    signature = inspect.signature(draw)
    sized = "figsize" in signature.parameters

    @functools.wraps(draw)
    def drawn(*args, **kwargs):
        import matplotlib  # imported when a figure is drawn, as the drawing modules do

        if sized:
            try:
                bound = signature.bind(*args, **kwargs)
            except TypeError:
                bound = None  # the call itself fails with Python's own message
            if bound is not None and "figsize" in bound.arguments:
                check_figsize(bound.arguments["figsize"], matplotlib)
        with matplotlib.rc_context({"text.parse_math": False}):
            return draw(*args, **kwargs)

    return drawn


def check_figsize(figsize, matplotlib):
    """Refuses a figure size matplotlib would fail on in its own words (a singular matrix for a
    zero side, an image too large beyond 2**16 pixels); None is matplotlib's default size."""
    if figsize is None:
        return
    pair = (isinstance(figsize, (tuple, list, np.ndarray)) and len(figsize) == 2
            and all(isinstance(v, (numbers.Real, np.number)) and not isinstance(v, (bool, np.bool_))
                    for v in figsize))
    if not pair or not all(0 < float(v) < math.inf for v in figsize):
        raise ValueError("figsize must be a pair of positive numbers (width, height) in inches, "
                         f"such as (6, 5), got {figsize!r}")
    dpi = float(matplotlib.rcParams["figure.dpi"])
    most = 65536.0 / dpi
    if not all(float(v) < most for v in figsize):
        raise ValueError(f"figsize must be below {most:g} inches a side (65536 pixels at the "
                         f"{dpi:g} dots per inch of matplotlib's figures), got {figsize!r}")
