"""Every function and method of the extension modules has a signature `inspect` reads, with the
names and defaults its stub (.pyi) declares, and the functions still behave as functions."""
import ast
import copy
import importlib
import importlib.machinery
import importlib.util
import inspect
import math
import pathlib
import pickle
import pydoc
import types

import numpy as np
import pytest
from sklearn.linear_model import LinearRegression

P = inspect.Parameter


def _extension_modules():
    package = pathlib.Path(importlib.util.find_spec("vexo").submodule_search_locations[0])
    found = {}
    # Longest suffix first: ".cpython-311-x86_64-linux-gnu.so" before ".so".
    for suffix in sorted(importlib.machinery.EXTENSION_SUFFIXES, key=len, reverse=True):
        for path in package.rglob("*" + suffix):
            parts = path.relative_to(package.parent).parts
            found.setdefault(path, ".".join(parts[:-1] + (path.name[: -len(suffix)],)))
    return sorted(found.values())


EXTENSIONS = _extension_modules()


def test_all_fourteen_extension_modules_are_checked():
    assert len(EXTENSIONS) == 14, EXTENSIONS


# -- what the modules hold --------------------------------------------------------------------

def _is_skipped(name):
    # pybind11's own cross-module hook, present on every class it makes.
    return name.startswith("_pybind11_")


def _own_classes(module):
    def walk(cls):
        yield cls
        for member in vars(cls).values():
            if isinstance(member, type) and member.__module__ == module.__name__:
                yield from walk(member)

    for member in vars(module).values():
        if isinstance(member, type) and member.__module__ == module.__name__:
            yield from walk(member)


def _class_routines(cls):
    """(name, callable as read from the class, is static) for each routine the class defines."""
    for name, member in vars(cls).items():
        # A slot wrapper `__init__` is pybind11's "No constructor defined" of a class that is
        # never instantiated (its methods are static).
        if _is_skipped(name) or isinstance(member, (type, property, types.WrapperDescriptorType)):
            continue
        static = isinstance(member, staticmethod)
        if static or callable(member):
            yield name, getattr(cls, name), static


def _module_functions(module):
    for name, member in vars(module).items():
        if (not name.startswith("_") and callable(member) and not isinstance(member, type)
                and getattr(member, "__module__", None) == module.__name__):
            yield name, member


# -- every routine can be read ------------------------------------------------------------

@pytest.mark.parametrize("dotted", EXTENSIONS)
def test_every_function_and_method_has_a_readable_signature(dotted):
    module = importlib.import_module(dotted)
    unreadable = []
    targets = [(name, f) for name, f in _module_functions(module)]
    for cls in _own_classes(module):
        targets += [(f"{cls.__qualname__}.{name}", f) for name, f, _ in _class_routines(cls)]
    for qualname, f in targets:
        try:
            sig = inspect.signature(f)
        except (TypeError, ValueError) as exc:
            unreadable.append(f"{qualname}: {exc}")
            continue
        # pybind11 calls an argument declared without a name arg0, arg1, ...
        unnamed = [p for p in sig.parameters if p.startswith("arg") and p[3:].isdigit()]
        if unnamed:
            unreadable.append(f"{qualname}: parameters without a name {unnamed}")
    assert not unreadable, "\n".join(unreadable)


# -- the stubs agree ----------------------------------------------------------------------------

def _stub_path(dotted):
    return pathlib.Path(importlib.util.find_spec(dotted).origin).parent / (
        dotted.rsplit(".", 1)[1] + ".pyi")


def _is_plain_literal(value):
    if value is None or isinstance(value, (bool, int, float, str, bytes)):
        return True
    return isinstance(value, tuple) and all(map(_is_plain_literal, value))


def _same_value(real, stub):
    if type(real) is not type(stub):
        return False
    if isinstance(real, (tuple, list)):
        return len(real) == len(stub) and all(map(_same_value, real, stub))
    if isinstance(real, dict):
        return real.keys() == stub.keys() and all(_same_value(real[k], stub[k]) for k in real)
    if isinstance(real, float) and math.isnan(real):
        return math.isnan(stub)
    return real == stub


def _default_disagreement(real, node):
    """Why the stub's default `node` (None: no default) differs from `real`, or None."""
    if node is None:
        return None if real is P.empty else f"has the default {real!r}, the stub none"
    if real is P.empty:
        return f"has no default, the stub {ast.unparse(node)}"
    if isinstance(node, ast.Constant) and node.value is Ellipsis:
        # `...` stands for a default no literal spells (a container, an object); plain values
        # must be written out.
        return f"has the default {real!r}, the stub ..." if _is_plain_literal(real) else None
    try:
        value = ast.literal_eval(node)
    except ValueError:
        return f"has the default {real!r}, the stub {ast.unparse(node)}"
    if not _same_value(real, value):
        return f"has the default {real!r}, the stub {ast.unparse(node)}"
    return None


