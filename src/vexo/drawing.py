"""Figures that draw the texts of the user's data as written: matplotlib reads the text between two "$" as mathematics."""

import functools

__all__ = ["literal_texts"]


def literal_texts(draw):
    """Decorator of a function that makes and shows a figure: every text the figure makes is
    drawn as written, so a level "$0-$50k" keeps its dollar signs and "$\\foo$" draws instead of
    failing. The package writes no mathematics of its own. Texts keep the setting they were made
    with, so the drawing, its layout and its show belong inside the function."""

    @functools.wraps(draw)
    def drawn(*args, **kwargs):
        import matplotlib  # imported when a figure is drawn, as the drawing modules do

        with matplotlib.rc_context({"text.parse_math": False}):
            return draw(*args, **kwargs)

    return drawn
