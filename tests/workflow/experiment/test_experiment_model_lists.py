"""The comparison factories name what they need when the models are not given as names."""
import pytest

from vexo.workflow.experiment import quick_experiment


@pytest.fixture(scope="module")
def glm_exp():
    return quick_experiment("friedman1", models=("glm",))


@pytest.mark.parametrize("factory", ["get_accuracy", "get_overfitting"])
@pytest.mark.parametrize("models", [5, None, [["glm"]]])
def test_models_that_are_not_names_are_refused_by_name(glm_exp, factory, models):
    with pytest.raises(TypeError, match=r"^models must be a registered model name or a list of "
                                        r"model names, got " + repr(models).replace("[", r"\[")):
        getattr(glm_exp, factory)(models)
    # One name is one model.
    assert list(glm_exp.get_accuracy("glm").res["Model Name"].unique()) == ["glm"]


@pytest.mark.parametrize("factory", ["get_robust", "get_reliability", "get_resilience"])
def test_the_comparisons_refuse_a_number_for_the_models_by_name(glm_exp, factory):
    with pytest.raises(TypeError, match=r"^models must be a registered model name or a list of "
                                        r"model names, got 5$"):
        getattr(glm_exp, factory)(5)
