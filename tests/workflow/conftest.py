import matplotlib.pyplot as plt
import pytest


@pytest.fixture
def shown(monkeypatch):
    """The figures that were current each time pyplot.show was called."""
    figures = []
    monkeypatch.setattr(plt, "show", lambda *a, **k: figures.append(plt.gcf()))
    return figures


@pytest.fixture
def drawn(monkeypatch):
    """The figures Triagekit shows and the notices it displays, in order."""
    from vexo.workflow import triagekit

    out = []
    monkeypatch.setattr(triagekit.plt, "show", lambda *a, **k: out.append(triagekit.plt.gcf()))
    monkeypatch.setattr(triagekit, "_notice", lambda text: out.append(str(text)))
    return out


@pytest.fixture
def displayed(monkeypatch):
    """Everything Triagekit and the diagnosers it draws through display, and the figure current
    at each show, in order."""
    import IPython.display
    import matplotlib.pylab as pylab

    from vexo.diagnoser import biasgap, frailscan, scorecheck
    from vexo.workflow import triagekit

    out = []
    for module in (triagekit, frailscan, biasgap, scorecheck, IPython.display):
        monkeypatch.setattr(module, "display", out.append)
    for module in (plt, pylab):
        monkeypatch.setattr(module, "show", lambda *a, **k: out.append(plt.gcf()))
    monkeypatch.setitem(plt.rcParams, "figure.max_open_warning", 0)
    return out
