"""Logistic regression solved to the optimum of its stated objective, deterministically.

The objective, for every penalty the linear model front offers, is

    sum_i s_i * loss_i(W, b) + l1 * |W|_1 + l2 / 2 * |W|_2^2,    l1 = l1_ratio / C,
                                                                  l2 = (1 - l1_ratio) / C

(s_i the sample and class weights, the intercept unpenalised; one coefficient row for two
classes, one per class with the multinomial loss for more). scikit-learn's solvers stop after
their iteration limit, penalise the intercept with liblinear (the L1 case) and move with saga's
random order; here:

- With a penalty (l1 > 0 or l2 > 0) the optimum is finite and unique enough to be solved
  directly: scipy's L-BFGS-B on W split into its positive and negative parts (which turns the L1
  term into a linear one under bounds; without L1 no split is needed), finished by Newton steps
  on the coefficients that are not held at zero, on columns centred and scaled for the solver
  only, the penalty staying on the caller's own scale.
- Without a penalty (C infinite) the optimum may not exist: a level or a direction that
  separates the classes lets the likelihood rise without end. Separation is decided exactly (a
  certificate from the fit itself, else a linear program over the rows that the fit saturates),
  the fit without the separated rows is solved to convergence, the coefficients along the
  separation are given finite values (below) and a `ConvergenceWarning` names them. Where
  several coefficient vectors reach the optimum (a column that repeats another, a constant column
  beside the intercept), the one with the least |W|^2 is taken: the limit of the L2 fits as l2
  goes to zero, and the same every time.

Coefficients without a finite optimum: the separated rows (m of them) are fitted to their own
class softened as if half a row of the other classes had been added to them, that is to
probability (m + 1/2) / (m + 1) of their own class, with everything the other rows determine
held fixed. A level of three rows that are all "yes" thus predicts "yes" with probability 0.875
on average over its rows.
"""

import warnings

import numpy as np
from scipy import sparse
from scipy.optimize import linprog, minimize
from scipy.special import expit
from sklearn.exceptions import ConvergenceWarning
from sklearn.preprocessing import LabelEncoder
from sklearn.utils.class_weight import compute_sample_weight
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_X_y

__all__ = ["fit_logistic_exact"]

# Far beyond what ordinary data need (tens to a few hundred iterations); the tolerances are tight
# enough that the coefficients sit within rounding of the optimum, not merely near it.
_MAX_ITER = 20000
_FTOL = 0.0
_GTOL = 1e-10
# A penalised fit's quasi-Newton start stops once a step no longer gains this share of the
# objective; Newton steps take it from there to the optimum, far faster on long tables.
_FTOL_START = 1e-12
# A penalised fit whose optimality conditions are violated by more than this share of their own
# terms has not reached its optimum.
_PENALISED_TOL = 1e-6
# Without a penalty: a fit certifies that no row is separated when its gradient (columns scaled
# to unit norm) is below _CERT_GTOL while every row keeps at least _SATURATED probability on each
# other class it competes with; a separated row's share falls towards zero with the gradient.
_CERT_GTOL = 1e-9
_SATURATED = 1e-6
# Rounds of refitting without newly saturated rows before the exact test falls back to a linear
# program over every row.
_ROUNDS = 8
# Coefficients named in a warning, at most.
_NAMED = 8


def _logsumexp(a, axis=1):
    """log(sum(exp(a))) along `axis` of a matrix whose rows each hold a finite entry (-inf
    entries count as absent); scipy's own is general and, on the long matrices of a fit,
    several times slower."""
    top = a.max(axis=axis, keepdims=True)
    return np.log(np.exp(a - top).sum(axis=axis)) + np.squeeze(top, axis=axis)


# ---- With a penalty ---------------------------------------------------------------------------

def _objective(X, Y, weights, l1, l2, scale, fit_intercept, split):
    """The objective over z = [V+, V-, b] (or [V, b] without L1) on the scaled columns, with its
    gradient (one column of `Y` for two classes, one per class otherwise)."""
    k, p = Y.shape[1], X.shape[1]
    binary = k == 1
    l1_scaled = np.tile(l1 / scale, k)      # |w_j| = |v_j| / scale_j
    l2_scaled = np.tile(l2 / scale**2, k)
    n_coef = (2 if split else 1) * k * p

    def value(z):
        v = z[:k * p] - z[k * p:2 * k * p] if split else z[:k * p]
        b = z[n_coef:] if fit_intercept else np.zeros(k)
        eta = X @ v.reshape(k, p).T + b
        if binary:
            loss = np.logaddexp(0.0, eta[:, 0]) - Y[:, 0] * eta[:, 0]
            resid = (expit(eta[:, 0]) - Y[:, 0])[:, None]
        else:
            lse = _logsumexp(eta, axis=1)
            loss = lse - np.sum(Y * eta, axis=1)
            resid = np.exp(eta - lse[:, None]) - Y
        resid = resid * weights[:, None]
        grad_v = (resid.T @ X).ravel() + l2_scaled * v
        total = weights @ loss + 0.5 * l2_scaled @ (v * v)
        if split:
            total += l1_scaled @ (z[:k * p] + z[k * p:2 * k * p])
            grad = [grad_v + l1_scaled, -grad_v + l1_scaled]
        else:
            grad = [grad_v]
        if fit_intercept:
            grad.append(resid.sum(axis=0))
        return total, np.concatenate(grad)

    return value


