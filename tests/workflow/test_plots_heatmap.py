import matplotlib.pyplot as plt
import numpy as np
import pytest

from vexo.workflow.plots import PlotHeatmap


def parts(fig):
    ax, cbar_ax = fig.axes
    (image,) = ax.get_images()
    return ax, cbar_ax, image


def test_constructor_keeps_settings():
    default = PlotHeatmap()
    assert (default.mesh_grid, default.feature) == (100, "")
    given = PlotHeatmap(10, "x1 x x2")
    assert (given.mesh_grid, given.feature) == (10, "x1 x x2")


def test_matrix_drawn_over_given_extent_without_reading_x_and_y(shown):
    mat = np.arange(6.0).reshape(2, 3)
    fig = PlotHeatmap(feature="a x b").plot_interpret(
        mat, extent=[1, 4, -2, 2], X=object(), Y=object(), importance=0.5, figsize=(6, 5))
    assert shown == [fig]
    assert tuple(fig.get_size_inches()) == (6, 5)
    ax, cbar_ax, image = parts(fig)
    assert list(image.get_extent()) == [1, 4, -2, 2]
    np.testing.assert_array_equal(image.get_array(), mat)
    assert image.get_interpolation() == "nearest"
    assert ax.get_aspect() == "auto"
    assert image.colorbar is not None and image.colorbar.ax is cbar_ax
    assert image.colorbar.orientation == "vertical"
    assert ax.get_xlabel() == "" and ax.get_ylabel() == ""


def test_extent_from_the_ranges_of_x_and_y():
    x = np.array([3.0, 0.0, 10.0])
    y = np.array([-1.0, 1.0, 0.5])
    fig = PlotHeatmap().plot_interpret(np.eye(2), X=x, Y=y)
    assert list(parts(fig)[2].get_extent()) == [0, 10, -1, 1]


def test_missing_x_fails_before_any_figure():
    with pytest.raises(AttributeError):
        PlotHeatmap().plot_interpret(np.eye(2))
    assert plt.get_fignums() == []


@pytest.mark.parametrize("low, high, decimals", [
    (0.2, 0.25, 3),
    (0.0, 0.5, 2),
    (0.0, 5.0, 2),  # truncated toward zero, not floored
    (0.0, 50.0, 1),
    (0.0, 100.0, 0),
    (-2500.0, 2500.0, 0),  # never a negative precision
    (1e-7, 3e-7, 8),
])
def test_colour_bar_decimals_follow_the_spread(low, high, decimals):
    mat = np.array([[low, high], [high, low]])
    fig = PlotHeatmap().plot_interpret(mat, extent=[0, 1, 0, 1])
    formatter = parts(fig)[2].colorbar.formatter
    assert formatter.fmt == f"%0.{decimals}f"


@pytest.mark.parametrize("mat", [
    np.zeros((3, 4)),
    np.full((2, 2), 7.5),
    np.array([[0.0, np.nan], [1.0, 2.0]]),
    np.array([[np.nan, np.nan], [np.nan, np.nan]]),
], ids=["all-zero", "constant", "nan-entry", "all-nan"])
def test_matrix_without_usable_spread_keeps_two_decimals(shown, mat):
    fig = PlotHeatmap(feature="f").plot_interpret(mat, extent=[0, 1, 0, 1])
    assert shown == [fig]
    colorbar = parts(fig)[2].colorbar
    assert colorbar.formatter.fmt == "%0.2f"
    fig.canvas.draw()
    labels = [t.get_text() for t in colorbar.ax.get_yticklabels() if t.get_text()]
    assert labels and all(len(t.rsplit(".", 1)[-1]) == 2 for t in labels)


@pytest.mark.parametrize("importance, text", [
    (0.1234, "12.3"),
    (0.07, "7.0"),
    (1.0, "100.0"),
    (0.00125, "0.1"),  # 0.125 rounds half to even
    (0, "0"),
    (np.float64(0.5), "50.0"),
])
def test_title_names_effect_and_percentage(importance, text):
    fig = PlotHeatmap(feature="x1 x x2").plot_interpret(
        np.eye(2), extent=[0, 1, 0, 1], importance=importance)
    ax = parts(fig)[0]
    assert ax.get_title() == f"x1 x x2 ({text}%)"
    assert ax.title.get_fontsize() == 15


