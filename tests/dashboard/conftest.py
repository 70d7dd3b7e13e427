import pytest

from notebook import Notebook


@pytest.fixture
def notebook():
    """An in-process notebook whose Output areas capture displays, prints and failures."""
    nb = Notebook().start()
    try:
        yield nb
    finally:
        nb.stop()
