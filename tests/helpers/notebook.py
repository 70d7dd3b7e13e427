"""An in-process notebook for panel tests: output areas capture what is displayed in them.

A real notebook routes everything displayed, printed or raised inside ``with output:`` into that
output area (the front end does it). Here an IPython shell is started in-process and its display
publisher sends each display, ``clear_output``, print and absorbed failure to the innermost
output area that is current, or to the cell when none is. Figures shown with ``plt.show`` are
recorded the same way.

    nb = Notebook().start()      # the ``notebook`` fixture does this and stops it afterwards
    tree = panel.build()
    nb.objects(some_output)      # what the area shows, oldest first (widgets, frames, figures)
    nb.texts(some_output)        # the same as text: HTML values, printed text, "KeyError: 'x'"
    nb.errors(some_output)       # failures absorbed by the area (tracebacks in a notebook)
    find(tree, widgets.Button)   # widgets of a type anywhere below a widget
"""

from __future__ import annotations

import atexit
import os
import sys
import tempfile
from dataclasses import dataclass, field

import ipywidgets as widgets
from ipywidgets.widgets import widget as widget_module

__all__ = ["Notebook", "Shown", "walk", "find", "find_one"]


@dataclass
class Shown:
    """One entry of an output area: the object displayed (or None), its text and its kind."""

    kind: str  # "display", "stream" or "error"
    obj: object = None
    text: str = ""
    data: dict = field(default_factory=dict)


class _Area:
    def __init__(self):
        self.entries: list[Shown] = []
        self.clear_pending = False

    def add(self, entry: Shown):
        if self.clear_pending:
            self.entries = []
            self.clear_pending = False
        self.entries.append(entry)


class _Stream:
    """Stands for sys.stdout/stderr while an output area is current."""

    def __init__(self, notebook, name, original):
        self._notebook, self._name, self._original = notebook, name, original

    def write(self, text):
        if not self._notebook._stack:
            return self._original.write(text)
        if text:
            area = self._notebook._area(self._notebook._stack[-1])
            last = area.entries[-1] if area.entries and not area.clear_pending else None
            if last is not None and last.kind == "stream" and last.data.get("name") == self._name:
                last.text += text
            else:
                area.add(Shown("stream", None, text, {"name": self._name}))
        return len(text)

    def flush(self):
        self._original.flush()

    def __getattr__(self, name):
        return getattr(self._original, name)


def _text_of(obj, data):
    if isinstance(obj, (widgets.HTML, widgets.HTMLMath, widgets.Label)):
        return obj.value
    if "text/html" in data and not isinstance(obj, widgets.Widget):
        return data["text/html"]
    return data.get("text/plain", "")