def _polish(Xs, Y, weights, V, b, l1s, l2s, fit_intercept, rounds=60):
    """(V, b) after Newton steps on the penalised objective over the scaled columns, from the
    point L-BFGS-B stopped at (near the optimum; on columns of unequal scale and with the
    multinomial shift it would take thousands of steps, or stall, to reach it). Each step solves
    for the coefficients
    that are non-zero or whose gradient exceeds their L1 strength, with the L1 term linear in
    their sign, and stops where the first of them reaches zero; a step is kept when it lowers
    the objective or its optimality gap."""
    k, p = V.shape
    binary = k == 1
    ones = np.ones((Xs.shape[0], 1))
    Xa = np.hstack([Xs, ones]) if fit_intercept else Xs
    width = Xa.shape[1]
    l1a = np.zeros((k, width))
    l1a[:, :p] = l1s.reshape(k, p)
    l2a = np.zeros((k, width))
    l2a[:, :p] = l2s.reshape(k, p)
    l1a, l2a = l1a.ravel(), l2a.ravel()
    is_coef = np.zeros((k, width), dtype=bool)
    is_coef[:, :p] = True
    is_coef = is_coef.ravel()

    def probabilities(theta):
        eta = Xa @ theta.reshape(k, width).T
        if binary:
            return expit(eta)
        return np.exp(eta - _logsumexp(eta, axis=1)[:, None])

    def value(theta):
        eta = Xa @ theta.reshape(k, width).T
        if binary:
            loss = np.logaddexp(0.0, eta[:, 0]) - Y[:, 0] * eta[:, 0]
            probs = expit(eta)
        else:
            lse = _logsumexp(eta, axis=1)
            loss = lse - np.sum(Y * eta, axis=1)
            probs = np.exp(eta - lse[:, None])
        smooth = weights @ loss + 0.5 * l2a @ (theta * theta)
        resid = (probs - Y) * weights[:, None]
        grad = (resid.T @ Xa).ravel() + l2a * theta
        return smooth + l1a @ np.abs(theta), grad

    def gaps(theta, grad):
        return np.where(theta == 0, np.maximum(np.abs(grad) - l1a, 0.0),
                        np.abs(grad + l1a * np.sign(theta)))

    def gap(theta, grad):
        return np.max(gaps(theta, grad), initial=0.0)

    # The size of each gradient's own terms: below rounding of it, no step can do better.
    terms = weights @ np.abs(Xa)
    rounding = 1e-14 * (np.tile(terms, k) + l1a + l2a * np.abs(np.hstack(
        [V, b[:, None]]).ravel() if fit_intercept else V.ravel()))

    def hessian(theta):
        probs = probabilities(theta)
        H = np.empty((k, width, k, width))
        for a in range(k):
            for c in range(k):
                if binary:
                    w = weights * probs[:, 0] * (1.0 - probs[:, 0])
                else:
                    w = weights * ((a == c) * probs[:, a] - probs[:, a] * probs[:, c])
                H[a, :, c, :] = Xa.T @ (w[:, None] * Xa)
        H = H.reshape(k * width, k * width)
        H[np.diag_indices_from(H)] += l2a
        return H

    theta = np.hstack([V, b[:, None]]).ravel() if fit_intercept else V.ravel().copy()
    f, grad = value(theta)
    size = gap(theta, grad)
    for _ in range(rounds):
        if size == 0.0 or np.all(gaps(theta, grad) <= rounding):
            break
        zero = theta == 0
        free = ~zero | ~is_coef | (np.abs(grad) > l1a)
        sign = np.where(zero, -np.sign(grad), np.sign(theta))
        sign[~is_coef] = 0.0
        H = hessian(theta)
        while True:
            direction = np.zeros_like(theta)
            direction[free] = np.linalg.lstsq(H[np.ix_(free, free)], -(grad + l1a * sign)[free],
                                              rcond=None)[0]
            # A coefficient at zero that the step would move against its sign stays at zero
            # and leaves the step (its own gradient is then no reason to move it).
            wrong = free & zero & is_coef & (direction * sign <= 0)
            if not wrong.any():
                break
            free &= ~wrong
        # The step goes no further than the first coefficient that reaches zero (a kink of the
        # L1 term; along the multinomial shift the term is linear and the Newton step would
        # run far past it), and that coefficient lands on zero exactly.
        towards = is_coef & ~zero & (theta * direction < 0)
        reach = -theta[towards] / direction[towards]
        t_break = reach.min(initial=np.inf)
        t, kept = min(1.0, t_break), False
        while t > 1e-12:
            moved = theta + t * direction
            moved[is_coef & (moved * sign < 0)] = 0.0
            if t == t_break:
                moved[np.flatnonzero(towards)[reach == t_break]] = 0.0
            f_new, grad_new = value(moved)
            size_new = gap(moved, grad_new)
            if f_new < f or (f_new <= f + 1e-14 * abs(f) and size_new < size):
                kept = True
                break
            t *= 0.5
        if not kept:
            break
        theta, f, grad, size = moved, f_new, grad_new, size_new
    theta = theta.reshape(k, width)
    return (theta[:, :p], theta[:, p]) if fit_intercept else (theta, b)


