"""Warnings a model's fit raises: recorded as the model's own, and handed to the caller under the model's name."""

import contextlib
import sys
import warnings

__all__ = ["recorded_warnings", "announce", "trials_summary"]

# Never a statement about the model: the collector's, for whatever object it happens to
# finalise while a fit runs (an unclosed socket of the notebook's kernel, say), and a library's
# notice of a change of its interface, addressed to whoever wrote the calling code.
_NOT_THE_MODELS = (ResourceWarning, DeprecationWarning, PendingDeprecationWarning)

# Distinct trial messages a tuning summary quotes before it only counts the rest.
_QUOTED_MESSAGES = 3
# Trial ids it names before it only counts the rest.
_LISTED_TRIALS = 10


@contextlib.contextmanager
def recorded_warnings():
    """Record every warning raised in the block, whatever the caller's filters, into the list
    it yields: the Warning instances, each distinct (category, text) once, in order.

    What is no model's (`ResourceWarning`, `DeprecationWarning`, `PendingDeprecationWarning`)
    is kept out of the list and passed on after the block, from where it was raised, to the
    filters in force there, as if it had never been caught.
    """
    own, others = [], []
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            yield own
    finally:
        seen = set()
        for w in caught:
            if issubclass(w.category, _NOT_THE_MODELS):
                others.append(w)
                continue
            key = (w.category, str(w.message).strip())
            if key[1] and key not in seen:
                seen.add(key)
                own.append(w.message)
        for w in others:
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno,
                                   module=_module_named(w.filename), source=w.source)


def _module_named(filename):
    """The name of the loaded module at `filename`, so filters by module still match; else the
    file's path without ".py", as warnings names it. Always a text: handed None, warn_explicit
    can drop the warning unshown."""
    for name, module in list(sys.modules.items()):
        if getattr(module, "__file__", None) == filename:
            return name
    filename = str(filename or "<unknown>")
    return filename[:-3] if filename.lower().endswith(".py") else filename


def _outside_vexo():
    """The stacklevel, for a `warnings.warn` in the function calling this one, of the first
    frame outside the vexo package: the warning points at the user's call (a notebook cell),
    whether it came through `quick_experiment`, `singlerun` or a panel."""
    frame = sys._getframe(1)
    level = 1
    while frame is not None and frame.f_globals.get("__name__", "").partition(".")[0] == "vexo":
        frame = frame.f_back
        level += 1
    return level


def announce(subject, raised):
    """Warn once for each warning of `raised` (Warning instances), its text preceded by
    `subject` (the model's name) and in its own category, so a caller's filters on that
    category (ignore, error) still apply."""
    for message in raised:
        text = f"{subject}: {message}"
        try:
            named = type(message)(text)
        except Exception:  # noqa: BLE001 - a category that takes no single text
            named = UserWarning(text)
        warnings.warn(named, stacklevel=_outside_vexo())


def _common_category(categories):
    """The narrowest warning class every one of `categories` is a kind of."""
    for cls in categories[0].__mro__:
        if issubclass(cls, Warning) and all(issubclass(c, cls) for c in categories):
            return cls
    return Warning


def trials_summary(warned, n_trials):
    """One warning saying what the trials of a search raised, or None when none raised any.

    `warned` maps each trial id that raised warnings to their Warning instances. The text
    counts those trials among `n_trials`, names them and quotes the distinct messages (the
    first few, then how many more); the category is the narrowest one all of them share.
    """
    if not warned:
        return None
    distinct = {}
    for raised in warned.values():
        for message in raised:
            distinct.setdefault((type(message), str(message).strip()), message)
    texts = [text for _, text in distinct]
    quoted = "; ".join(texts[:_QUOTED_MESSAGES])
    rest = len(texts) - _QUOTED_MESSAGES
    if rest > 0:
        quoted += f"; and {rest} other message{'s' if rest > 1 else ''}"
    text = f"{len(warned)} of {n_trials} tuning trial{'s' if n_trials > 1 else ''} raised warnings"
    if len(warned) < n_trials:
        ids = sorted(warned)
        listed = ", ".join(str(t) for t in ids[:_LISTED_TRIALS])
        if len(ids) > _LISTED_TRIALS:
            listed += f" and {len(ids) - _LISTED_TRIALS} more"
        text += f" (trial{'s' if len(ids) > 1 else ''} {listed})"
    text += ": " + quoted
    category = _common_category([category for category, _ in distinct])
    try:
        return category(text)
    except Exception:  # noqa: BLE001 - a category that takes no single text
        return UserWarning(text)
