import matplotlib.pyplot as plt
import pytest


@pytest.fixture
def shown(monkeypatch):
    """The figures that were current each time pyplot.show was called."""
    figures = []
    monkeypatch.setattr(plt, "show", lambda *a, **k: figures.append(plt.gcf()))
    return figures