def _best_shift(coef, l1, l2):
    """`coef` (classes x features) moved by the one shift per feature that minimises the
    penalty. Adding the same number to every class's coefficient of a feature leaves the
    multinomial loss unchanged; the solver barely sees that direction on a column of large scale,
    so the penalty's own minimum along it is taken exactly: the convex piecewise quadratic
    sum_k l1 |w_k + c| + l2/2 (w_k + c)^2 has its minimum at a kink (c = -w_k) or where its slope
    vanishes for one count of positive terms."""
    k = coef.shape[0]
    candidates = [np.zeros((1, coef.shape[1])), -coef]     # no shift stays a candidate, first
    if l2 > 0:
        signs = np.arange(-k, k + 1, 2)[:, None]
        candidates.append(-(coef.sum(axis=0) + (l1 / l2) * signs) / k)
    candidates = np.vstack(candidates)                     # (candidates, features)
    moved = coef[None, :, :] + candidates[:, None, :]      # (candidates, classes, features)
    penalty = l1 * np.abs(moved).sum(axis=1) + 0.5 * l2 * (moved * moved).sum(axis=1)
    best = candidates[np.argmin(penalty, axis=0), np.arange(coef.shape[1])]
    return coef + best


def _optimality_gap(X, Y, weights, coef, intercept, l1, l2, fit_intercept):
    """The largest violation of the optimality conditions of the penalised objective at
    (coef, intercept), each relative to the size of its own gradient terms: a zero coefficient
    needs |gradient| <= l1, any other gradient + l1 * sign = 0, a free intercept a zero sum of
    residuals."""
    eta = X @ coef.T + intercept
    if Y.shape[1] == 1:
        resid = expit(eta) - Y
    else:
        resid = np.exp(eta - _logsumexp(eta, axis=1)[:, None]) - Y
    resid = resid * weights[:, None]
    grad = resid.T @ X + l2 * coef
    gap = np.where(coef != 0, np.abs(grad + l1 * np.sign(coef)),
                   np.maximum(np.abs(grad) - l1, 0.0))
    size = np.abs(resid).T @ np.abs(X) + l2 * np.abs(coef) + l1
    worst = np.max(gap / np.maximum(size, np.finfo(float).tiny), initial=0.0)
    if fit_intercept:
        worst = max(worst, np.max(np.abs(resid.sum(axis=0)) / weights.sum()))
    return worst


def _fit_penalised(X, codes, n_classes, weights, l1, l2, fit_intercept):
    """(coef, intercept, iterations, converged) of the penalised objective."""
    binary = n_classes == 2
    k, n_features = (1 if binary else n_classes), X.shape[1]
    Y = (codes[:, None] == (np.array([1]) if binary else np.arange(k))).astype(float)
    # The solver's own coordinates: centred (the intercept takes the shift) and scaled columns.
    shift = X.mean(axis=0) if fit_intercept else np.zeros(n_features)
    scale = X.std(axis=0) if fit_intercept else np.sqrt(np.mean(X * X, axis=0))
    scale = np.where(scale > 0, scale, 1.0)
    Xs = (X - shift) / scale

    split = l1 > 0
    n_coef = (2 if split else 1) * k * n_features
    value = _objective(Xs, Y, weights, l1, l2, scale, fit_intercept, split)
    start = np.zeros(n_coef + (k if fit_intercept else 0))
    bounds = ([(0.0, None)] * n_coef + [(None, None)] * (k if fit_intercept else 0)
              if split else None)
    result = minimize(value, start, jac=True, method="L-BFGS-B", bounds=bounds,
                      options={"maxiter": _MAX_ITER, "maxfun": 2 * _MAX_ITER, "ftol": _FTOL_START,
                               "gtol": _GTOL})
    z = result.x
    v = z[:k * n_features] - z[k * n_features:n_coef] if split else z[:n_coef]
    v, b = _polish(Xs, Y, weights, v.reshape(k, n_features),
                   z[n_coef:] if fit_intercept else np.zeros(k),
                   np.tile(l1 / scale, k), np.tile(l2 / scale**2, k), fit_intercept)
    coef = v / scale
    intercept = (b - coef @ shift) if fit_intercept else np.zeros(k)
    if not binary:
        coef = _best_shift(coef, l1, l2)
        # The multinomial loss leaves the unpenalised intercepts free up to a shared constant:
        # they sum to zero, as scikit-learn's do.
        intercept = intercept - intercept.mean()
    converged = _optimality_gap(X, Y, weights, coef, intercept, l1, l2,
                                fit_intercept) <= _PENALISED_TOL
    return coef, intercept, result.nit, converged


# ---- Without a penalty ------------------------------------------------------------------------

def _column_norms(A):
    """Each column's norm, 1 for a column that is zero up to rounding of the largest (left as
    it is, so that rounding residue is never blown up to a column of its own)."""
    norms = np.sqrt(np.einsum("ij,ij->j", A, A))
    return np.where(norms > 1e-14 * norms.max(initial=0.0), norms, 1.0)


