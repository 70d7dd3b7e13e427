"""The example notebook's panels in JupyterLab, driven in headless Chromium as a user would.

JupyterLab is started on 127.0.0.1 with a fresh token and settings folder; the system's chromium
(Debian's, installed by .ci/run) is driven through Playwright. The notebook runs once (its own
cells make a first choice in every panel); each test then chooses, clicks and reads one panel.
Screenshots go to out/browser/.
"""
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path
from urllib.parse import urlsplit

import pytest

ROOT = Path(__file__).resolve().parents[2]
SHOTS = ROOT / "out" / "browser"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

pytestmark = pytest.mark.skipif(
    CHROMIUM is None, reason="the system chromium is missing (.ci/run installs Debian's)")

SECOND = 1000  # Playwright counts milliseconds

# Every address the page asked for, from its first load on (pages, scripts, styles, fonts,
# images, sockets): the example must run on this machine alone.
REQUESTED = []
LOCAL_HOSTS = {"127.0.0.1", "localhost", "::1"}


def leaves_the_machine(url):
    """Whether `url` names a host other than this machine (data:, blob: and about: name none)."""
    parts = urlsplit(url)
    return bool(parts.hostname) and parts.hostname not in LOCAL_HOSTS


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    """A JupyterLab server holding a copy of the example notebook; stopped afterwards."""
    home = tmp_path_factory.mktemp("lab")
    notebooks = home / "notebooks"
    notebooks.mkdir()
    shutil.copy(ROOT / "examples" / "panels.ipynb", notebooks)
    port, token = free_port(), secrets.token_hex(16)
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(
            str(Path(p).resolve()) for p in env["PYTHONPATH"].split(os.pathsep) if p)
    for name in ("JUPYTER_CONFIG_DIR", "JUPYTER_RUNTIME_DIR", "JUPYTERLAB_SETTINGS_DIR",
                 "JUPYTERLAB_WORKSPACES_DIR", "IPYTHONDIR"):
        env[name] = str(home / name.lower())
    # No news prompt over the panels in the screenshots.
    labconfig = home / "jupyter_config_dir" / "labconfig"
    labconfig.mkdir(parents=True)
    (labconfig / "page_config.json").write_text(
        '{"disabledExtensions": {"@jupyterlab/apputils-extension:announcements": true}}')
    log = open(home / "server.log", "w")
    server = subprocess.Popen(
        [sys.executable, "-m", "jupyterlab", "--no-browser", "--ip=127.0.0.1", f"--port={port}",
         f"--IdentityProvider.token={token}", f"--ServerApp.root_dir={notebooks}",
         "--LabApp.expose_app_in_browser=True", "--LabApp.news_url=",
         "--LabApp.check_for_updates_class=jupyterlab.NeverCheckForUpdate",
         "--LabApp.extension_manager=readonly"]
        + (["--allow-root"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []),
        stdout=log, stderr=subprocess.STDOUT, env=env)
    url = f"http://127.0.0.1:{port}"
    try:
        deadline = time.monotonic() + 90
        while True:
            try:
                with urllib.request.urlopen(f"{url}/api/status?token={token}", timeout=2):
                    break
            except OSError:
                if server.poll() is not None or time.monotonic() > deadline:
                    log.flush()
                    pytest.fail("JupyterLab did not start:\n" + (home / "server.log").read_text())
                time.sleep(0.5)
        yield url, token
    finally:
        server.terminate()
        try:
            server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            server.kill()
        log.close()


@pytest.fixture(scope="module")
def page(lab):
    from playwright.sync_api import sync_playwright

    url, token = lab
    with sync_playwright() as p:
        browser = p.chromium.launch(executable_path=CHROMIUM, headless=True,
                                    args=["--no-sandbox", "--disable-dev-shm-usage"])
        try:
            tab = browser.new_page(viewport={"width": 1366, "height": 900})
            tab.set_default_timeout(60 * SECOND)
            tab.context.on("request", lambda request: REQUESTED.append(request.url))
            tab.on("websocket", lambda socket: REQUESTED.append(socket.url))
            # Recorded above, then refused: with no network here such a request would only
            # hang the page.
            tab.context.route(leaves_the_machine, lambda route: route.abort())
            tab.goto(f"{url}/lab/tree/panels.ipynb?token={token}")
            tab.wait_for_selector(".jp-Notebook .jp-Cell")
            tab.wait_for_function(
                "window.jupyterapp && window.jupyterapp.shell.currentWidget"
                " && window.jupyterapp.shell.currentWidget.sessionContext"
                " && window.jupyterapp.shell.currentWidget.sessionContext.session"
                " && window.jupyterapp.shell.currentWidget.sessionContext.session.kernel"
                " && window.jupyterapp.shell.currentWidget.sessionContext.session.kernel.status"
                " === 'idle'", timeout=120 * SECOND)
            tab.evaluate("window.jupyterapp.commands.execute('notebook:run-all-cells')")
            # Every cell has run (its choices made) before a test clicks: a click queued behind
            # a running cell would wait for it anyway, and the panels would still be building.
            tab.wait_for_function(
                """() => {
                    const nb = window.jupyterapp.shell.currentWidget;
                    return nb.sessionContext.session.kernel.status === 'idle'
                        && nb.content.widgets.every(
                            c => c.model.type !== 'code' || c.model.executionCount !== null);
                }""", timeout=300 * SECOND)
            yield tab
        finally:
            browser.close()


def shot(page, name, locator=None):
    """Saves a screenshot of the page, or of `locator` whole: the window grows to hold it."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    if locator is None:
        page.screenshot(path=str(SHOTS / f"{name}.png"))
        return
    size = page.viewport_size
    height = locator.evaluate("el => el.getBoundingClientRect().height")
    page.set_viewport_size({"width": size["width"],
                            "height": int(min(max(size["height"], height + 200), 8000))})
    try:
        locator.scroll_into_view_if_needed()
        page.wait_for_timeout(300)  # the notebook lays its cells out again
        locator.screenshot(path=str(SHOTS / f"{name}.png"))
    finally:
        page.set_viewport_size(size)


def cell(page, code):
    """The code cell whose source holds `code` (its panel is drawn in its output)."""
    return page.locator(".jp-CodeCell").filter(has_text=code)


def figures(locator):
    """The figure images drawn inside `locator` that the browser decoded."""
    return locator.locator("img").evaluate_all(
        "imgs => imgs.filter(i => i.complete && i.naturalWidth > 0).length")


def overflowing(scope):
    """What sticks out inside `scope` (a locator): widgets beyond the output area or the box
    holding them, and widgets, tables and figures beyond the right edge of their panel card,
    which would clip them."""
    return scope.evaluate("""(root) => {
        const out = [];
        // What scrolls sideways inside a box is read whole by scrolling: such a box stands
        // for everything in it.
        const seen = (el, stop) => {
            for (let up = el.parentElement; up && up !== stop; up = up.parentElement) {
                if (['auto', 'scroll'].includes(getComputedStyle(up).overflowX)
                    && up.scrollWidth > up.clientWidth + 1
                    && up.classList.contains('widget-box')) return up;
            }
            return el;
        };
        const says = (el, box, edge) =>
            `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`
            + ` (${el.innerText ? el.innerText.slice(0, 40) : el.alt || ''})`
            + ` ends at ${Math.round(box.right)} beyond ${Math.round(edge)}`;
        for (const area of root.querySelectorAll('.jp-OutputArea-output')) {
            const right = area.getBoundingClientRect().right + 1;
            for (const w of area.querySelectorAll('.jupyter-widgets')) {
                const box = seen(w, area).getBoundingClientRect();
                if (box.width > 0 && box.right > right) out.push(says(w, box, right));
            }
        }
        // Fields beyond the box that lays them out are cut off by it.
        for (const w of root.querySelectorAll('.widget-box > .jupyter-widgets')) {
            const box = seen(w, w.parentElement.parentElement).getBoundingClientRect();
            const edge = w.parentElement.getBoundingClientRect().right + 1;
            if (box.width > 0 && box.right > edge) out.push(says(w, box, edge));
        }
        for (const card of root.querySelectorAll('.card, .card-with-tab')) {
            const edge = card.getBoundingClientRect().right + 1;
            for (let el of card.querySelectorAll('.jupyter-widgets, table, img')) {
                // A table in an area that scrolls sideways is read whole by scrolling it.
                const scroller = el.tagName === 'TABLE' && el.closest('.jp-RenderedHTMLCommon');
                if (scroller && getComputedStyle(scroller).overflowX === 'auto') el = scroller;
                el = seen(el, card);
                const box = el.getBoundingClientRect();
                if (box.width > 0 && box.right > edge) out.push(says(el, box, edge));
            }
        }
        return out;
    }""")


def fits(card):
    found = overflowing(card)
    assert not found, "\n".join(found)


def test_data_panel_renders_and_responds(page):
    # The run-all fetched a data set through the chooser, then built both Sourceboard cards.
    page.get_by_text("Default Data Preparation Done").wait_for(timeout=120 * SECOND)
    assert page.get_by_text("Data Shape:(2000, 8)").is_visible()
    summary = page.locator(".jp-CodeCell").filter(has_text="Update Attribute:")
    shot(page, "data_summary", summary)
    assert summary.locator(".vx-table").first.is_visible()

    # The chooser: another data set, shown as a table below it.
    chooser_cell = page.locator(".jp-CodeCell").filter(has_text="fetchery = FetcheryPanel()")
    chooser_cell.locator(".widget-dropdown select").select_option("friedman1")
    chooser_cell.locator("th", has_text="X9").first.wait_for()
    shot(page, "data_chooser", chooser_cell)

    # The summary card: a tab, then an exclusion through its row.
    summary.get_by_text("Categorical Attributes").click()
    assert summary.locator(".vx-table").nth(1).get_by_text("home_ownership_status").is_visible()
    row = summary.locator(".widget-hbox").filter(has_text="Exclude Attribute:")
    row.locator("select").select_option("home_ownership_status")
    row.get_by_role("button", name="OK").click()
    summary.get_by_text('Excluded attribute "home_ownership_status"').wait_for()
    assert summary.locator("tr.excluded").count() == 1

    # The preparation form: another seed, then UPDATE.
    form = page.locator(".jp-CodeCell").filter(has_text="Target Variable:")
    seed = form.locator(".widget-inline-hbox").filter(has=page.locator("input")).nth(0)
    seed.locator("input").fill("7")
    seed.locator("input").press("Enter")
    form.get_by_role("button", name="UPDATE").click()
    form.get_by_text("Update Data Preparation Done").wait_for()
    # The settings table is redrawn after the message.
    form.locator("td").filter(has_text=re.compile(r"^7$")).wait_for()
    shot(page, "data_prepare", form)
    for card in (chooser_cell, summary, form):
        fits(card)
    # The data prepared as the notebook left it, for the panels built on it.
    prepare_again(page, seed=0, restore_exclusions=True)


def test_training_panel_renders_and_responds(page):
    card = cell(page, "training.train_all_panel()")
    # The notebook's own cells trained four kinds and registered them.
    card.get_by_text("Register ReLU-DNN Done").wait_for()
    board = card.locator(".vx-table").first
    for name in ("GLM", "Tree", "EBM", "ReLU-DNN"):
        assert board.locator("td", has_text=re.compile(f"^{re.escape(name)}$")).count() == 1

    # The gear button of a kind opens its parameter form beside the check boxes.
    gam = card.get_by_role("checkbox", name="GAM", exact=True)
    gam.locator("xpath=ancestor::div[contains(@class, 'widget-hbox')][1]").get_by_role(
        "button").click()
    card.get_by_text("Smoothness:").wait_for()

    # Train one more kind: tick it alone, RUN, then the leaderboard ranks five models.
    for name in ("GLM", "Tree", "EBM", "ReLU-DNN"):
        card.get_by_role("checkbox", name=name, exact=True).uncheck()
    card.get_by_role("checkbox", name="GAM", exact=True).check()
    card.get_by_role("button", name="RUN").click()
    board.locator("td", has_text=re.compile("^GAM$")).wait_for()
    register = card.locator(".widget-hbox").filter(has_text="Model Name:")
    # The chooser is there to read, not squeezed to nothing beside its button.
    assert register.locator("select").bounding_box()["width"] > 150
    register.locator("select").select_option("GAM")
    register.get_by_role("button", name="Register").click()
    card.get_by_text("Register GAM Done").wait_for()
    shot(page, "training", card)
    fits(card)


def test_tuning_panel_renders_and_responds(page):
    card = cell(page, "tuning.show()")
    card.get_by_text("Model Tuning Done").wait_for()
    # Another model in the chooser: a model that cannot be tuned says so.
    chooser = card.locator(".widget-dropdown").filter(has_text="Select Model:").locator("select")
    chooser.select_option("GLM")
    card.get_by_text("GLM is not tunable").wait_for()
    # The ReLU network again: two trials, RUN, register the best under a new name.
    chooser.select_option("ReLU-DNN")
    card.get_by_text("No. of Trails:").wait_for()
    form = card.locator(".widget-hbox").filter(has_text="No. of Trails:").last
    form.locator("input[type=number]").fill("3")
    form.locator("input[type=number]").press("Enter")
    shot(page, "tuning_form", card)
    card.get_by_role("button", name="RUN").click()
    card.get_by_text("Model Tuning Done").wait_for(timeout=120 * SECOND)
    assert card.locator(".vx-table tr.highlight").count() == 1
    row = card.locator(".widget-hbox").filter(has_text="Tuned model name:")
    row.locator("input[type=text]").fill("relu_in_browser")
    row.get_by_role("button", name="Register").click()
    card.get_by_text("Register 'relu_in_browser' Done").wait_for()
    shot(page, "tuning", card)
    fits(card)


def stale(card):
    """Marks the tab bars now shown in `card`: the view a choice replaces."""
    card.evaluate("el => el.querySelectorAll('.widget-toggle-buttons')"
                  ".forEach(t => t.dataset.stale = '1')")


def tab_bar(card):
    """The tab bar of the view built after the last `stale` (waits for it)."""
    bar = card.locator(".widget-toggle-buttons:not([data-stale])")
    bar.wait_for(timeout=120 * SECOND)
    return bar


def choose(card, model):
    """Chooses `model` in the panel's own chooser (its first drop-down); returns the new view's
    tab bar once it is built."""
    stale(card)
    card.locator(".widget-dropdown select").first.select_option(model)
    return tab_bar(card)


def drawn(page, scope):
    """Waits until a figure image inside `scope` is decoded."""
    page.wait_for_function("(el) => [...el.querySelectorAll('img')].some(i => i.naturalWidth)",
                           arg=scope.element_handle())


TABBED = [
    # panel cell, model chosen, first tab and what it shows, its screenshot, then the second tab
    # (and what it shows, None: only a figure) and its screenshot.
    ("Insightboard(exp).insightboard()", "Tree", "Local-Interpretability",
     "Local Exact Interpretability:", "interpretation_local",
     "Global-Interpretability", "Display Depth:", "interpretation"),
    ("Reasonboard(exp).reasonboard()", "GLM", "Local-Explainability", "LIME:",
     "explanation_local", "Global-Explainability", "Univariate:", "explanation"),
    ("Triageboard(exp).triageboard()", "Tree", "Overfit", "Overfit Regions cut-off",
     "diagnose_overfit", "Accuracy", None, "diagnose"),
]


@pytest.mark.parametrize("code, model, tab1, says1, shot1, tab2, says2, shot2", TABBED,
                         ids=["interpretation", "explanation", "diagnose"])
def test_tabbed_panel_renders_and_responds(page, code, model, tab1, says1, shot1, tab2, says2,
                                           shot2):
    card = cell(page, code)
    tabs = choose(card, model)
    tabs.get_by_role("button", name=tab1).click()
    card.get_by_text(says1).wait_for()
    drawn(page, card)
    if shot1 == "diagnose_overfit":
        assert card.locator("table").count() > 0  # the overfit regions
    shot(page, shot1, card)
    fits(card)
    tabs.get_by_role("button", name=tab2).click()
    if says2:
        card.get_by_text(says2).wait_for()
    drawn(page, card)
    shot(page, shot2, card)
    assert figures(card) > 0
    fits(card)


def test_comparison_panel_renders_and_responds(page):
    card = cell(page, "ModelRivalboard(exp).rivalboard()")
    tab_bar(card)  # the notebook's own comparison
    drops = card.locator(".widget-dropdown select")
    drops.nth(0).select_option("Tree")
    drops.nth(1).select_option("ReLU-DNN")
    drops.nth(2).select_option("Select Model")
    stale(card)
    card.get_by_role("button", name="Compare").click()
    tabs = tab_bar(card)
    tabs.get_by_role("button", name="Robustness").click()
    card.get_by_text("Noise Step:").wait_for()
    drawn(page, card)
    shot(page, "comparison_robustness", card)
    fits(card)
    tabs.get_by_role("button", name="Accuracy").click()
    drawn(page, card)
    shot(page, "comparison", card)
    assert figures(card) > 0
    fits(card)


def test_diagnose_form_labels_stay_on_their_fields_rows(page):
    card = cell(page, "Triageboard(exp).triageboard()")
    tabs = tab_bar(card)
    for tab, shown, labels in (("DuziDide", "Threshold:", {"Dataset:", "Min Sample:"}),
                               ("Overfit", "Threshold:", {"Min Sample:"}),
                               ("Accuracy", "X-Axis:", {"Dataset:", "X-Axis:"})):
        tabs.get_by_role("button", name=tab).click()
        card.locator(".widget-html", has_text=shown).first.wait_for()
        page.wait_for_timeout(500)  # the notebook lays the new tab out
        # Each label of the form against its field: the nearest field that starts to its right.
        found = card.evaluate("""(root) => {
            // The boxes of the text's lines (the element boxes around them left out).
            const textRects = (el) => {
                const rects = [];
                const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
                for (let node = walk.nextNode(); node; node = walk.nextNode()) {
                    const range = document.createRange();
                    range.selectNodeContents(node);
                    rects.push(...[...range.getClientRects()].filter(r => r.width > 0));
                }
                return rects;
            };
            const out = [];
            const fields = [...root.querySelectorAll('select, input')]
                .map(f => f.getBoundingClientRect()).filter(f => f.height > 0);
            for (const el of root.querySelectorAll('.widget-html')) {
                const box = el.getBoundingClientRect();
                if (!box.height) continue;
                const rects = textRects(el);
                if (!rects.length) continue;
                const right = Math.max(...rects.map(r => r.right));
                const mid = (Math.min(...rects.map(r => r.top))
                             + Math.max(...rects.map(r => r.bottom))) / 2;
                const beside = fields.filter(f => f.left >= right - 2 && f.left - right < 200);
                if (!beside.length) continue;
                // A field level with the label first (a form line that wraps puts fields of
                // another row about as near), then the nearest.
                const level = f => f.top <= mid && mid <= f.bottom;
                const dist = f => Math.hypot(f.left - right, (f.top + f.bottom) / 2 - mid);
                const closer = (a, b) => level(a) !== level(b) ? level(a) : dist(a) <= dist(b);
                const field = beside.reduce((a, b) => closer(a, b) ? a : b);
                out.push({text: el.innerText.replace(/\\s+/g, ' ').trim(),
                          lines: new Set(rects.map(r => Math.round(r.top))).size,
                          label: mid, field: (field.top + field.bottom) / 2});
            }
            return out;
        }""")
        shot(page, f"diagnose_form_{tab.lower()}", card)
        rows = {row["text"]: row for row in found}
        assert labels <= set(rows), f"{tab}: labels found {sorted(rows)}"
        for text in labels:
            row = rows[text]
            assert row["lines"] == 1, f"{tab}: {text!r} wraps onto {row['lines']} lines"
            assert abs(row["label"] - row["field"]) <= 4, (
                f"{tab}: {text!r} is centred at {row['label']:.0f}, its field at "
                f"{row['field']:.0f}")


def tree_tab(page):
    """The interpretation card showing the "Tree" model's global tab, and the row of its
    Display Depth and Display Node ID fields."""
    card = cell(page, "Insightboard(exp).insightboard()")
    chooser = card.locator(".widget-dropdown select").first
    tabs = tab_bar(card) if chooser.input_value() == "Tree" else choose(card, "Tree")
    tabs.get_by_role("button", name="Global-Interpretability").click()
    row = card.locator(".widget-hbox").filter(has_text="Display Depth:").last
    row.wait_for()
    return card, row


def test_tree_view_stays_readable_at_its_largest_depth(page):
    card, row = tree_tab(page)
    view = row.locator("xpath=..")
    drawn(page, view)
    image = view.locator("img").last
    size = "img => [img.naturalWidth, img.naturalHeight]"
    before = image.evaluate(size)
    depth = row.locator("input").first
    depth.fill("5")
    depth.press("Enter")
    page.wait_for_function(
        "([el, width]) => [...el.querySelectorAll('img')].some("
        "i => i.naturalWidth && i.naturalWidth !== width)",
        arg=[view.element_handle(), before[0]], timeout=120 * SECOND)
    image = view.locator("img").last
    after = image.evaluate(size)
    # Up to 32 nodes on the widest level: the figure grows with them instead of packing their
    # boxes over one another (the drawing itself is checked box by box in the unit tests) ...
    assert after[0] > before[0] * 1.5, (before, after)
    # ... and is shown at its own size, the view scrolling sideways to the rest of it.
    shown = image.evaluate("img => img.getBoundingClientRect().width")
    assert shown == pytest.approx(after[0], rel=0.02)
    scroller = image.evaluate("""img => {
        for (let up = img.parentElement; up; up = up.parentElement) {
            if (['auto', 'scroll'].includes(getComputedStyle(up).overflowX)
                && up.scrollWidth > up.clientWidth) {
                return {width: up.clientWidth, scroll: up.scrollWidth};
            }
        }
        return null;
    }""")
    assert scroller and scroller["scroll"] >= after[0] * 0.98, scroller
    card_width = card.locator(".card, .card-with-tab").first.evaluate(
        "el => el.getBoundingClientRect().width")
    assert scroller["width"] <= card_width
    shot(page, "interpretation_tree_depth5", card)
    view.locator("img").last.evaluate("img => img.parentElement.closest('.widget-hbox')"
                                      ".scrollLeft = 1500")
    shot(page, "interpretation_tree_depth5_scrolled", card)
    fits(card)


def explanation_tab(page, tab, says):
    """The explanation card showing its tab `tab`, once `says` is on it."""
    card = cell(page, "Reasonboard(exp).reasonboard()")
    tab_bar(card).get_by_role("button", name=tab).click()
    card.get_by_text(says).wait_for()
    return card


def test_local_explanation_ticks_stand_beside_their_labels(page):
    card = explanation_tab(page, "Local-Explainability", "LIME:")
    rows = card.evaluate("""(root) => [...root.querySelectorAll('.widget-hbox')]
        .filter(row => row.children.length === 2 && row.innerText.trim() === 'Centered:'
                && row.getBoundingClientRect().height > 0)
        .map(row => {
            const text = [];
            const walk = document.createTreeWalker(row.children[0], NodeFilter.SHOW_TEXT);
            for (let node = walk.nextNode(); node; node = walk.nextNode()) {
                const range = document.createRange();
                range.selectNodeContents(node);
                text.push(...[...range.getClientRects()].filter(r => r.width > 0));
            }
            const tick = row.querySelector('input[type=checkbox]').getBoundingClientRect();
            return {textRight: Math.max(...text.map(r => r.right)), tickLeft: tick.left,
                    textMid: (text[0].top + text[0].bottom) / 2,
                    tickMid: (tick.top + tick.bottom) / 2};
        })""")
    shot(page, "explanation_local_ticks", card)
    assert len(rows) == 2
    for row in rows:
        assert row["tickLeft"] >= row["textRight"], row
        assert abs(row["textMid"] - row["tickMid"]) <= 6, row


def test_explanation_choosers_show_whole_in_their_columns(page):
    card = explanation_tab(page, "Global-Explainability", "Bivariate:")
    # Each chooser against the chart column that holds it: seen whole without scrolling.
    found = card.evaluate("""(root) => [...root.querySelectorAll('.widget-dropdown')]
        .filter(d => /Feature [12]:/.test(d.innerText) && d.getBoundingClientRect().height > 0)
        .map(d => {
            let column = d.parentElement;
            while (column && !column.classList.contains('widget-vbox')) {
                column = column.parentElement;
            }
            const select = d.querySelector('select').getBoundingClientRect();
            return {label: d.querySelector('label').innerText.trim(), right: select.right,
                    edge: column.getBoundingClientRect().right};
        })""")
    shot(page, "explanation_choosers", card)
    assert len(found) == 3, found
    for chooser in found:
        assert chooser["right"] <= chooser["edge"] + 1, chooser


# --- diagnose panel: a categorical weak-spot view ---------------------------------------------

def test_categorical_weak_spot_view_names_its_levels(page):
    card = cell(page, "Triageboard(exp).triageboard()")
    chooser = card.locator(".widget-dropdown select").first
    tabs = tab_bar(card) if chooser.input_value() == "GLM" else choose(card, "GLM")
    tabs.get_by_role("button", name="DuziDide").click()
    form = card.locator(".form").filter(has_text="Dataset:")
    form.wait_for()
    form.locator("select").first.select_option("home_ownership_status")
    threshold = form.locator("input").first
    threshold.fill("1")
    threshold.press("Enter")
    # The region table names the levels a region holds, under the attribute's own name.
    table = card.locator("table").filter(has_text="home_ownership_status")
    table.wait_for(timeout=120 * SECOND)
    headers = table.locator("th").all_inner_texts()
    assert "home_ownership_status" in headers
    assert not any(h.startswith("[home_ownership") for h in headers)
    cells = table.locator("tbody td").all_inner_texts()
    assert set(cells[0].split(", ")) <= {"mortgage", "own", "rent"}, cells
    # Every column is in view without scrolling, the gaps last: a table too wide to stand beside
    # the chart goes under it instead of being cut off at the card's edge.
    last, gap_right, card_right = table.evaluate("""(t) => {
        const th = [...t.querySelectorAll('thead th')].pop();
        return [th.innerText.trim(), th.getBoundingClientRect().right,
                t.closest('.card, .card-with-tab').getBoundingClientRect().right];
    }""")
    assert last == "Gap" and gap_right <= card_right, (last, gap_right, card_right)
    drawn(page, card)
    assert figures(card) > 0
    shot(page, "diagnose_weak_categorical", card)
    fits(card)


CREDIT_LEVELS = {"home_ownership_status": ("mortgage", "own", "rent")}


def region_table(page, card, tab, feature2, threshold):
    """The diagnose card's `tab` ("DuziDide" or "Overfit") searched on home_ownership_status
    (and `feature2`) for the GLM: its region table once drawn beside the chart."""
    chooser = card.locator(".widget-dropdown select").first
    tabs = tab_bar(card) if chooser.input_value() == "GLM" else choose(card, "GLM")
    tabs.get_by_role("button", name=tab).click()
    form = card.locator(".form:visible").filter(has_text="Threshold:").last
    form.wait_for()
    page.wait_for_timeout(500)  # the notebook lays the new tab out
    # The form's first two choosers are Feature 1 and Feature 2, its first field the threshold.
    box = form.locator("input").first
    wanted = ["home_ownership_status", feature2 or "None", float(threshold)]
    choosers = form.locator("select")
    shown = [choosers.nth(0).input_value(), choosers.nth(1).input_value(),
             float(box.input_value())]
    if shown != wanted:  # else the table shown is this search's already
        card.evaluate("el => el.querySelectorAll('table').forEach(t => t.dataset.stale = '1')")
    choosers.nth(0).select_option("home_ownership_status")
    choosers.nth(1).select_option(feature2 or "None")
    box.fill(str(threshold))
    box.press("Enter")
    table = card.locator("table:not([data-stale]):visible").filter(
        has_text="home_ownership_status")
    table.wait_for(timeout=120 * SECOND)
    drawn(page, card)
    page.wait_for_timeout(500)
    return table


def level_cells(table, column):
    """The texts of `column` in the rows of `table`, and the rows as {header: text}."""
    headers = [h.strip() for h in table.locator("thead th").all_inner_texts()]
    rows = []
    for tr in table.locator("tbody tr").all():
        texts = [t.strip() for t in tr.locator("th, td").all_inner_texts()]
        rows.append(dict(zip(headers, texts)))
    return [row[column] for row in rows], rows


def columns_in_view(table):
    """Each header cell's text and whether it lies wholly inside the card and the part of the
    page a reader sees without scrolling anything sideways."""
    return table.evaluate("""(t) => {
        const card = t.closest('.card, .card-with-tab').getBoundingClientRect();
        // Every box between the table and the card that clips what sticks out of it.
        const clips = [];
        for (let up = t.parentElement; up && !up.matches('.card, .card-with-tab');
             up = up.parentElement) {
            if (getComputedStyle(up).overflowX !== 'visible') clips.push(up);
        }
        return [...t.querySelectorAll('thead th')].map(th => {
            const r = th.getBoundingClientRect();
            const inside = r.left >= card.left - 1 && r.right <= card.right + 1
                && clips.every(c => { const b = c.getBoundingClientRect();
                                      return r.left >= b.left - 1 && r.right <= b.right + 1; });
            return [th.innerText.trim(), inside];
        });
    }""")


def level_ticks_on(page, card, levels):
    """The best match of each level's text on the chart images of `card`."""
    import io

    import numpy as np
    from PIL import Image

    scores = {}
    for img in card.locator("img").all():
        if not img.evaluate("i => i.complete && i.naturalWidth > 0"):
            continue
        picture = np.asarray(Image.open(io.BytesIO(img.screenshot())).convert("L"), dtype=float)
        for level in levels:
            best = max(best_match(picture, rendered(level, size))
                       for size in (4, 5, 6, 7, 8, 9, 10))
            scores[level] = max(scores.get(level, 0.0), best)
    return scores


@pytest.mark.parametrize("tab, feature2, threshold, whole", [
    ("DuziDide", None, 1, False),
    # A cut-off above every level's accuracy: one region of them all.
    ("DuziDide", None, 0.8, True),
    ("DuziDide", "credit_utilisation_percentage", 1, False),
    ("Overfit", None, 0.5, False),
    ("Overfit", "credit_utilisation_percentage", 0.5, False),
])
def test_categorical_region_tables_show_every_column_and_their_levels(page, tab, feature2,
                                                                      threshold, whole):
    from vexo.data.fetchery import load_online_data

    card = cell(page, "Triageboard(exp).triageboard()")
    table = region_table(page, card, tab, feature2, threshold)
    name = (f"diagnose_{tab.lower()}_categorical" + ("_pair" if feature2 else "")
            + ("_all" if whole else ""))
    shot(page, name, card)
    levels = CREDIT_LEVELS["home_ownership_status"]
    # Every column stands whole in the card without scrolling, the gaps last.
    seen = columns_in_view(table)
    assert [text for text, inside in seen if not inside] == [], seen
    assert seen[-1][0] == "Gap", seen
    # The counts, scores and gap keep their names on one line (an attribute's name may break).
    lines = table.evaluate("""(t) => [...t.querySelectorAll('thead th')].slice(-5).map(th => {
        const range = document.createRange();
        range.selectNodeContents(th);
        return [th.innerText.trim(),
                new Set([...range.getClientRects()].map(r => Math.round(r.top))).size];
    })""")
    assert all(n == 1 for _, n in lines), lines
    listed, rows = level_cells(table, "home_ownership_status")
    assert rows, "no region listed"
    for text in listed:
        assert text == "(all levels)" or set(text.split(", ")) <= set(levels), listed
    if whole:
        assert listed == ["(all levels)"], listed
    if feature2 is None:
        # One feature: a region's rows are every row of its levels, counted in the data set.
        frame = load_online_data("credit_classification")
        for text, row in zip(listed, rows):
            held = levels if text == "(all levels)" else text.split(", ")
            assert int(row["#Test"]) + int(row["#Train"]) == int(
                frame["home_ownership_status"].isin(held).sum()), row
    # The chart names the levels under its ticks (drawn in the figure image).
    scores = level_ticks_on(page, card, levels)
    assert min(scores.values()) > 0.9, scores
    fits(card)


# --- Tree diagram on screen: its root in the card, a leaf view, level texts ------------------

def tree_view(page, depth=None, root=None):
    """The Insightboard's tree view of the "Tree" model: (card, view, depth input, node input),
    after setting the depth and the top node given (each change waits for its new figure)."""
    card, row = tree_tab(page)
    view = card.locator(".vx-tree-view").last
    drawn(page, view)
    depth_box, node_box = row.locator("input").nth(0), row.locator("input").nth(1)
    for box, value in ((depth_box, depth), (node_box, root)):
        if value is None or box.input_value() == str(value):
            continue
        before = view.locator("img").last.get_attribute("src")
        box.fill(str(value))
        box.press("Enter")
        page.wait_for_function(
            "([el, src]) => [...el.querySelectorAll('img')].some("
            "i => i.naturalWidth && i.getAttribute('src') !== src)",
            arg=[view.element_handle(), before], timeout=120 * SECOND)
    page.wait_for_timeout(1000)  # the view scrolls to the root once the figure is laid out
    return card, view, depth_box, node_box


def tree_geometry(card, view):
    """Screen rectangles of the figure, of the scrolling view and of the card."""
    return view.evaluate("""(view) => {
        const rect = (el) => { const r = el.getBoundingClientRect();
                               return {left: r.left, right: r.right, top: r.top,
                                       width: r.width, height: r.height}; };
        const img = [...view.querySelectorAll('img')].pop();
        return {img: rect(img), natural: img.naturalWidth, view: rect(view),
                viewWidth: view.clientWidth, scrollWidth: view.scrollWidth,
                card: rect(view.closest('.card, .card-with-tab'))};
    }""")


@pytest.mark.parametrize("depth", [3, 5])
def test_tree_diagram_opens_with_its_root_inside_the_card(page, depth):
    card, view, _, _ = tree_view(page, depth=depth, root=0)
    g = tree_geometry(card, view)
    # The root stands at the middle of the figure's top.
    root_x = g["img"]["left"] + g["img"]["width"] / 2
    for area in (g["view"], g["card"]):
        assert area["left"] + 40 <= root_x <= area["right"] - 40, (depth, g)
    assert g["img"]["top"] >= g["view"]["top"] - 1
    if depth == 3:
        # Up to depth 3 the whole diagram fits the card: nothing to scroll.
        assert g["scrollWidth"] <= g["viewWidth"] + 1 and g["img"]["width"] <= g["card"]["width"]
    else:
        assert g["scrollWidth"] > g["viewWidth"]
    shot(page, f"interpretation_tree_root_depth{depth}", card)
    fits(card)


def ink(image):
    """Bounding box (left, top, right, bottom) of what is drawn on a screenshot (not white)."""
    import numpy as np
    gray = np.asarray(image.convert("L"), dtype=float)
    rows, cols = np.nonzero(gray < 200)
    return cols.min(), rows.min(), cols.max(), rows.max()


def test_leaf_view_is_one_box_in_the_middle(page):
    import io

    from PIL import Image

    tree_view(page, depth=3, root=0)
    # The tree's last node is a leaf (nodes are numbered as they are made): the node field
    # brings a number beyond the last node to it (its range is kept in the kernel).
    card, view, _, node_box = tree_view(page, depth=3, root=10**6)
    assert int(node_box.input_value()) < 10**6
    image = view.locator("img").last
    picture = Image.open(io.BytesIO(image.screenshot()))
    left, top, right, bottom = ink(picture)
    width, height = picture.size
    # One box (its id above it): narrow beside the figure and in its middle.
    assert right - left < width / 3 and bottom - top < height * 0.8
    assert abs((left + right) / 2 - width / 2) < width * 0.05
    assert abs((top + bottom) / 2 - height / 2) < height * 0.15
    # A normal-sized figure, within the card.
    g = tree_geometry(card, view)
    assert g["img"]["width"] <= g["card"]["width"] and g["scrollWidth"] <= g["viewWidth"] + 1
    shot(page, "interpretation_tree_leaf", card)
    tree_view(page, root=0)


def best_match(picture, template):
    """The best normalised correlation of `template` over `picture` (grey arrays), both blurred
    a little: a text drawn within a line sits at a fraction of a pixel that a text drawn alone
    does not."""
    import numpy as np
    from scipy.ndimage import gaussian_filter
    from scipy.signal import fftconvolve

    picture = gaussian_filter(picture, 1.0)
    template = gaussian_filter(np.pad(template, 2, constant_values=255.0), 1.0)
    t = template - template.mean()
    ones = np.ones_like(template)
    num = fftconvolve(picture, t[::-1, ::-1], mode="valid")
    s = fftconvolve(picture, ones, mode="valid")
    s2 = fftconvolve(picture ** 2, ones, mode="valid")
    var = np.maximum(s2 - s ** 2 / template.size, 1e-9)
    return float((num / (np.sqrt(var) * np.sqrt((t ** 2).sum()))).max())


def rendered(text, size):
    """`text` as matplotlib draws it in the tree's boxes, cropped to its ink, grey."""
    import io

    import matplotlib
    import numpy as np
    from PIL import Image

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(6, 1), dpi=100)
    fig.text(0.02, 0.3, text, fontsize=size)
    buf = io.BytesIO()
    fig.savefig(buf, format="png")
    plt.close(fig)
    gray = np.asarray(Image.open(buf).convert("L"), dtype=float)
    rows, cols = np.nonzero(gray < 250)
    return gray[rows.min():rows.max() + 1, cols.min():cols.max() + 1]


