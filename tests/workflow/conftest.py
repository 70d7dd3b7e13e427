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