def _svd(A, rows=None):
    """Column-scaled SVD of A: (U, s, Vt, D, rank) with A = U diag(s) Vt diag(D). The rank
    counts singular values above rounding of the largest (as numpy's matrix_rank); `rows` is
    the row count the tolerance is taken for (A may be a compressed stand-in of that many)."""
    D = _column_norms(A)
    full = A.shape[0] < A.shape[1]
    U, s, Vt = np.linalg.svd(A / D, full_matrices=full)
    if s.size == 0 or s[0] == 0:
        return U, s, Vt, D, 0
    tol = s[0] * max(rows or A.shape[0], A.shape[1]) * np.finfo(float).eps
    return U, s, Vt, D, int(np.sum(s > tol))


def _null_basis(A, rows=None):
    """Columns spanning the directions x with A x = 0 (entries at rounding level set to zero,
    so that a direction along one column stays exactly on it)."""
    _, _, Vt, D, rank = _svd(A, rows)
    basis = Vt[rank:].T
    basis[np.abs(basis) < 1e-12] = 0.0
    return basis / D[:, None]


class _Pairs:
    """The unpenalised problem in terms of margins: for two classes one pair per row, its
    margin (2y - 1) * eta; for more classes one pair (i, k) per row i and class k other than
    the row's own, its margin eta_iy - eta_ik. The loss of a row is
    log(1 + sum over its pairs of exp(-margin)), so a pair is separated when some direction
    raises its margin without lowering any other."""

    def __init__(self, Z, codes, n_classes, weights, intercept_column):
        self.Z, self.codes, self.weights = Z, codes, weights
        n, q = Z.shape
        self.binary = n_classes == 2
        self.K = 1 if self.binary else n_classes
        self.q = q
        if self.binary:
            self.row = np.arange(n)
            self.other = None
            self.sign = 2.0 * codes - 1.0
        else:
            others = np.arange(self.K)[None, :] != codes[:, None]
            self.row, self.other = np.nonzero(others)
        # The coefficients the norm is taken over: every column but the intercept's.
        penalised = np.ones(q, dtype=bool)
        if intercept_column:
            penalised[-1] = False
        self.penalised = np.tile(penalised, self.K)

    @property
    def size(self):
        return self.row.size

    def margins(self, theta):
        eta = self.Z @ theta.T
        if self.binary:
            return self.sign * eta[:, 0]
        return eta[self.row, self.codes[self.row]] - eta[self.row, self.other]

    def vectors(self, pairs):
        """The margin of each pair in `pairs` (indices) as a row over the flattened
        coefficients (class-major)."""
        rows = self.row[pairs]
        if self.binary:
            return self.sign[rows, None] * self.Z[rows]
        out = np.zeros((pairs.size, self.K, self.q))
        at = np.arange(pairs.size)
        out[at, self.codes[rows]] = self.Z[rows]
        out[at, self.other[pairs]] -= self.Z[rows]
        return out.reshape(pairs.size, self.K * self.q)

    def compressed(self, keep):
        """A small matrix with the same null space as the margins of the pairs in `keep`
        (boolean): per group of rows with one class and the same competing classes, the
        triangular factor of their rows times the class differences."""
        if self.binary:
            Zk = self.Z[keep[self.row]]
            return np.linalg.qr(Zk, mode="r") if Zk.shape[0] > self.q else Zk
        kept = np.zeros((self.Z.shape[0], self.K), dtype=bool)
        kept[self.row[keep], self.other[keep]] = True
        pattern = np.c_[self.codes, kept]
        blocks = []
        for key in np.unique(pattern, axis=0):
            rows = np.all(pattern == key, axis=1)
            y, competing = key[0], np.nonzero(key[1:])[0]
            if competing.size == 0:
                continue
            Zg = self.Z[rows]
            R = np.linalg.qr(Zg, mode="r") if Zg.shape[0] > self.q else Zg
            diff = -np.eye(self.K)[competing]
            diff[:, y] += 1.0
            blocks.append(np.kron(diff, R))
        if not blocks:
            return np.zeros((0, self.K * self.q))
        return np.vstack(blocks)

    def null_basis(self, keep):
        if not keep.any():
            return np.eye(self.K * self.q)
        return _null_basis(self.compressed(keep), rows=int(keep.sum()))


def _newton(value, hessian, x, steps=30):
    """`x` after Newton steps on a convex `value` (giving the value and gradient) with the
    `hessian` at a point, halving a step that raises the value. L-BFGS stops where the value no
    longer falls in floating point, with a gradient far above rounding; Newton's steps, near the
    optimum, bring the gradient itself down to rounding. Steps stop when the gradient no longer
    falls. A singular direction (one the value does not depend on) gets no step."""
    f, g = value(x)
    for _ in range(steps):
        size = np.max(np.abs(g), initial=0.0)
        if size == 0.0:
            break
        step = np.linalg.lstsq(hessian(x), -g, rcond=None)[0]
        t = 1.0
        while t > 1e-6:
            f_new, g_new = value(x + t * step)
            if f_new <= f + 1e-4 * t * (g @ step) or np.max(np.abs(g_new)) < size:
                break
            t *= 0.5
        else:
            break
        if not np.max(np.abs(g_new)) < size and f_new >= f:
            break
        x, f, g = x + t * step, f_new, g_new
    return x