def test_tree_of_a_categorical_attribute_shows_level_texts_on_screen(page):
    import io

    import numpy as np
    from PIL import Image

    from vexo.data.fetchery import load_online_data

    card, view, _, _ = tree_view(page, depth=3, root=0)
    frame = load_online_data("credit_classification")
    texts = frame.select_dtypes(exclude="number")
    levels = sorted({str(v) for c in texts.columns for v in texts[c].dropna().unique()})
    assert levels
    picture = np.asarray(Image.open(io.BytesIO(view.locator("img").last.screenshot()))
                         .convert("L"), dtype=float)
    # A split that names levels opens its list with one: "{unemployed" is drawn only where a
    # box names levels, never in a code threshold ("employment_status_category <= 1.5").
    scores = {(level, size): best_match(picture, rendered("{" + level, size))
              for level in levels for size in (8, 9, 10, 11, 12)}
    shot(page, "interpretation_tree_levels", card)
    best = max(scores, key=scores.get)
    assert scores[best] > 0.95, f"no level list on screen; closest {best}: {scores[best]:.3f}"


# --- data, training and tuning panels: the preparation they train on, progress, controls ------

def prepare_again(page, seed, restore_exclusions=False):
    """UPDATE in the preparation form with `seed` (and every exclusion reverted first)."""
    if restore_exclusions:
        summary = page.locator(".jp-CodeCell").filter(has_text="Update Attribute:")
        row = summary.locator(".widget-hbox").filter(has_text="Exclude Attribute:")
        row.locator("button").nth(1).click()  # revert every exclusion
        summary.get_by_text("Revert Done").wait_for()
    form = page.locator(".jp-CodeCell").filter(has_text="Target Variable:")
    seed_box = form.locator(".widget-inline-hbox").filter(has=page.locator("input")).nth(0)
    seed_box.locator("input").fill(str(seed))
    seed_box.locator("input").press("Enter")
    form.get_by_role("button", name="UPDATE").click()
    form.locator("td").filter(has_text=re.compile(f"^{seed}$")).wait_for()


