"""The example notebook's panels in JupyterLab, driven in headless Chromium as a user would.

JupyterLab is started on 127.0.0.1 with a fresh token and settings folder; the system's chromium
(Debian's, installed by .ci/run) is driven through Playwright. Screenshots go to out/browser/.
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

import pytest

ROOT = Path(__file__).resolve().parents[2]
SHOTS = ROOT / "out" / "browser"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

pytestmark = pytest.mark.skipif(
    CHROMIUM is None, reason="the system chromium is missing (.ci/run installs Debian's)")

SECOND = 1000  # Playwright counts milliseconds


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
            yield tab
        finally:
            browser.close()


def shot(page, name, locator=None):
    SHOTS.mkdir(parents=True, exist_ok=True)
    (locator or page).screenshot(path=str(SHOTS / f"{name}.png"))


def overflowing(page):
    """Widgets that stick out of the output area holding them (at the default notebook width)."""
    return page.evaluate("""() => {
        const out = [];
        for (const area of document.querySelectorAll('.jp-OutputArea-output')) {
            const right = area.getBoundingClientRect().right + 1;
            for (const w of area.querySelectorAll('.jupyter-widgets')) {
                const box = w.getBoundingClientRect();
                if (box.width > 0 && box.right > right) out.push(w.className + ' ' + box.right);
            }
        }
        return out;
    }""")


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
    shot(page, "notebook")
    assert overflowing(page) == []
