"""The installer's start-up rules with real processes under Wine: one
installer per executable name (hand-over to a running window, the end of
stray installers of ours, programs that merely share the name left alone),
the run-time components taken from the installer's own folder only, and exit
code 0 on every path. Shares the harness of the page-flow tests.
"""

import os
import shutil
import subprocess

import pytest

from installer_harness import (
    ARCH, CLOSE_BUTTON, MIN_BUTTON, OUT, PLANTED, PROBE, WINE_RUN, Installer, dismiss_message_box,
    probe_windows, set_dpi, wait_until, warm_up_display, wine, wine_start, winpath)


@pytest.fixture(scope="module", autouse=True)
def display_ready():
    warm_up_display()


@pytest.fixture
def running():
    """Processes a test started; none of them outlives it."""
    processes = []
    yield processes
    for p in processes:
        if isinstance(p, Installer):
            p.stop()
        elif p.poll() is None:
            p.kill()
            p.wait(10)
    set_dpi(96)


def start(running, installer, *args, **kwargs):
    running.append(installer)
    return installer.start(*args, **kwargs)


def installer_windows():
    return [w for w in probe_windows() if w["class"] == "kx_install"]


def launch_through_probe(exe):
    """Starts `exe` from a window of the probe's own that has the focus;
    returns (exit code, whether the probe kept the focus)."""
    _, out = wine(PROBE, "launch", winpath(exe), timeout=90)
    fields = dict(f.split("=", 1) for f in out.split())
    return fields.get("exit"), fields.get("foreground") == "1"


def unrelated_program(running, folder, name="quillsetup.exe"):
    """A program of someone else's that happens to carry the installer's file name."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    shutil.copy(PROBE, path)
    process = wine_start(winpath(path), "idle", cwd=folder)
    running.append(process)
    return process


# ---- Hand-over --------------------------------------------------------------------------------

@pytest.mark.parametrize("minimised", [True, False])
def test_second_installer_hands_over_to_the_running_window(running, minimised):
    first = start(running, Installer("handover-first"))
    if minimised:
        first.click(*MIN_BUTTON)
        wait_until(lambda: installer_windows() and installer_windows()[0]["iconic"], 10, "the window to minimise")
    # The same file name in any case, from another folder.
    second = Installer("handover-second", exe_name="QUILLSETUP.EXE")
    code, kept_focus = launch_through_probe(second.exe)
    assert code == "0"
    windows = installer_windows()
    assert len(windows) == 1, windows
    assert windows[0]["visible"] and not windows[0]["iconic"]
    if not minimised:
        assert kept_focus, "the running window must be shown without being activated"
    assert first.running()
    assert second.nodes() == [], "the second installer must start nothing"
    first.click(*CLOSE_BUTTON)
    assert first.wait_exit() == 0


def test_another_file_name_is_another_installer(running):
    first = start(running, Installer("name-first"))
    other = start(running, Installer("name-other", exe_name="quillsetup-copy.exe"))
    assert len(installer_windows()) == 2
    assert first.running() and other.running()


# ---- Stray installers and programs that share the name -------------------------------------------------

def skin_error_shown():
    done = subprocess.run(["xdotool", "search", "--name", "^Duilib$"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return bool(done.stdout.split())


def test_missing_skin_is_reported_and_the_installer_ends_with_0(running):
    installer = Installer("no-skin", resources=False)
    running.append(installer)
    installer.start(wait=False)
    wait_until(skin_error_shown, 30, "the toolkit's skin error")
    dismiss_message_box("Duilib")
    assert installer.wait_exit() == 0
    assert installer_windows() == []


@pytest.mark.parametrize("holding_mutex", [False, True])
def test_stray_installer_without_a_window_is_ended(running, holding_mutex):
    """An installer of ours that has no window yet: started suspended by the
    probe, which may also hold the installer's mutex as a running one would."""
    stray = Installer("stray")
    args = [PROBE, "suspended", winpath(stray.exe)] + (["TRQLMR_Mutex1"] if holding_mutex else [])
    holder = subprocess.Popen([WINE_RUN, ARCH, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    running.append(holder)
    assert holder.stdout.readline().decode().strip() == "started"
    fresh = start(running, Installer("after-stray"))
    out, _ = holder.communicate(timeout=20)
    assert out.decode().split() == ["exit=0"], "ended with TerminateProcess and exit code 0"
    assert len(installer_windows()) == 1
    assert fresh.running()


def test_program_sharing_the_name_is_left_alone(running):
    unrelated = unrelated_program(running, os.path.join(OUT, "unrelated"))
    installer = start(running, Installer("beside-unrelated"))
    assert installer.running()
    assert unrelated.poll() is None, "a program that is not ours must never be terminated"


def test_three_of_the_same_name_end_the_other_installer_only(running):
    first = start(running, Installer("three-first"))
    unrelated = unrelated_program(running, os.path.join(OUT, "unrelated3"))
    third = start(running, Installer("three-third"))
    assert first.wait_exit(10) == 0
    assert unrelated.poll() is None
    assert third.running() and len(installer_windows()) == 1


# ---- Run-time components from the installer's own folder only --------------------------------------

@pytest.mark.parametrize("components_beside", [True, False])
def test_dll_planted_in_the_current_folder_is_never_loaded(running, components_beside):
    download = os.path.join(OUT, "downloads-%s" % components_beside)
    shutil.rmtree(download, ignore_errors=True)
    os.makedirs(download)
    for name in ("fetchcore.dll", "flowtally.dll"):
        shutil.copy(PLANTED, os.path.join(download, name))
    installer = Installer("planted-%s" % components_beside, fetchcore=components_beside,
                          flowtally=components_beside)
    running.append(installer)
    installer.start(cwd=download, wait=False)
    if not components_beside:
        # The component is missing where it belongs: reported, never replaced
        # by the one in the current folder.
        dismiss_message_box("fetchcore.dll")
    installer.wait_window()
    installer.click(*CLOSE_BUTTON)
    assert installer.wait_exit() == 0
    assert not os.path.exists(os.path.join(download, "planted.log")), "a planted DLL was loaded"
    if components_beside:
        assert installer.nodes() == ["inst", "iclose"]


def test_components_load_from_a_folder_whatever_its_name(running):
    """A folder name the system's narrow code page cannot hold still loads
    exactly the components beside the installer, through their short path."""
    installer = start(running, Installer("Setup 安装 ë"))
    installer.click(*CLOSE_BUTTON)
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "iclose"]