def diagnosis_of_the_tree(page):
    """The diagnose panel's cell and its tab bar, with the tree chosen."""
    card = cell(page, "Triageboard(exp).triageboard()")
    chooser = card.locator(".widget-dropdown select").first
    return card, tab_bar(card) if chooser.input_value() == "Tree" else choose(card, "Tree")


def train_alone(card, kind):
    for name in ("GLM", "GAM", "Tree", "EBM", "ReLU-DNN"):
        card.get_by_role("checkbox", name=name, exact=True).uncheck()
    card.get_by_role("checkbox", name=kind, exact=True).check()
    card.get_by_role("button", name="RUN").click()


def test_training_on_data_prepared_again_is_refused_on_screen(page):
    prepare_again(page, seed=5)
    card = cell(page, "training.train_all_panel()")
    train_alone(card, "GLM")
    card.get_by_text("The data set was prepared again after this experiment was built").wait_for()
    assert card.get_by_text("Build the experiment again").is_visible()
    shot(page, "training_refused_after_new_preparation", card)
    # Prepared as the experiment was built, the same panel trains again.
    prepare_again(page, seed=0)
    train_alone(card, "GLM")
    card.locator(".vx-table").first.locator("td", has_text=re.compile("^GLM_v2$")).wait_for()
    fits(card)