class Notebook:
    """Routes displays into ipywidgets Output areas as a notebook front end does."""

    def __init__(self):
        self._stack = []
        self._areas = {}
        self._cell = _Area()
        self._pending_obj = []
        self._streams = []
        self._saved = []
        self.shell = None

    # ---------------------------------------------------------------- set-up
    def start(self):
        from IPython.core.interactiveshell import InteractiveShell
        from traitlets.config import Config
        import matplotlib.pyplot as plt

        os.environ.setdefault("IPYTHONDIR", tempfile.mkdtemp(prefix="vexo-ipython-"))
        config = Config()
        config.HistoryManager.enabled = False
        InteractiveShell.clear_instance()
        self.shell = shell = InteractiveShell.instance(config=config)
        notebook = self

        formatter = shell.display_formatter
        original_format = formatter.format

        def format_(obj, *args, **kwargs):
            notebook._pending_obj.append(obj)
            return original_format(obj, *args, **kwargs)

        publisher = shell.display_pub

        def publish(data, metadata=None, *args, **kwargs):
            obj = notebook._pending_obj.pop() if notebook._pending_obj else None
            if isinstance(obj, widgets.Widget) or obj is None:
                model = data.get("application/vnd.jupyter.widget-view+json", {}).get("model_id")
                if model in widget_module._instances:
                    obj = widget_module._instances[model]
            notebook._current().add(Shown("display", obj, _text_of(obj, data), dict(data)))
            notebook._mirror()

        def clear_output(wait=False):
            area = notebook._current()
            if wait:
                area.clear_pending = True
            else:
                area.entries = []
                area.clear_pending = False
            notebook._mirror()

        def showtraceback(exc_tuple=None, *args, **kwargs):
            etype, value, _ = exc_tuple if exc_tuple else sys.exc_info()
            notebook._current().add(
                Shown("error", value, f"{etype.__name__}: {value}", {"ename": etype.__name__}))
            notebook._mirror()

        def enter(output):
            # Streams are swapped per area, since pytest re-installs its own between phases.
            notebook._streams.append((sys.stdout, sys.stderr))
            sys.stdout = _Stream(notebook, "stdout", sys.stdout)
            sys.stderr = _Stream(notebook, "stderr", sys.stderr)
            notebook._stack.append(output)
            return output

        def exit_(output, etype, evalue, tb):
            if etype is not None:
                showtraceback((etype, evalue, tb))
            notebook._stack.pop()
            sys.stdout, sys.stderr = notebook._streams.pop()
            return True if etype is not None else None

        def show(*args, **kwargs):
            from IPython.display import display
            display(plt.gcf())

        self._patch(formatter, "format", format_)
        self._patch(publisher, "publish", publish)
        self._patch(publisher, "clear_output", clear_output)
        self._patch(shell, "showtraceback", showtraceback)
        self._patch(widgets.Output, "__enter__", enter)
        self._patch(widgets.Output, "__exit__", exit_)
        self._patch(plt, "show", show)
        return self

    def stop(self):
        from IPython.core.interactiveshell import InteractiveShell

        # Each shell registers its exit clean-up, which keeps it and everything it displayed
        # alive until the interpreter ends and then runs a full garbage collection per shell:
        # minutes at the end of a run of hundreds of panel tests.
        if self.shell is not None:
            atexit.unregister(self.shell.atexit_operations)
        for owner, name, value, had in reversed(self._saved):
            if had:
                setattr(owner, name, value)
            else:
                delattr(owner, name)
        self._saved = []
        InteractiveShell.clear_instance()

    def _patch(self, owner, name, value):
        had = name in vars(owner) if isinstance(owner, type) else True
        self._saved.append((owner, name, vars(owner).get(name) if isinstance(owner, type)
                            else getattr(owner, name), had))
        setattr(owner, name, value)

    # ---------------------------------------------------------------- routing
    def _area(self, output):
        return self._areas.setdefault(output.model_id, _Area())

    def _current(self):
        return self._area(self._stack[-1]) if self._stack else self._cell

    def _mirror(self):
        # Keep the current Output's `outputs` trait in step, as the front end would sync it.
        if self._stack:
            output = self._stack[-1]
            output.outputs = tuple(
                {"output_type": "display_data" if e.kind == "display" else e.kind,
                 "text": e.text} for e in self.entries(output))

    # ---------------------------------------------------------------- reading
    def entries(self, output=None):
        """Entries shown in `output` (an Output widget), or in the cell when None."""
        area = self._cell if output is None else self._areas.get(output.model_id, _Area())
        # A waiting clear (clear_output(wait=True)) keeps the old content in view until
        # something new arrives, as in a notebook.
        return list(area.entries)

    def objects(self, output=None):
        """Objects displayed in `output`, oldest first (errors and printed text left out)."""
        return [e.obj for e in self.entries(output) if e.kind == "display"]

    def texts(self, output=None):
        """Text of every entry of `output`: HTML values, printed text, "ErrorType: message"."""
        return [e.text for e in self.entries(output)]

    def errors(self, output=None):
        """Failures that `output` absorbed, as exception objects."""
        return [e.obj for e in self.entries(output) if e.kind == "error"]

    def forget_closed(self):
        """Drop what the notebook recorded for areas that were closed since (their widgets are
        gone; a front end drops their views too)."""
        self._areas = {k: v for k, v in self._areas.items() if k in widget_module._instances}

    def widgets(self, output=None, kind=widgets.Widget):
        """Widgets of type `kind` displayed in `output`."""
        return [o for o in self.objects(output) if isinstance(o, kind)]


def walk(root):
    """`root` and every widget below it through `children`, depth first."""
    yield root
    for child in getattr(root, "children", ()) or ():
        yield from walk(child)


def find(root, kind, **values):
    """Widgets of type `kind` below `root` whose traits equal `values`."""
    return [w for w in walk(root) if isinstance(w, kind)
            and all(getattr(w, k, None) == v for k, v in values.items())]


def find_one(root, kind, **values):
    """The one widget that `find` gives; fails when there is not exactly one."""
    found = find(root, kind, **values)
    assert len(found) == 1, f"expected one {kind.__name__} with {values}, found {len(found)}"
    return found[0]
