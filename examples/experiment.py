"""An experiment on an offline data set: train the model families, rank, tune, register, interpret."""
from sklearn.ensemble import RandomForestRegressor

from vexo.workflow.experiment import quick_experiment

exp = quick_experiment("friedman1", models=("glm", "gam", "tree", "ebm", "gaminet", "reludnn"))
print(exp.get_leaderboard("R2").to_string())

# A model of one's own joins the same registry and comparisons.
exp.add_model("forest", RandomForestRegressor(n_estimators=50, random_state=0))

board, tuned = exp.tune_all(model_name="tree", tune_iteration=10, search_algorithm="TPE",
                            config_space={"max_depth": {"Type": "integer", "Mapping": [2, 4, 6, 8]},
                                          "min_samples_leaf": {"Type": "integer",
                                                               "Mapping": [1, 5, 20]}},
                            scoring_metric="R2")
print(board.head().to_string())
exp.register_model(exp.refit_tuned("tree", tuned[board.index[0]]), name="tree_tuned")
print(exp.get_Regboard("R2").to_string())

for model in ("glm", "ebm", "reludnn", "forest"):
    fi = exp.interpret_fi(model)
    print(model, "most important:", fi["feature_names"][-3:][::-1])
print(exp.interpret_result_dict["reludnn"].summary().head())
print(exp.get_accuracy(["ebm", "gam", "tree_tuned", "forest"]).res.to_string())