def test_training_progress_text_moves_during_one_long_fit(page):
    card = cell(page, "training.train_all_panel()")
    train_alone(card, "EBM")
    status = card.locator(".progress-text")
    status.wait_for()
    seen = []
    deadline = time.monotonic() + 180
    while status.count() and time.monotonic() < deadline:
        try:
            seen.append((card.locator(".progress-train").inner_text(timeout=1000),
                         status.inner_text(timeout=1000)))
        except Exception:  # noqa: BLE001 - the bar is gone between the count and the read
            break
        if len(seen) == 6:
            shot(page, "training_progress", card)
        page.wait_for_timeout(250)
    card.get_by_text("Model Training Done").wait_for()
    texts = [text for bar, text in seen if "Training EBM" in bar]
    # One fit, several texts: the elapsed time moved on while the fit held the kernel.
    assert len(set(texts)) >= 2, seen
    assert all(re.fullmatch(r"model 1 of 1, \d+ s", t) for t in texts), texts


def test_weak_spot_and_residual_choices_show_their_full_texts(page):
    card, tabs = diagnosis_of_the_tree(page)
    for tab, says in (("DuziDide", "Threshold:"), ("Overfit", "Threshold:"),
                      ("Accuracy", "X-Axis:")):
        tabs.get_by_role("button", name=tab).click()
        card.get_by_text(says).last.wait_for()
        page.wait_for_timeout(500)  # the notebook lays the new tab out
        # Every option of every drop-down shown, measured in the select's own font against the
        # room its box leaves for text.
        cut = card.evaluate("""(root) => {
            const ctx = document.createElement('canvas').getContext('2d');
            const out = [];
            for (const sel of root.querySelectorAll('.widget-dropdown select')) {
                if (!sel.getBoundingClientRect().width) continue;
                const cs = getComputedStyle(sel);
                ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
                const room = sel.clientWidth - parseFloat(cs.paddingLeft)
                    - parseFloat(cs.paddingRight);
                for (const option of sel.options) {
                    const width = ctx.measureText(option.text).width;
                    if (width > room + 0.5) {
                        out.push(`${option.text}: ${Math.round(width)} px in ${Math.round(room)}`);
                    }
                }
                // The chosen option's text (shown with no-break spaces) is the tooltip of the
                // select, or of its description when it has one.
                const chosen = sel.selectedOptions.length
                    ? sel.selectedOptions[0].text.replace(/\u00a0/g, ' ') : '';
                const label = sel.parentElement.querySelector('label');
                if (chosen && sel.title !== chosen && !(label && label.title === chosen)) {
                    out.push(`${chosen}: not in the tooltip`);
                }
            }
            return out;
        }""")
        shot(page, f"diagnose_choices_{tab.lower()}", card)
        assert not cut, f"{tab}: " + "; ".join(cut)
        fits(card)



