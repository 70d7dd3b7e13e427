"""Diagnose, interpret and compare fitted machine-learning models on tabular data."""
