"""Build time of each tab of the diagnose panel, against the same diagnoses called directly.

For a regressor and a classifier trained on offline data sets of 2000 rows, times each tab
builder of Triageboard (which runs the tab's first diagnoses and drawings while it builds) and
the whole all-tabs view, beside the Triagekit calls a user would make in a notebook cell for the
same first views. Prints seconds and the ratio (direct / panel): near 1 means the panel adds
little beyond the diagnoses themselves. Figures are drawn on Agg and closed, never rendered to
pixels; what the views print is discarded.
"""

import contextlib
import io

import matplotlib

matplotlib.use("Agg")

import matplotlib.pylab as pylab  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

from common import best_of  # noqa: E402
from vexo.dashboard import triageboard as tb  # noqa: E402
from vexo.workflow.experiment import quick_experiment  # noqa: E402
from vexo.workflow.triagekit import Triagekit  # noqa: E402

# Figures are closed as they are shown, as a notebook would hand them to the front end.
for module in (plt, pylab):
    module.show = lambda *a, **k: plt.close("all")
tb.display = lambda *a, **k: None


def direct_calls(kit, panel):
    f = panel.feature_lis[0]
    classifier = panel.experiment.task_type == "Classification"
    return {
        "Accuracy": lambda: (kit.accuracy(), kit.accuracy_result(),
                             kit.accuracy_plot() if classifier else None,
                             kit.residual(False), kit.residual_plot(panel.all_feature_lis[0])),
        "DuziDide": lambda: (kit.duzidide(f, "None", "histogram", 1.2, 20, 20, False),
                             kit.duzidide_plot(figsize=(8, 8)), kit.duzidide_result()),
        "Overfit": lambda: (kit.overfitting(f, "None", "histogram", 1.2, 20, 20),
                            kit.overfitting_plot(figsize=(8, 8)), kit.overfitting_result()),
        "Reliability": lambda: (
            kit.reliability(1 - 0.9), kit.reliability_psi(1.1),
            (kit.reliability_perf(10, figsize=(8, 8)), kit.reliability_calibration())
            if classifier else kit.reliability_result(),
            kit.reliability_marginal(f, 10, 1.1, figsize=(8, 8))),
        "Robustness": lambda: (kit.robustness("All Features", 0.01), kit.robustness_perf(),
                               kit.robustness_perf_worst(0.2)),
        "Resilience": lambda: (kit.resilience("None"), kit.resilience_perf(),
                               kit.resilience_density_shift(f, 0.2),
                               kit.resilience_histogram_shift(f, 0.2), kit.resilience_psi(f, 0.2)),
    }


BUILDERS = {"Accuracy": "performance_panel", "DuziDide": "duzidide_panel",
            "Overfit": "overfit_panel", "Reliability": "reliability_panel",
            "Robustness": "robustness_panel", "Resilience": "resilience_panel"}


def main():
    for data_name, model in (("friedman1", "tree"), ("credit_classification", "tree")):
        exp = quick_experiment(data_name, models=(model,))
        panel = tb.Triageboard(experiment=exp)
        panel.model = model
        pipe = exp.registered_pipeline[model]
        panel.feature_lis = pipe.get_feature_names()
        panel.all_feature_lis = [pipe.target_name + "_predict", pipe.target_name] + panel.feature_lis
        print(f"{data_name} ({exp.task_type}, {exp.data.x.shape[0]} rows, model {model!r})")
        with contextlib.redirect_stdout(io.StringIO()):
            panel.triagekit = Triagekit(experiment=exp, model=model)
            direct = direct_calls(Triagekit(experiment=exp, model=model), panel)
            rows = []
            for tab, builder in BUILDERS.items():
                t_panel, _ = best_of(getattr(panel, builder))
                t_direct, _ = best_of(direct[tab])
                rows.append((tab, t_panel, t_direct))
            t_all, _ = best_of(panel.diagnose_all_panel)
        print(f"  {'tab':<12}{'panel s':>10}{'direct s':>10}{'ratio':>8}")
        for tab, t_panel, t_direct in rows:
            print(f"  {tab:<12}{t_panel:>10.3f}{t_direct:>10.3f}{t_direct / t_panel:>8.2f}")
        total = sum(r[2] for r in rows)
        print(f"  {'all tabs':<12}{t_all:>10.3f}{total:>10.3f}{total / t_all:>8.2f}")


if __name__ == "__main__":
    main()
