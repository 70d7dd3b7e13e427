from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import pytest  # noqa: E402

# Tests that run one shared server or notebook kernels stay on one worker each when the suite
# runs in parallel (pytest-xdist with --dist loadgroup): the browser tests share one JupyterLab
# started per module, the notebook tests start kernels, and both are heavy.
SERIAL_GROUPS = {"browser": "browser", "notebooks": "notebooks"}
TESTS = Path(__file__).resolve().parent


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "xdist_group(name): run on one worker with the other tests of the group")


def pytest_collection_modifyitems(config, items):
    for item in items:
        try:
            top = Path(item.path).resolve().relative_to(TESTS).parts[0]
        except ValueError:
            continue
        if top in SERIAL_GROUPS:
            item.add_marker(pytest.mark.xdist_group(SERIAL_GROUPS[top]))


@pytest.fixture(autouse=True)
def _close_figures():
    yield
    plt.close("all")


@pytest.fixture
def notebook():
    """An in-process notebook whose Output areas capture displays, prints and failures."""
    from notebook import Notebook  # the in-process shell is only started by the panel tests

    nb = Notebook().start()
    try:
        yield nb
    finally:
        nb.stop()
