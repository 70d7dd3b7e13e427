"""Notebook panels and the dashboard helpers they share."""