class _Fit:
    """A fit of the pairs in `keep` (the others left out of the likelihood): its coefficients,
    the probability each kept pair leaves to the competing class, and whether it certifies
    that none of them is separated."""

    def __init__(self, problem, keep, start=None):
        pr = problem
        if pr.binary:
            rows = keep.copy()
        else:
            rows = np.zeros(pr.Z.shape[0], dtype=bool)
            rows[pr.row[keep]] = True
        Zr, s = pr.Z[rows], pr.weights[rows]
        U, sv, Vt, D, r = _svd(Zr)
        U = U[:, :r]
        K = pr.K
        if pr.binary:
            sign = pr.sign[rows]
        else:
            allowed = np.zeros((pr.Z.shape[0], K), dtype=bool)
            allowed[pr.row[keep], pr.other[keep]] = True
            allowed[np.arange(pr.Z.shape[0]), pr.codes] = True
            allowed = allowed[rows]
            own = pr.codes[rows]
            at = np.arange(own.size)

        def probabilities(c):
            """The scores and, per row, the probability of each competing class (two classes:
            of the other class)."""
            eta = U @ c.reshape(r, K)
            if pr.binary:
                return eta, expit(-sign * eta[:, 0])[:, None]
            masked = np.where(allowed, eta, -np.inf)
            return eta, np.exp(masked - _logsumexp(masked, axis=1)[:, None])

        def residual(probs):
            """The loss's derivative in the scores, per row and class."""
            if pr.binary:
                return (-s * probs[:, 0] * sign)[:, None]
            resid = probs.copy()
            resid[at, own] -= 1.0
            return resid * s[:, None]

        def value(c):
            eta = U @ c.reshape(r, K)
            if pr.binary:
                loss = s @ np.logaddexp(0.0, -sign * eta[:, 0])
                probs = expit(-sign * eta[:, 0])[:, None]
            else:
                masked = np.where(allowed, eta, -np.inf)
                lse = _logsumexp(masked, axis=1)
                loss = s @ (lse - eta[at, own])
                probs = np.exp(masked - lse[:, None])
            return loss, (U.T @ residual(probs)).ravel()

        def hessian(c):
            _, probs = probabilities(c)
            if pr.binary:
                w = s * probs[:, 0] * (1.0 - probs[:, 0])
                return U.T @ (w[:, None] * U)
            H = np.empty((r, K, r, K))
            for k in range(K):
                for l in range(K):
                    w = s * ((k == l) * probs[:, k] - probs[:, k] * probs[:, l])
                    H[:, k, :, l] = U.T @ (w[:, None] * U)
            return H.reshape(r * K, r * K)

        # `start` (coefficients of an earlier fit of these rows' problem) in this fit's own
        # coordinates: the scores it gives are U c.
        c0 = (np.zeros((r, K)) if start is None
              else sv[:r, None] * (Vt[:r] @ (start * D).T))
        result = minimize(value, c0.ravel(), jac=True, method="L-BFGS-B",
                          options={"maxiter": _MAX_ITER, "maxfun": 2 * _MAX_ITER,
                                   "ftol": _FTOL, "gtol": _GTOL})
        c = _newton(value, hessian, result.x).reshape(r, K)
        self.theta = ((Vt[:r].T / sv[:r]) @ c).T / D
        self.iterations = result.nit
        # What each kept pair leaves to its competing class, relative to its row's weight, and
        # the gradient over the unit-norm columns.
        _, probs = probabilities(c)
        share = np.zeros(pr.size)
        if pr.binary:
            share[rows] = probs[:, 0]
        else:
            full = np.zeros((pr.Z.shape[0], K))
            full[rows] = probs
            share[keep] = full[pr.row[keep], pr.other[keep]]
        gradient = (Zr / D).T @ residual(probs)
        self.gradient = float(np.max(np.abs(gradient), initial=0.0))
        self.share = share
        self.converged = self.gradient <= _CERT_GTOL
        self.certified = self.converged and bool(np.all(share[keep] >= _SATURATED))


def _linprog(cost, A, bounds):
    result = linprog(cost, A_ub=A, b_ub=np.zeros(A.shape[0]), bounds=bounds, method="highs",
                     options={"primal_feasibility_tolerance": 1e-10,
                              "dual_feasibility_tolerance": 1e-10})
    if result.status != 0:
        raise RuntimeError("The separation test of the logistic regression failed: "
                           f"{result.message}")
    return result.x