def _stub_parameters(fn):
    a = fn.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    params = []
    for i, (arg, default) in enumerate(zip(positional, defaults)):
        kind = P.POSITIONAL_ONLY if i < len(a.posonlyargs) else P.POSITIONAL_OR_KEYWORD
        params.append((arg.arg, kind, default))
    if a.vararg:
        params.append((a.vararg.arg, P.VAR_POSITIONAL, None))
    params += [(arg.arg, P.KEYWORD_ONLY, d) for arg, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        params.append((a.kwarg.arg, P.VAR_KEYWORD, None))
    return params


def _disagreements(qualname, sig, stub_fn):
    real = list(sig.parameters.values())
    stub = _stub_parameters(stub_fn)
    found = []
    for i in range(max(len(real), len(stub))):
        if i >= len(stub):
            found.append(f"{qualname}: parameter {real[i].name!r} is missing from the stub")
            continue
        name, kind, default = stub[i]
        if i >= len(real):
            found.append(f"{qualname}: the stub's parameter {name!r} does not exist")
            continue
        p = real[i]
        if p.name != name:
            found.append(f"{qualname}: parameter {i} is {p.name!r}, the stub says {name!r}")
            continue
        if p.kind != kind:
            found.append(f"{qualname}: parameter {name!r} is {p.kind.description}, "
                         f"the stub says {kind.description}")
        why = _default_disagreement(p.default, default)
        if why:
            found.append(f"{qualname}: parameter {name!r} {why}")
    return found


def _stub_lookup(stub_classes, cls_name, name):
    """The stub's FunctionDef for `name` on class `cls_name`, following the stub's bases."""
    node = stub_classes.get(cls_name)
    if node is None:
        return None
    for item in node.body:
        if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name == name:
            return item
    for base in node.bases:
        if isinstance(base, ast.Name):
            found = _stub_lookup(stub_classes, base.id, name)
            if found is not None:
                return found
    return None


def _is_static(fn):
    return any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in fn.decorator_list)


@pytest.mark.parametrize("dotted", EXTENSIONS)
def test_signatures_match_the_stub(dotted):
    module = importlib.import_module(dotted)
    tree = ast.parse(_stub_path(dotted).read_text())
    stub_classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    stub_functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    found = []
    for name, f in _module_functions(module):
        if name not in stub_functions:
            found.append(f"{name}: not in the stub")
        else:
            found += _disagreements(name, inspect.signature(f), stub_functions[name])
    for cls in _own_classes(module):
        if cls.__name__.startswith("_"):
            continue
        if cls.__qualname__ not in stub_classes:
            found.append(f"{cls.__qualname__}: class not in the stub")
            continue
        for name, f, static in _class_routines(cls):
            if name.startswith("_") and not name.endswith("__"):
                continue
            qualname = f"{cls.__qualname__}.{name}"
            stub_fn = _stub_lookup(stub_classes, cls.__qualname__, name)
            if stub_fn is None:
                found.append(f"{qualname}: not in the stub")
                continue
            if static != _is_static(stub_fn):
                found.append(f"{qualname}: static is {static}, the stub says {not static}")
                continue
            found += _disagreements(qualname, inspect.signature(f), stub_fn)
        if any(name == "__init__" for name, _, _ in _class_routines(cls)):
            # The class itself reports its constructor's parameters after `self`.
            init_sig = inspect.signature(cls.__init__)
            assert inspect.signature(cls) == init_sig.replace(
                parameters=list(init_sig.parameters.values())[1:]), cls.__qualname__
    assert not found, "\n".join(found)


# -- the read defaults work when passed back by keyword ---------------------------------------

def _defaults(f):
    return {n: p.default for n, p in inspect.signature(f).parameters.items()
            if p.default is not P.empty}


@pytest.mark.parametrize("dotted, cls_name", [
    ("vexo.diagnoser.frailscan", "DuziDide"),
    ("vexo.diagnoser.frailscan", "HDRSlicing"),
    ("vexo.diagnoser.biasgap", "OverFit"),
    ("vexo.diagnoser.biasgap", "TreeDetector"),
])
def test_constructor_called_by_keyword_with_its_read_defaults(dotted, cls_name):
    cls = getattr(importlib.import_module(dotted), cls_name)
    defaults = _defaults(cls)
    assert defaults
    obj = cls(estimator=LinearRegression(), **defaults)
    stored = {name: getattr(obj, name) for name in defaults if name != "mode"}
    assert stored == {name: defaults[name] for name in stored}


def test_duzidide_defaults_read_back_in_argument_order():
    from vexo.diagnoser.frailscan import DuziDide

    init = inspect.signature(DuziDide.__init__)
    assert list(init.parameters)[:2] == ["self", "estimator"]
    assert tuple(_defaults(DuziDide.__init__).values()) == (None, 1.2, "tree", 10, 3, 30, 20)