def test_a_value_typed_out_of_range_is_said_beside_its_field(page):
    card, tabs = diagnosis_of_the_tree(page)
    tabs.get_by_role("button", name="Robustness").click()
    row = card.locator(".widget-hbox").filter(has_text="Noise Step:").last
    row.wait_for()
    field = row.locator("input[type=number]").first
    # The browser hands the typed value to the kernel, which brings it into range and says so.
    field.fill("-1")
    field.press("Enter")
    note = row.get_by_text("-1 is below the smallest value allowed, 0: set to 0.")
    note.wait_for()
    page.wait_for_function("(el) => el.value === '0'", arg=field.element_handle())
    shot(page, "diagnose_noise_step_note", card)
    field.fill("0.01")
    field.press("Enter")
    note.wait_for(state="hidden")
    fits(card)


# --- interpretation panel: the local linear models a ReLU network view draws ------------------

def notes_on(image, texts):
    """The best match of each of `texts` on `image` (a locator of a figure image) at the figure's
    own size (the page may show it scaled to its column), as its notes are drawn: 10 points at
    72 or 100 dots per inch."""
    import base64
    import io

    import numpy as np
    from PIL import Image

    url = image.evaluate("""(img) => {
        const canvas = document.createElement('canvas');
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const ctx = canvas.getContext('2d');
        ctx.fillStyle = 'white';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(img, 0, 0);
        return canvas.toDataURL('image/png');
    }""")
    picture = np.asarray(Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1])))
                         .convert("L"), dtype=float)
    scores = {}
    for text in texts:
        templates = [rendered(text, size) for size in (7.2, 10)]
        scores[text] = max(best_match(picture, t) for t in templates
                           if t.shape[0] + 4 <= picture.shape[0]
                           and t.shape[1] + 4 <= picture.shape[1])
    return scores