def _separable(problem, candidates, basis):
    """Which of the `candidates` (pair indices) some direction in the span of `basis` (columns
    over the flattened coefficients) gives a positive margin while leaving every candidate's
    margin non-negative: the largest such set."""
    M = problem.vectors(candidates) @ basis
    M = M / _column_norms(M)
    # A candidate that no direction moves keeps its margin: never separated.
    size = np.abs(M).max(axis=1) if M.size else np.zeros(len(candidates))
    live = size > 1e-12 * size.max(initial=0.0)
    candidates, M = candidates[live], M[live]
    n_c, n_d = M.shape
    if n_c == 0 or n_d == 0:
        return candidates[:0]
    # Most often one direction separates every candidate (a level whose rows are all of one
    # class, a feature that gives the target away): max delta, M d >= delta, |d| <= 1, a
    # program with few variables however many rows. Its direction is checked in numpy.
    x = _linprog(np.r_[np.zeros(n_d), -1.0], np.c_[-M, np.ones(n_c)],
                 [(-1.0, 1.0)] * n_d + [(0.0, 1.0)])
    if x[-1] > 0 and np.all(M @ x[:n_d] > 0):
        return candidates
    # Otherwise the largest set: max sum t subject to t_p <= margin_p(d), 0 <= t_p <= 1 (the
    # margins are then non-negative, as t is).
    A = sparse.hstack([sparse.csr_matrix(-M), sparse.identity(n_c, format="csr")],
                      format="csr")
    x = _linprog(np.r_[np.zeros(n_d), -np.ones(n_c)], A,
                 [(None, None)] * n_d + [(0.0, 1.0)] * n_c)
    return candidates[x[n_d:] > 0.5]


def _separated_pairs(problem, fit):
    """Boolean over the pairs: those some direction separates (their margin can grow without
    lowering any other), and the fit of all the others when one was made on the way (None
    otherwise). `fit` is the fit of every pair."""
    everything = np.ones(problem.size, dtype=bool)
    if fit.certified:
        return ~everything, None
    certified = None
    # Pairs the fit saturates are the candidates; the others are shown not to be separated by a
    # fit of their own that certifies them.
    keep = fit.share >= _SATURATED
    for _ in range(_ROUNDS):
        if not keep.any():
            break
        own = _Fit(problem, keep, start=fit.theta)
        if own.certified:
            certified = own
            break
        saturated = keep & (own.share < _SATURATED)
        if not saturated.any():
            keep[:] = False   # undecided: test every pair
            break
        keep &= ~saturated
    else:
        keep[:] = False
    candidates = np.nonzero(~keep)[0]
    separated = np.zeros(problem.size, dtype=bool)
    separated[_separable(problem, candidates, problem.null_basis(keep))] = True
    reusable = certified is not None and np.array_equal(keep, ~separated)
    return separated, certified if reusable else None


def _pair_loss(offset, M, starts, local, s_rows, target):
    """The soft-target loss sum_rows s * [log(1 + sum exp(-m)) + sum target * m] of the
    margins offset + M x, and its gradient in x."""
    def value(x):
        m = offset + M @ x
        a = -m
        top = np.maximum(np.maximum.reduceat(a, starts), 0.0)
        e = np.exp(a - top[local])
        total = np.exp(-top) + np.add.reduceat(e, starts)
        weight = s_rows[local]
        loss = s_rows @ (top + np.log(total)) + (weight * target) @ m
        dm = weight * (target - e / total[local])
        return loss, M.T @ dm
    return value


def _least_norm(theta, directions, penalised):
    """`theta` (flattened) moved within the span of `directions` to the least squared norm of
    its penalised entries."""
    if directions.shape[1] == 0:
        return theta
    P = directions[penalised]
    step, *_ = np.linalg.lstsq(P, -theta[penalised], rcond=None)
    return theta + directions @ step


def _soften(problem, theta, separated, basis):
    """`theta` moved within `basis` (the directions that keep every margin not separated) so
    that the rows holding separated pairs are fitted to their own class at probability
    (m + 1/2) / (m + 1), m the number of such rows; returns it and m."""
    pr = problem
    rows = np.unique(pr.row[separated])
    pairs = np.nonzero(np.isin(pr.row, rows))[0]
    m = rows.size
    eps = 0.5 / (m + 1.0)
    per_row = np.bincount(pr.row[separated], minlength=pr.Z.shape[0])
    target = np.where(separated[pairs], eps / np.maximum(per_row[pr.row[pairs]], 1), 0.0)
    _, local = np.unique(pr.row[pairs], return_inverse=True)
    starts = np.r_[0, np.nonzero(np.diff(local))[0] + 1]
    offset = pr.margins(theta.reshape(pr.K, pr.q))[pairs]
    M = pr.vectors(pairs) @ basis
    U, sv, Vt, D, r = _svd(M)
    value = _pair_loss(offset, U[:, :r], starts, local, pr.weights[rows], target)
    result = minimize(value, np.zeros(r), jac=True, method="L-BFGS-B",
                      options={"maxiter": _MAX_ITER, "maxfun": 2 * _MAX_ITER, "ftol": _FTOL,
                               "gtol": _GTOL})
    x = (Vt[:r].T @ (result.x / sv[:r])) / D
    moved = theta.ravel() + basis @ x
    # Directions that move no margin of these rows stay free: the least norm decides them.
    still = basis @ (Vt[r:].T / D[:, None])
    return _least_norm(moved, still, pr.penalised), m, result.nit


def _involved(problem, separated_basis, full_basis):
    """Boolean over the columns of the design: coefficients that change along some separating
    direction (the directions keeping every margin not separated, less those keeping all)."""
    T = separated_basis
    if full_basis.shape[1]:
        coef, *_ = np.linalg.lstsq(full_basis, T, rcond=None)
        T = T - full_basis @ coef
    size = np.abs(T).max(axis=1) if T.size else np.zeros(T.shape[0])
    top = size.max(initial=0.0)
    hit = size > 1e-8 * top if top > 0 else np.zeros_like(size, dtype=bool)
    return hit.reshape(problem.K, problem.q).any(axis=0)


