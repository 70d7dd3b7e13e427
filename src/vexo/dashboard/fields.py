"""Bounded number fields that say when a typed value was brought into their range (CheckedIntText, CheckedFloatText)."""

from __future__ import annotations

import html

import ipywidgets as widgets
from traitlets import CFloat, CInt, Unicode, validate

__all__ = ["CheckedIntText", "CheckedFloatText"]


def _text(value) -> str:
    return f"{value:g}" if isinstance(value, float) else str(value)


class _Checked:
    """The bounds live in the kernel only: the browser's own bounded fields bring a typed value
    into range before the kernel sees it, without a word. Here the kernel does it, and `note`
    (an HTML widget shown next to the field, see `with_note` of the panels) says what was typed
    and what the field holds instead; the note is hidden again once a value in range arrives."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.note = widgets.HTML("", layout=widgets.Layout(display="none"))
        self.note.add_class("vx-field-note")

    def _say(self, typed, kept):
        note = getattr(self, "note", None)
        if note is None:  # while the field itself is being made
            return
        if typed == kept:
            note.value, note.layout.display = "", "none"
            return
        side, bound = ("below", "smallest") if typed < kept else ("above", "largest")
        note.value = ("<div class='notification warn'>" + html.escape(
            f"{_text(typed)} is {side} the {bound} value allowed, {_text(kept)}: set to "
            f"{_text(kept)}.") + "</div>")
        note.layout.display = ""

    @validate("value")
    def _validate_value(self, proposal):
        typed = proposal["value"]
        kept = min(max(typed, self.min), self.max)
        self._say(typed, kept)
        return kept

    def close(self):
        note = getattr(self, "note", None)
        if note is not None:
            note.layout.close()
            note.close()
        super().close()


class CheckedIntText(_Checked, widgets.BoundedIntText):
    """A BoundedIntText whose range is kept in the kernel, with a `note` on values brought into it."""

    _model_name = Unicode("IntTextModel").tag(sync=True)
    # Not synced: the browser must not clamp on its own.
    max = CInt(100, help="Max value")
    min = CInt(0, help="Min value")


class CheckedFloatText(_Checked, widgets.BoundedFloatText):
    """A BoundedFloatText whose range is kept in the kernel, with a `note` on values brought into it."""

    _model_name = Unicode("FloatTextModel").tag(sync=True)
    # Not synced: the browser must not clamp on its own.
    max = CFloat(100.0, help="Max value")
    min = CFloat(0.0, help="Min value")