def test_relu_views_say_how_many_local_models_they_draw(page):
    card = cell(page, "Insightboard(exp).insightboard()")
    tabs = choose(card, "ReLU-DNN")
    # The summary table has a row per local model: their number is the N of the notes.
    tabs.get_by_role("button", name="LLM-Summary").click()
    shape = card.get_by_text(re.compile(r"^\d+ rows × 5 columns$"))
    shape.wait_for()
    total = int(shape.inner_text().split()[0])
    last = card.locator("tbody th").filter(has_text=re.compile(r"^LLM \d+$")).last.inner_text()
    assert last == f"LLM {total - 1}"
    counts = card.locator("tbody tr").evaluate_all(
        "rows => rows.map(r => r.querySelector('td').innerText.trim())")
    counts = [int(c) for c in counts if c.isdigit()]
    # Largest first: the table's head and tail in that order.
    assert counts == sorted(counts, reverse=True), counts
    drawn(page, card)
    shot(page, "interpretation_relu_summary", card)
    fits(card)

    tabs.get_by_role("button", name="Global-Interpretability").click()
    card.get_by_text("Local Linear Profiles:").wait_for()
    drawn(page, card)
    page.wait_for_timeout(1000)
    shot(page, "interpretation_relu_global", card)
    fits(card)
    # The profile draws the 30 largest models, the pair view the 100 largest, and each says so
    # above its panels when the network has more.
    profile = card.locator(".widget-vbox").filter(has_text="Feature:").filter(
        has=page.locator("img")).last.locator("img").last
    pair = card.locator(".widget-vbox").filter(has_text="Feature 2:").filter(
        has=page.locator("img")).last.locator("img").last
    for image, drawn_models in ((profile, 30), (pair, 100)):
        says = f"Showing the {drawn_models} local models with the most rows, of {total}"
        wrong = f"Showing the {drawn_models} local models with the most rows, of {total + 1}"
        scores = notes_on(image, [says, wrong])
        if total > drawn_models:
            assert scores[says] > 0.9 and scores[says] > scores[wrong], scores
        else:
            assert scores[says] < 0.6, scores
    # Both feature choosers of the pair view stand whole in their column.
    edges = card.evaluate("""(root) => [...root.querySelectorAll('.widget-dropdown')]
        .filter(d => /Feature [12]:/.test(d.innerText) && d.getBoundingClientRect().height > 0)
        .map(d => [d.querySelector('select').getBoundingClientRect().right,
                   d.parentElement.parentElement.getBoundingClientRect().right])""")
    assert len(edges) == 2 and all(right <= edge + 1 for right, edge in edges), edges