def _fit_unpenalised(X, codes, n_classes, weights, fit_intercept):
    """(coef, intercept, iterations, converged, separation) without a penalty; `separation` is
    None, or (involved columns of X, number of separated rows, whether any row is left, the
    separated rows' positions in X)."""
    Z = np.c_[X, np.ones(len(X))] if fit_intercept else X
    problem = _Pairs(Z, codes, n_classes, weights, fit_intercept)
    everything = np.ones(problem.size, dtype=bool)
    fit = _Fit(problem, everything)
    iterations = fit.iterations
    separated, rest = _separated_pairs(problem, fit)
    full_basis = problem.null_basis(everything)
    separation = None
    converged = fit.converged
    if separated.any():
        kept = ~separated
        theta = np.zeros((problem.K, problem.q))
        converged = True   # nothing is left to fit when every row is separated
        if kept.any():
            fit = rest if rest is not None else _Fit(problem, kept, start=fit.theta)
            iterations += fit.iterations
            theta, converged = fit.theta, fit.converged
        basis = problem.null_basis(kept)
        theta, m, nit = _soften(problem, theta, separated, basis)
        iterations += nit
        involved = _involved(problem, basis, full_basis)
        separation = (involved[:X.shape[1]], m, bool(kept.any()),
                      np.unique(problem.row[separated]))
    else:
        theta = _least_norm(fit.theta.ravel(), full_basis, problem.penalised)
    theta = theta.reshape(problem.K, problem.q)
    # A column of zeros (a level's reference column) moves nothing: exactly zero, not rounding.
    theta[:, ~Z.any(axis=0)] = 0.0
    coef = theta[:, :X.shape[1]]
    intercept = theta[:, -1].copy() if fit_intercept else np.zeros(problem.K)
    if not problem.binary:
        intercept -= intercept.mean()
    return coef, intercept, iterations, converged, separation


# ---- Warnings -----------------------------------------------------------------------------------

def _level(value):
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    if isinstance(value, (int, float, np.integer, np.floating)):
        return f"{value:g}"
    return repr(str(value))


def _level_phrase(code, meta_info, feature):
    """The phrase "level ... of feature '...'" for a level as the data name it: its text when
    `meta_info` gives the feature's level texts by code (as the experiment does), else its
    code."""
    record = meta_info.get(feature) if isinstance(meta_info, dict) else None
    values = record.get("values") if isinstance(record, dict) else None
    try:
        at = int(code)
    except (TypeError, ValueError):
        at = None
    if values is not None and at is not None and at == code and 0 <= at < len(values):
        return f"level {str(values[at])!r} (code {at}) of feature {str(feature)!r}"
    return f"level {_level(code)} of feature {str(feature)!r}"


def _column_texts(estimator, width):
    """What each design column stands for, as the encoding names it: a feature, or a level of a
    categorical feature with its encoded column's name."""
    names = getattr(estimator, "new_feature_names", None)
    groups = getattr(estimator, "coefficient_hier", None)
    meta = getattr(estimator, "new_meta", None)
    given = getattr(estimator, "meta_info", None)
    if names is None or groups is None or len(names) != width:
        return [f"column {j}" for j in range(width)]
    texts = []
    for name, group in zip(names, groups):
        record = meta.get(group) if isinstance(meta, dict) and group != "Numeric" else None
        if isinstance(record, dict) and "categories_" in record:
            position = list(record["feature_names"]).index(name)
            code = record["categories_"][position]
            texts.append(f"{_level_phrase(code, given, group)} (encoded column {str(name)!r})")
        else:
            texts.append(f"feature {str(name)!r}")
    return texts


def _separated_levels(estimator, X, codes, rows):
    """The levels of one categorical feature whose rows are exactly the separated `rows` (of the
    design X) and each of one class (`codes`), named as `_column_texts` names a level (the
    reference level too, which has no column of its own), or None when no feature's levels are
    such. A separating direction of a reference level runs along every other level's column; the
    rows say which level it is."""
    names = getattr(estimator, "new_feature_names", None)
    groups = getattr(estimator, "coefficient_hier", None)
    meta = getattr(estimator, "new_meta", None)
    if names is None or groups is None or not isinstance(meta, dict) or len(names) != X.shape[1]:
        return None
    names = [str(n) for n in names]
    separated = np.zeros(X.shape[0], dtype=bool)
    separated[rows] = True
    best = None
    for group in dict.fromkeys(g for g in groups if g != "Numeric"):
        record = meta.get(group)
        if not isinstance(record, dict) or "categories_" not in record:
            continue
        columns = [names.index(str(n)) for n in record["feature_names"]]
        hot = X[:, columns] != 0
        # The reference level's column is all zeros: a row with no level column set holds it.
        position = np.where(hot.any(axis=1), hot.argmax(axis=1), 0)
        held = np.unique(position[separated])
        pure = all(np.unique(codes[position == k]).size == 1 for k in held)
        if pure and np.array_equal(np.isin(position, held), separated) and (
                best is None or held.size < len(best[1])):
            best = (group, held, record, columns)
    if best is None:
        return None
    group, held, record, columns = best
    given = getattr(estimator, "meta_info", None)
    texts = []
    for k in held:
        level = _level_phrase(record["categories_"][k], given, group)
        reference = not X[:, columns[k]].any()
        texts.append(f"{level} (its reference level)" if reference
                     else f"{level} (encoded column {str(record['feature_names'][k])!r})")
    return texts


