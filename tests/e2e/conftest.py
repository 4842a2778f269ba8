import glob
import os
import shutil
import subprocess

import pytest

import quillrun


def _reset_machine():
    """Back to a machine on which nothing was installed yet."""
    subprocess.run(["wineserver", "-k"], capture_output=True)
    subprocess.run(["wineserver", "-w"], capture_output=True)
    p = quillrun.paths()
    for d in (p["install"], os.path.dirname(p["menu_link"])):
        if os.path.islink(d):  # planted by a test
            os.remove(d)
        shutil.rmtree(d, ignore_errors=True)
    for f in [p["desktop_link"]] + glob.glob(os.path.join(p["temp"], "*.del")) \
            + glob.glob(os.path.join(p["temp"], "Quillmere-Setup*.log")) \
            + glob.glob(os.path.join(p["temp"], "Quillmere.zip*")):
        if os.path.lexists(f):
            os.remove(f)
    for d in glob.glob(os.path.join(p["temp"], "Quillmere-Setup-*")):
        shutil.rmtree(d, ignore_errors=True)
    shutil.rmtree(os.path.join(quillrun.wine_user_dir(), "Downloads"), ignore_errors=True)
    quillrun.run_wine(["reg", "delete", quillrun.UNINSTALL_KEY, "/f"])


@pytest.fixture
def out_dir(request):
    path = os.path.join(quillrun.env("QUILL_OUT"), request.node.name.replace("[", "-").rstrip("]"))
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


@pytest.fixture
def machine():
    _reset_machine()
    started = []
    yield started
    for thing in started:
        thing.kill() if hasattr(thing, "kill") else thing.stop()
    subprocess.run(["wineserver", "-k"], capture_output=True)
