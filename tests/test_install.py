"""The installed environment is CPU-only: the boosting library comes as its CPU build and no GPU
runtime package is pulled in by any dependency."""
from importlib import metadata


def installed():
    return {(d.metadata["Name"] or "").lower().replace("_", "-") for d in metadata.distributions()}


def test_no_gpu_package_is_installed():
    names = installed()
    gpu = sorted(n for n in names if n.startswith(("nvidia-", "cupy", "cuda")))
    assert not gpu, f"GPU packages installed: {', '.join(gpu)}"
    assert "xgboost-cpu" in names and "xgboost" not in names
