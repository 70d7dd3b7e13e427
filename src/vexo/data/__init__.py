"""Data sets: loading, typing and preparing tables for the experiment."""
