"""Boosted-tree test support: fit xgboost's sklearn models on one thread.

xgboost spreads every fit over all cores; on a machine busy with other test runs that
oversubscription makes a small fit take seconds. One thread grows the same trees.
"""
import pytest
from xgboost import XGBClassifier, XGBRegressor


@pytest.fixture
def one_booster_thread(monkeypatch):
    for cls in (XGBRegressor, XGBClassifier):
        original = cls.fit

        def fit(self, *args, _original=original, **kwargs):
            self.set_params(n_jobs=1)
            return _original(self, *args, **kwargs)

        monkeypatch.setattr(cls, "fit", fit)