# --- training panel: a refusal is said as one ----------------------------------------------------

def test_training_refusals_are_shown_as_errors(page):
    card = cell(page, "training.train_all_panel()")
    board = card.locator(".vx-table").first
    # Read as text content: a cell scrolled out of view may not be rendered.
    before = board.text_content()
    assert "GLM" in before
    # The GLM's parameter form, with its name field: a name no model could be chosen by.
    glm = card.get_by_role("checkbox", name="GLM", exact=True)
    glm.locator("xpath=ancestor::div[contains(@class, 'widget-hbox')][1]").get_by_role(
        "button").click()
    name = card.locator(".widget-hbox").filter(has_text=re.compile("Model name:")).last.locator(
        "input[type=text]")
    name.fill("Select Model")
    name.press("Enter")
    train_alone(card, "GLM")
    card.locator(".notification.error").filter(has_text="not a model name").wait_for()
    # Said as a refusal, nothing trained: no "Done", the leaderboard as it was.
    assert card.get_by_text("Model Training Done").count() == 0
    assert board.text_content() == before
    shot(page, "training_refused_name", card)
    fits(card)
    name.fill("GLM")
    name.press("Enter")

    # The tuning panel's register row: a name a registered model bears.
    tuning = cell(page, "tuning.show()")
    row = tuning.locator(".widget-hbox").filter(has_text="Tuned model name:")
    row.locator("input[type=text]").fill("GLM")
    row.get_by_role("button", name="Register").click()
    tuning.locator(".notification.error").filter(
        has_text="A model is already registered as 'GLM'; enter another name").wait_for()
    assert tuning.get_by_text(re.compile("^Register .* Done$")).count() == 0
    shot(page, "tuning_refused_name", tuning)
    fits(tuning)


# --- last: what every test above asked the network for -----------------------------------------

def test_no_request_leaves_the_machine(page):
    # Runs last: by now the notebook has run whole and every panel has been clicked through.
    assert REQUESTED, "no request was recorded"
    outside = sorted({url for url in REQUESTED if leaves_the_machine(url)})
    assert not outside, "requests to other hosts:\n" + "\n".join(outside)