def _separation_text(texts, m, others_left, against_rest):
    named = list(texts[:_NAMED])
    if len(texts) > _NAMED:
        named.append(f"{len(texts) - _NAMED} more")
    what = named[0] if len(named) == 1 else ", ".join(named[:-1]) + " and " + named[-1]
    if not texts:
        what = "the intercept"
    one = len(texts) <= 1
    prefix = "" if against_rest is None else f"For class {against_rest!r} against the rest: "
    rows = "row to its" if m == 1 else "rows to their"
    rest = ("; every other coefficient is its converged value on the other rows."
            if others_left else ".")
    return (f"{prefix}The classes are separated by {what}, so "
            f"{'its coefficient has' if one else 'their coefficients have'} no finite optimum "
            f"(the likelihood keeps rising as {'it grows' if one else 'they grow'}). "
            f"{'It is' if one else 'They are'} set by fitting the {m} separated {rows} own "
            f"class at probability {(m + 0.5) / (m + 1):.4g} (({m} + 1/2) / ({m} + 1)) instead "
            f"of 1{rest}")


# ---- Entry --------------------------------------------------------------------------------------

def fit_logistic_exact(estimator, X, y, sample_weight=None, against_rest=None):
    """Fit `estimator` (a LogisticRegression whose `l1_ratio` is between 0 and 1 and whose `C`
    is positive, infinite for no penalty) on the design matrix `X` and labels `y`: sets
    `classes_`, `coef_`, `intercept_`, `n_iter_` and `n_features_in_` as the estimator's own fit
    does, and returns it. Its `C`, `l1_ratio`, `fit_intercept` and `class_weight` are read; the
    iterations are the solver's. `against_rest` names the class of a one-vs-rest fit in the
    warnings."""
    X, y = check_X_y(X, y, dtype=np.float64, y_numeric=False)
    check_classification_targets(y)
    if isinstance(against_rest, np.generic):
        against_rest = against_rest.item()
    encoder = LabelEncoder().fit(y)
    classes = encoder.classes_
    if classes.size < 2:
        raise ValueError("This solver needs samples of at least 2 classes in the data, but the "
                         f"data contains only one class: {classes[0]!r}")
    codes = encoder.transform(y)
    weights = np.ones(len(y)) if sample_weight is None else np.asarray(sample_weight, float)
    if estimator.class_weight is not None:
        weights = weights * compute_sample_weight(estimator.class_weight, y)
    if not np.all(np.isfinite(weights)) or np.any(weights < 0):
        bad = float(weights[~(np.isfinite(weights) & (weights >= 0))][0])
        raise ValueError("The sample and class weights must be finite and non-negative, got "
                         f"{bad!r} (class_weight={estimator.class_weight!r}).")
    C, ratio = float(estimator.C), float(estimator.l1_ratio)
    if not C > 0:
        raise ValueError(f"C must be a positive number, got C={estimator.C!r}.")
    if not 0 <= ratio <= 1:
        raise ValueError(f"l1_ratio must be between 0 and 1, got l1_ratio={estimator.l1_ratio!r}.")
    l1, l2 = ratio / C, (1.0 - ratio) / C
    fit_intercept = bool(estimator.fit_intercept)
    n_features = X.shape[1]

    # Rows without weight take no part in the fit.
    used = weights > 0
    if np.unique(codes[used]).size < 2:
        raise ValueError("The sample and class weights must leave rows of at least 2 classes "
                         "with a positive weight, got only class "
                         f"{classes[codes[used][0]].item()!r} (class_weight="
                         f"{estimator.class_weight!r}).")
    if l1 > 0 or l2 > 0:
        coef, intercept, iterations, converged = _fit_penalised(
            X[used], codes[used], classes.size, weights[used], l1, l2, fit_intercept)
        separation = None
    else:
        coef, intercept, iterations, converged, separation = _fit_unpenalised(
            X[used], codes[used], classes.size, weights[used], fit_intercept)
    if separation is not None:
        involved, m, others_left, rows = separation
        texts = _separated_levels(estimator, X[used], codes[used], rows)
        if texts is None:
            texts = [t for t, hit in zip(_column_texts(estimator, n_features), involved) if hit]
        warnings.warn(ConvergenceWarning(_separation_text(texts, m, others_left, against_rest)),
                      stacklevel=2)
    elif not converged:
        prefix = "" if against_rest is None else f"For class {against_rest!r} against the rest: "
        warnings.warn(ConvergenceWarning(
            f"{prefix}The logistic regression stopped short of its optimum: its optimality "
            "conditions still fail by more than their tolerance, so its coefficients may be "
            "off."), stacklevel=2)
    estimator.classes_ = classes
    estimator.coef_ = coef
    estimator.intercept_ = intercept
    estimator.n_iter_ = np.array([iterations], dtype=np.int32)
    estimator.n_features_in_ = n_features
    return estimator