def test_methods_called_by_keyword_with_their_read_defaults():
    from vexo.diagnoser.frailscan import DuzidideGraph, HDRSlicing

    slicer = HDRSlicing(LinearRegression())
    hdr = slicer.hdr
    assert list(inspect.signature(hdr).parameters) == ["x", "prob", "bandwidth"]
    x = np.random.default_rng(0).normal(size=200)
    by_keyword = hdr(x=x, prob=[0.5], **_defaults(hdr))
    by_position = hdr(x, [0.5], 0.1)
    assert by_keyword.keys() == by_position.keys()
    for key in by_keyword:
        np.testing.assert_allclose(by_keyword[key], by_position[key])

    empty = {"value": {"weak_region_stats": [], "fidx": [0]}}
    plot = DuzidideGraph.plot_duzidide
    assert plot(diagnose_result=empty, **_defaults(plot)) == "No weak regions detected."


def test_glm_estimator_parameters_read_by_scikit_learn():
    from sklearn.base import clone

    from vexo.models.glm import VxLasso

    defaults = _defaults(VxLasso)
    est = VxLasso(**defaults)
    assert est.get_params() == defaults
    assert clone(est).get_params() == defaults


# -- the signed functions still behave as the functions they were --------------------------------

def test_signed_methods_keep_names_docs_binding_and_pickling():
    from vexo.diagnoser import frailscan
    from vexo.diagnoser.frailscan import DuziDide, DuzidideGraph

    fit = DuziDide.fit
    assert (fit.__name__, fit.__qualname__, fit.__module__) == (
        "fit", "DuziDide.fit", "vexo.diagnoser.frailscan")
    assert "fnames" not in str(inspect.signature(fit))
    assert fit.__doc__ and fit.__doc__ == fit.__wrapped__.__doc__
    assert pickle.loads(pickle.dumps(fit)) is fit
    assert copy.copy(fit) is fit and copy.deepcopy(fit) is fit
    assert pickle.loads(pickle.dumps(DuzidideGraph.plot_result)) is DuzidideGraph.plot_result

    driver = DuziDide(LinearRegression())
    assert inspect.signature(driver.fit) == inspect.signature(fit).replace(
        parameters=list(inspect.signature(fit).parameters.values())[1:])
    assert driver.fit.__self__ is driver
    assert isinstance(vars(DuzidideGraph)["plot_result"], staticmethod)
    assert DuzidideGraph().plot_result is DuzidideGraph.plot_result

    text = pydoc.render_doc(frailscan.DuziDide, renderer=pydoc.plaintext)
    assert "fit(self, train_x, train_y, test_x, test_y, use_test=False)" in text
    assert "DuziDide(estimator, feature_names=None, threshold_ratio=1.2" in text
    graph = pydoc.render_doc(DuzidideGraph, renderer=pydoc.plaintext)
    assert "plot_result(diagnose_result)" in graph.split("Static methods")[1]


@pytest.mark.parametrize("call, text", [
    (lambda d: d.diagnose(feature_name9="X0"),
     "DuziDide.diagnose() got an unexpected keyword argument 'feature_name9'"),
    (lambda d: d.parse_params("X0"),
     "DuziDide.parse_params() missing a required argument: 'feature_name1'"),
    (lambda d: d.diagnose(None, None, None, None, 1),
     "DuziDide.diagnose() too many positional arguments"),
    (lambda d: d.parse_params("X0", None, None, None, feature_name0="X1"),
     "DuziDide.parse_params() multiple values for argument 'feature_name0'"),
    (lambda d: type(d)(),
     "DuziDide.__init__() missing a required argument: 'estimator'"),
    (lambda d: __import__("vexo.diagnoser.frailscan").diagnoser.frailscan.DuzidideGraph
     .plot_result(),
     "DuzidideGraph.plot_result() missing a required argument: 'diagnose_result'"),
])
def test_arguments_that_do_not_bind_fail_as_for_a_python_function(call, text):
    from vexo.diagnoser.frailscan import DuziDide

    with pytest.raises(TypeError) as caught:
        call(DuziDide(LinearRegression()))
    assert str(caught.value) == text


def test_a_type_error_of_the_body_reaches_the_caller_unchanged():
    from vexo.diagnoser.frailscan import DuziDide

    x = np.random.default_rng(0).normal(size=(40, 2))
    y = x[:, 0]
    driver = DuziDide(LinearRegression().fit(x, y), feature_names=[1, "b"], method="histogram")
    with pytest.raises(TypeError, match=r"^feature_names must be texts"):
        driver.fit(train_x=x, train_y=y, test_x=x, test_y=y)
