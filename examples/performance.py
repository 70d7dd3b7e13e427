"""Predictive performance of fitted models on synthetic data: score tables and a comparison."""
import matplotlib

matplotlib.use("Agg")

from sklearn.datasets import make_classification, make_regression  # noqa: E402
from sklearn.ensemble import RandomForestRegressor  # noqa: E402
from sklearn.linear_model import LinearRegression, LogisticRegression  # noqa: E402
from sklearn.model_selection import train_test_split  # noqa: E402

from vexo.diagnoser.scorecheck import Performance, PerformanceComp  # noqa: E402

# One regressor: train, test and gap rows of MSE, MAE and R2.
x, y = make_regression(n_samples=2000, n_features=8, noise=15.0, random_state=0)
train_x, test_x, train_y, test_y = train_test_split(x, y, test_size=0.3, random_state=0)
forest = RandomForestRegressor(n_estimators=50, random_state=0).fit(train_x, train_y)
perf = Performance(forest)
perf.fit(train_x, train_y, test_x, test_y)
perf.get_metric()
perf.get_scoring()
print("Random forest regressor")
perf.show_scoring()

# One classifier: accuracy, AUC, recall, precision and F1, and its curves.
xc, yc = make_classification(n_samples=2000, n_features=8, random_state=0)
ctrain_x, ctest_x, ctrain_y, ctest_y = train_test_split(xc, yc, test_size=0.3, random_state=0)
logistic = LogisticRegression(max_iter=1000).fit(ctrain_x, ctrain_y)
cperf = Performance(logistic)
cperf.fit(ctrain_x, ctrain_y, ctest_x, ctest_y)
cperf.get_metric()
cperf.show()  # scores, then the three-panel classifier figure
print("\nLogistic regression")
cperf.show_scoring()
print("confusion matrix on the test set:")
print(cperf.diagnose_plot()["confusion_matrix"])

# Two regressors side by side on their headline metrics.
linear = LinearRegression().fit(train_x, train_y)
comp = PerformanceComp({"Linear": linear, "Forest": forest})
comp.fit(train_x, train_y, test_x, test_y)
print("\nComparison on", comp.metric1, "and", comp.metric2)
print(comp.res.to_string(index=False))
comp.plot()