def test_default_importance_is_integer_zero():
    fig = PlotHeatmap(feature="f").plot_interpret(np.eye(2), extent=[0, 1, 0, 1])
    assert parts(fig)[0].get_title() == "f (0%)"


def test_mesh_grid_does_not_change_the_drawing():
    mat = np.random.default_rng(0).normal(size=(5, 4))

    def summary(mesh_grid):
        fig = PlotHeatmap(mesh_grid=mesh_grid, feature="f").plot_interpret(
            mat, extent=[0, 2, 0, 3], importance=0.3)
        ax, cbar_ax, image = parts(fig)
        return (image.get_extent(), image.get_array().tolist(), ax.get_title(),
                image.colorbar.formatter.fmt, ax.get_position().bounds,
                cbar_ax.get_position().bounds)

    assert summary(10) == summary(100)


@pytest.mark.parametrize("scale, noise, note", [
    (10.0, 3e-15, True),
    (10.0, 0.0, True),
    (10.0, 1e-6, False),
    (None, 3e-15, False),  # without a spread only an exact zero is no interaction
    (None, 0.0, True),
])
def test_heat_map_tells_rounding_noise_from_structure(shown, scale, noise, note):
    mat = noise * np.array([[1.0, -2.0], [0.5, 1.0]])
    fig = PlotHeatmap(feature="a x b").plot_interpret(mat, extent=[0, 1, 0, 1],
                                                      noise_scale=scale)
    ax, _, image = parts(fig)
    assert [t.get_text() for t in ax.texts] == (["no interaction"] if note else [])
    low, high = image.get_clim()
    assert low == -high
    if note:
        assert np.all(image.get_array() == 0) and high == 1.0
    else:
        np.testing.assert_array_equal(image.get_array(), mat)
        assert high == pytest.approx(2 * noise)


@pytest.mark.parametrize("kw, message", [
    (dict(xticklabels=["a", "b"]), "xticklabels must hold one label per cell"),
    (dict(yticklabels=["a"]), "yticklabels must hold one label per cell"),
    (dict(noise_scale=-1.0), "noise_scale must be a finite number"),
    (dict(noise_scale="wide"), "noise_scale must be a finite number"),
])
def test_heat_map_refuses_labels_that_do_not_fit_and_bad_noise_scales(kw, message):
    with pytest.raises(ValueError, match=message):
        PlotHeatmap().plot_interpret(np.zeros((2, 3)), extent=[0, 1, 0, 1], **kw)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("mat, extent, error, message", [
    (np.zeros(3), [0, 1, 0, 1], ValueError,
     r"^mat_value must be a two-dimensional matrix with at least one cell, got shape \(3,\)$"),
    (np.zeros((0, 0)), [0, 1, 0, 1], ValueError, r"got shape \(0, 0\)$"),
    (np.array([["a", "b"]]), [0, 1, 0, 1], TypeError,
     r"^mat_value must be a matrix of numbers, got "),
    (np.zeros((2, 2)), [0, 1], ValueError,
     r"^extent must be four finite numbers \[left, right, bottom, top\], got \[0, 1\]$"),
    (np.zeros((2, 2)), [0, np.nan, 0, 1], ValueError, r"^extent must be four finite numbers"),
])
def test_heat_map_refuses_a_matrix_or_extent_it_cannot_draw(mat, extent, error, message):
    with pytest.raises(error, match=message):
        PlotHeatmap().plot_interpret(mat, extent=extent)
    assert plt.get_fignums() == []


def test_heat_map_draws_the_numbers_of_texts(shown):
    fig = PlotHeatmap().plot_interpret(np.array([["1.5", "-2"]]), extent=[0, 1, 0, 1])
    np.testing.assert_array_equal(fig.axes[0].images[0].get_array(), [[1.5, -2.0]])


def test_colour_scale_of_a_one_signed_map_is_still_centred_on_zero():
    fig = PlotHeatmap().plot_interpret(np.array([[1.0, 3.0], [2.0, np.nan]]), extent=[0, 1, 0, 1])
    assert parts(fig)[2].get_clim() == (-3.0, 3.0)
