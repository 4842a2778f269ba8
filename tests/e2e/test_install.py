"""Whole runs of the installer under Wine against the local HTTPS hosts.

Each test starts from a machine on which nothing was installed, drives the
real window with X input and judges by what a user and the servers would see:
events received, files, registry, links, processes and screenshots.
"""

import contextlib
import glob
import os
import random
import shutil
import subprocess
import threading
import time
import zipfile
import zlib

import pytest

import quillrun
from quillrun import Installer, start, tree_when, wait_until

VERSION = "1.25.3.11"
HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_PACKAGE = os.path.join(HERE, "..", "..", "bench", "make_package.py")


def install_ticked(setup):
    setup.click("agreement")
    setup.click("install")


def check_event_fields(events):
    for e in events:
        assert e["sign_ok"] and e["order_ok"], e
        assert e["appid"] == "qlmrkx" and e["pos"] == "1001" and e["appver"] == VERSION, e
        # The installer's own folder holds no install record.
        assert e["bdvid"] == "empty", e
    parents = {"inst": "", "install": "inst", "iclose": "inst", "error": "install", "succeed": "install"}
    for e in events:
        assert e["fathernode"] == parents[e["node"]], e


def test_success_road(machine, out_dir):
    hosts, setup = start(machine, out_dir)
    setup.screenshot("choice")
    install_ticked(setup)
    setup.screenshot("progress")
    assert hosts.wait_for_node("succeed", 120), hosts.nodes()
    time.sleep(1)
    setup.screenshot("end")

    events = hosts.events()
    assert [e["node"] for e in events] == ["inst", "install", "succeed"]
    check_event_fields(events)

    p = quillrun.paths()
    install = p["install"]
    assert sorted(os.listdir(install)) == ["Quillmere.exe", "main.ini", "uninst.exe"]
    win_install = "C:\\users\\%s\\AppData\\Roaming\\Quillmere\\" % quillrun.getpass.getuser()
    assert quillrun.reg_values(quillrun.UNINSTALL_KEY) == {
        "DisplayName": "Quillmere",
        "UninstallString": '"%suninst.exe"' % win_install,
        "DisplayIcon": win_install + "Quillmere.exe",
        "DisplayVersion": "2025.101.0902.01",
        "Publisher": "Brindlewick PTE.LTD.",
    }
    for link, target in (("desktop_link", "Quillmere.exe"), ("menu_link", "Quillmere.exe"),
                         ("uninst_link", "uninst.exe")):
        assert quillrun.link_target(p[link]).lower() == (win_install + target).lower(), link

    record = quillrun.read_ini(os.path.join(install, "main.ini"))
    assert [(s, k) for s, k, _ in record] == [("uinfo", "mid"), ("uinfo", "pos"), ("uinfo", "ver"),
                                              ("info", "InstDt"), ("info", "bdvid")]
    values = {k: v for _, k, v in record}
    assert values["pos"] == "1001" and values["bdvid"] == "xyz" and values["ver"] == VERSION
    assert len(values["mid"]) == 32 and values["mid"] == events[0]["mac"]

    assert wait_until(lambda: len(quillrun.processes("Quillmere.exe")) == 1, 20)
    setup.click("start")
    assert setup.wait_exit(15) == 0
    assert wait_until(lambda: len(quillrun.processes("Quillmere.exe")) == 2, 20)
    time.sleep(1)
    assert hosts.nodes() == ["inst", "install", "succeed"], "nothing after the end"


FAILED_TITLE = "Installation did not complete"


def failure_page():
    """The failure page's texts as a screen reader hears them, once it shows."""
    tree = tree_when(quillrun.TITLE, lambda t: any(o["name"] == "Retry" for o in t.objects), 30)
    texts = [o["name"] for o in tree.objects if o["role"] == "static text"]
    assert FAILED_TITLE in texts, tree.dump()
    assert "Start Now" not in [o["name"] for o in tree.objects], "nothing to start after a failure"
    return texts


def reason(texts, phrase):
    return any(phrase in t for t in texts)


def install_until_failure(setup, hosts, shot):
    """Installs from the choice page and waits for the failure page; its texts,
    with a screenshot named `shot` taken."""
    install_ticked(setup)
    assert hosts.wait_for_node("error", 120), hosts.nodes()
    texts = failure_page()
    setup.screenshot(shot)
    return texts


def install_log():
    with open(os.path.join(quillrun.paths()["temp"], "Quillmere-Setup.log"), encoding="utf-8") as f:
        return f.read()


def nothing_registered():
    p = quillrun.paths()
    assert not quillrun.reg_values(quillrun.UNINSTALL_KEY), "no uninstall entry"
    for link in ("desktop_link", "menu_link", "uninst_link"):
        assert not os.path.exists(p[link]), link
    assert not os.path.exists(os.path.join(p["install"], "main.ini"))
    assert not quillrun.processes("Quillmere.exe")


FAILURE_ROADS = [
    ("404", "answered with an error (HTTP 404)"), ("500", "answered with an error (HTTP 500)"),
    ("small", "package is damaged"), ("cut", "cannot be reached"), ("notzip", "package is damaged"),
    ("down", "cannot be reached")]


@pytest.mark.parametrize("mode, phrase", FAILURE_ROADS, ids=[mode for mode, _ in FAILURE_ROADS])
def test_failure_roads(machine, out_dir, mode, phrase):
    if mode == "down":
        hosts, setup = start(machine, out_dir, package=False)
    else:
        hosts, setup = start(machine, out_dir, package_mode=mode)
    texts = install_until_failure(setup, hosts, "end")
    assert reason(texts, phrase), texts
    events = hosts.events()
    assert [e["node"] for e in events] == ["inst", "install", "error"]
    check_event_fields(events)
    assert not os.path.exists(quillrun.paths()["install"]), "a failed fresh install leaves no folder"
    nothing_registered()
    log = install_log()
    assert "download: https://localhost:%d/package/recover/QuillPack.zip" % quillrun.PACKAGE_PORT in log, log
    assert "outcome: failed" in log, log
    if mode == "404":
        # The page opens the log in the user's viewer for text files.
        setup.click("open_log")
        viewers = wait_until(lambda: quillrun.processes("Quillmere-Setup.log"), 20)
        assert viewers, "a viewer opened the log"
        for line in viewers:
            os.kill(int(line.split()[0]), 9)
    setup.click("closebtn")  # the ended installation reports nothing more
    assert setup.wait_exit(15) == 0
    assert hosts.nodes() == ["inst", "install", "error"]


@contextlib.contextmanager
def small_disk(path, size):
    """A file system of `size` mounted on `path` (a fresh install folder)."""
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0777" % size, "tmpfs", path], check=True)
    try:
        yield lambda options: subprocess.run(["mount", "-o", "remount," + options, path], check=True)
    finally:
        subprocess.run(["umount", "-l", path], capture_output=True)


def damaged_package(path):
    """The demo package with the stored bytes of one extra entry spoilt."""
    with zipfile.ZipFile(quillrun.env("QUILL_PACKAGE")) as demo, \
            zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info in demo.infolist():
            z.writestr(info, demo.read(info))
        z.writestr(zipfile.ZipInfo("data/damaged.bin"), b"check value no longer matches " * 40,
                   compress_type=zipfile.ZIP_STORED)
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        offset = z.getinfo("data/damaged.bin").header_offset
    data[offset + 30 + len("data/damaged.bin") + 10] ^= 0xFF
    open(path, "wb").write(data)
    return path


# What breaks the installation, what the page and the log then say, and how
# the cause is removed before Retry.
@pytest.mark.parametrize("cause", ["disk_full", "damaged", "read_only", "host_down", "host_down_at_200"])
def test_failure_page_and_retry(machine, out_dir, cause):
    if cause in ("disk_full", "read_only") and os.geteuid() != 0:
        pytest.skip("mounting a small file system on the install folder needs root")
    install = quillrun.paths()["install"]
    with contextlib.ExitStack() as stack:
        if cause == "host_down_at_200":
            stack.enter_context(display_scale(192))
            cause = "host_down"
        package = os.path.join(out_dir, "package.zip")
        if cause == "disk_full":
            big_package(package, files=600, size=16384)  # about 10 MB on a 4 MB disk
            remount = stack.enter_context(small_disk(install, "4m"))
        elif cause == "read_only":
            big_package(package, files=20)
            remount = stack.enter_context(small_disk(install, "64m"))
            remount("ro")
        elif cause == "damaged":
            damaged_package(package)
        else:
            big_package(package, files=20)
        hosts, setup = start(machine, out_dir, package_file=package,
                             package_mode="404" if cause == "host_down" else "normal")
        texts = install_until_failure(setup, hosts, "failure")
        phrase, logged = {
            "disk_full": ("not enough disk space: Quillmere needs 9.", "space: the package needs 9."),
            "damaged": ("package is damaged", "extract: data/damaged.bin failed: damaged data"),
            "read_only": ("install folder cannot be written", "cannot be made or written: "),
            "host_down": ("(HTTP 404)", "HTTP status 404"),
        }[cause]
        log = install_log()
        failed = [line for line in log.splitlines() if " failed" in line][:5]
        assert reason(texts, phrase), (texts, failed)
        assert logged in log and "outcome: failed" in log, log
        nothing_registered()
        assert hosts.nodes() == ["inst", "install", "error"]

        # The cause removed, Retry runs the whole installation again.
        if cause == "disk_full":
            remount("size=64m")
        elif cause == "read_only":
            remount("rw")
        elif cause == "damaged":
            big_package(package, files=20)
        else:
            hosts.set_package_mode("normal")
        setup.click("retry")
        assert hosts.wait_for_node("succeed", 120), hosts.nodes()
        events = hosts.events()
        assert [e["node"] for e in events] == ["inst", "install", "error", "install", "succeed"]
        check_event_fields(events)
        assert quillrun.reg_values(quillrun.UNINSTALL_KEY)["DisplayName"] == "Quillmere"
        assert os.path.exists(os.path.join(install, "main.ini"))
        assert os.path.exists(quillrun.paths()["desktop_link"])
        assert wait_until(lambda: len(quillrun.processes("Quillmere.exe")) == 1, 20)
        assert "outcome: installed" in install_log()
        tree_when(quillrun.TITLE, lambda t: any(o["name"] == "Start Now" for o in t.objects), 20)
        setup.screenshot("after_retry")
        setup.click("closebtn")
        assert setup.wait_exit(15) == 0
        assert hosts.nodes()[-1] == "succeed", "a close after the end reports nothing"
        # Release the installed program before the folder is unmounted.
        subprocess.run(["wineserver", "-k"], capture_output=True)
        subprocess.run(["wineserver", "-w"], capture_output=True)


def big_package(path, files=8000, size=2048, seed=7, damaged_at=None):
    """A package whose extraction takes a while: the program and the
    uninstaller, then incompressible files (the one at `damaged_at` with a
    stored byte spoilt)."""
    rnd = random.Random(seed)
    with zipfile.ZipFile(quillrun.env("QUILL_PACKAGE")) as demo:
        app, uninstaller = demo.read("Quillmere.exe"), demo.read("uninst.exe")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("Quillmere.exe", app)
        z.writestr("uninst.exe", uninstaller)
        for i in range(files):
            z.writestr("data/part%04d.bin" % i, rnd.randbytes(size))
    if damaged_at is not None:
        name = "data/part%04d.bin" % damaged_at
        with zipfile.ZipFile(path) as z:
            offset = z.getinfo(name).header_offset
        data = bytearray(open(path, "rb").read())
        data[offset + 30 + len(name) + 10] ^= 0xFF
        open(path, "wb").write(data)
    return path


@pytest.mark.parametrize("during", ["download", "extraction"])
def test_close_during_install(machine, out_dir, during):
    if during == "download":
        hosts, setup = start(machine, out_dir, package_mode="stall")
        install_ticked(setup)
        time.sleep(2)
        setup.screenshot("progress")
    else:
        hosts, setup = start(machine, out_dir, package_file=big_package(os.path.join(out_dir, "big.zip")))
        install_ticked(setup)
        data = os.path.join(quillrun.paths()["install"], "data")
        assert wait_until(lambda: os.path.isdir(data) and len(os.listdir(data)) > 10, 60, 0.05)
    setup.click("closebtn")
    assert setup.wait_exit(10) == 0
    nodes = hosts.nodes()
    assert nodes[:3] == ["inst", "install", "iclose"] and set(nodes[3:]) <= {"iclose"}, nodes
    time.sleep(2)
    assert hosts.nodes() == nodes, "nothing after the close"
    assert not quillrun.processes("Quillmere.exe")
    if during == "extraction":
        assert not os.path.exists(quillrun.paths()["install"]), "what the extraction wrote is taken back"


def test_large_package(machine, out_dir):
    """The benchmark's package, about 200 MB in 5,000 files: the download and
    the extraction fit the installer's address space (2 GB for the shipped
    32-bit build), and every file arrives whole."""
    programs = os.path.dirname(quillrun.env("QUILL_PACKAGE"))
    package = os.path.join(out_dir, "large.zip")
    subprocess.run(["/usr/bin/python3", MAKE_PACKAGE, package, os.path.join(programs, "Quillmere.exe"),
                    os.path.join(programs, "uninst.exe")], check=True, capture_output=True)
    hosts, setup = start(machine, out_dir, package_file=package)
    install_ticked(setup)
    assert hosts.wait_for_node("succeed", 240), hosts.nodes()
    assert hosts.nodes() == ["inst", "install", "succeed"]
    install = quillrun.paths()["install"]
    with zipfile.ZipFile(package) as z:
        for entry in z.infolist():
            if entry.is_dir():
                continue
            with open(os.path.join(install, *entry.filename.split("/")), "rb") as f:
                crc = 0
                while chunk := f.read(1 << 20):
                    crc = zlib.crc32(chunk, crc)
            assert crc == entry.CRC, entry.filename
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0
    os.remove(package)  # 200 MB the next run makes again


def test_reinstall_parks_running_program(machine, out_dir):
    hosts, setup = start(machine, out_dir)
    install_ticked(setup)
    assert hosts.wait_for_node("succeed", 120)
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0
    assert wait_until(lambda: quillrun.processes("Quillmere.exe"), 20), "the program runs"
    p = quillrun.paths()
    exe = os.path.join(p["install"], "Quillmere.exe")
    os.utime(exe, (1, 1))  # mark the old copy

    again = Installer(out_dir, folder="setup")
    machine.append(again)
    again.wait_window()
    install_ticked(again)
    assert wait_until(lambda: hosts.nodes().count("succeed") == 2, 120), hosts.nodes()
    # Once the outcome is out, what the earlier installation had goes; the
    # program still running is parked in the temporary folder.
    parked = wait_until(lambda: glob.glob(os.path.join(p["temp"], "*.del")), 60)
    assert parked, "the file in use was moved aside"
    assert os.stat(exe).st_mtime > 1 and os.path.getsize(exe) == os.path.getsize(parked[0])


def test_offline_statistics_host(machine, out_dir):
    hosts, setup = start(machine, out_dir, stats=False)
    base = setup.size[1]
    setup.click("settings")
    assert wait_until(lambda: (setup.measure(), setup.size[1])[1] > base, 5), "the folder row opened"
    setup.screenshot("folder_row")
    install_ticked(setup)
    assert wait_until(lambda: os.path.exists(os.path.join(quillrun.paths()["install"], "main.ini")), 120)
    setup.click("closebtn")
    assert setup.wait_exit(10) == 0


def test_single_instance(machine, out_dir):
    hosts, first = start(machine, out_dir)
    for _ in range(2):  # a second and a third of the same name hand over and end
        again = Installer(out_dir)
        machine.append(again)
        assert again.wait_exit(30) == 0
    windows = quillrun.xdo("search", "--onlyvisible", "--name", "^%s$" % quillrun.TITLE).split()
    assert windows == [first.window]
    other = Installer(out_dir, exe_name="othersetup.exe", folder="other")
    machine.append(other)
    other.wait_window()
    assert first.proc.poll() is None and other.proc.poll() is None


def test_close_during_retry(machine, out_dir):
    hosts, setup = start(machine, out_dir, package_mode="404")
    install_ticked(setup)
    assert hosts.wait_for_node("error", 120), hosts.nodes()
    failure_page()
    hosts.set_package_mode("stall")
    setup.click("retry")
    assert wait_until(lambda: hosts.nodes().count("install") == 2, 20), hosts.nodes()
    time.sleep(1)
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0
    assert hosts.nodes() == ["inst", "install", "error", "install", "iclose"]
    nothing_registered()


# ---- An installation that does not complete leaves the earlier one as it was -------------

def machine_state():
    """What an installation leaves for a user: every file of the install
    folder byte for byte, its uninstall values and its links."""
    p = quillrun.paths()
    files = {}
    for root, dirs, names in os.walk(p["install"]):
        rel = os.path.relpath(root, p["install"])
        for name in dirs:
            files[os.path.join(rel, name) + "/"] = None
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.join(rel, name)] = f.read()
    links = {}
    for link in ("desktop_link", "menu_link", "uninst_link"):
        if os.path.exists(p[link]):
            links[link] = open(p[link], "rb").read()
    return {"files": files, "uninstall": quillrun.reg_text_values(quillrun.UNINSTALL_KEY), "links": links}


def assert_same_state(before, after):
    assert after["uninstall"] == before["uninstall"]
    assert after["links"] == before["links"]
    changed = sorted(n for n in set(before["files"]) | set(after["files"])
                     if before["files"].get(n, 0) != after["files"].get(n, 0))
    assert not changed, "files that differ from the earlier installation: %s" % changed[:10]


def parked_in_temp():
    return set(glob.glob(os.path.join(quillrun.paths()["temp"], "*.del")))


def earlier_installation(machine, out_dir, package):
    """Hosts serving `package`, installed by an unattended run, with a file
    of the user's own added; the state a failed run must leave as it is."""
    hosts = quillrun.Hosts(out_dir, package_file=package)
    machine.append(hosts)
    assert unattended(machine, out_dir, "/S").wait_exit(240) == EXIT_INSTALLED, install_log()
    with open(os.path.join(quillrun.paths()["install"], "notes.txt"), "w") as f:
        f.write("the user's own notes")
    hosts.clear_events()
    return hosts


def nothing_kept_aside(parked_before):
    install = quillrun.paths()["install"]
    left = [n for n in os.listdir(install) if n.startswith("~Quillmere-Setup") or n.endswith(".del")]
    assert not left, left
    assert parked_in_temp() <= parked_before, "nothing of the earlier installation waits in the temporary folder"


def wait_for_extraction(count=10):
    """Waits until the extraction of a reinstall has written `count` data
    files: the earlier data folder stands in the run's keep folder by then,
    and a new one fills."""
    install = quillrun.paths()["install"]

    def written():
        try:
            return glob.glob(os.path.join(install, "~Quillmere-Setup-*")) and \
                len(os.listdir(os.path.join(install, "data"))) > count
        except OSError:
            return False
    return wait_until(written, 120, 0.02)


ROLLBACK_CASES = ["space_check", "disk_fills", "damaged", "close", "killed_window", "killed_unattended", "running"]


@pytest.mark.parametrize("case", ROLLBACK_CASES)
def test_rollback(machine, out_dir, case):
    if case in ("space_check", "disk_fills") and os.geteuid() != 0:
        pytest.skip("mounting a small file system on the install folder needs root")
    p = quillrun.paths()
    package = os.path.join(out_dir, "package.zip")
    with contextlib.ExitStack() as stack:
        if case == "space_check":
            stack.enter_context(small_disk(p["install"], "6m"))
            big_package(package, files=40, seed=1)
        elif case == "disk_fills":
            stack.enter_context(small_disk(p["install"], "96m"))
            big_package(package, files=200, seed=1)
        else:
            big_package(package, files=3000, seed=1)
        hosts = earlier_installation(machine, out_dir, package)
        if case == "running":
            program = os.path.join(p["install"], "Quillmere.exe")
            runner = subprocess.Popen([quillrun.env("WINE"), program], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            assert wait_until(lambda: quillrun.processes("Quillmere.exe"), 20), "the earlier program runs"
        before, parked_before = machine_state(), parked_in_temp()

        # The new package differs in every data file, and has its program first.
        if case == "space_check":
            big_package(package, files=600, size=16384, seed=2)     # about 10 MB on a 6 MB disk
        elif case in ("damaged", "running"):
            big_package(package, files=3000, seed=2, damaged_at=2500)
        else:
            big_package(package, files=8000, seed=2)
        expect_log = []
        if case in ("killed_window", "killed_unattended"):
            run = unattended(machine, out_dir, "/S") if case == "killed_unattended" else None
            if run is None:
                run = Installer(out_dir)
                machine.append(run)
                run.wait_window()
                install_ticked(run)
            assert wait_for_extraction(), "the extraction began"
            run.kill()
            subprocess.run(["wineserver", "-k"], capture_output=True)
            subprocess.run(["wineserver", "-w"], capture_output=True)
            assert os.path.exists(os.path.join(p["install"], "~Quillmere-Setup.journal")), "a journal is left"
            # The next run undoes it before anything else: a window that is
            # only opened and closed, or an unattended run whose download fails.
            if case == "killed_window":
                again = Installer(out_dir, folder="again")
                machine.append(again)
                again.wait_window()
                assert wait_until(lambda: not os.path.exists(
                    os.path.join(p["install"], "~Quillmere-Setup.journal")), 120), "the journal is undone"
                again.click("closebtn")
                assert again.wait_exit(30) == 0
            else:
                hosts.set_package_mode("404")
                assert unattended(machine, out_dir, "/S", folder="again").wait_exit(240) == EXIT_DOWNLOAD_FAILED
            expect_log = ["recovery: an earlier run in", "earlier files and folders put back"]
        else:
            setup = Installer(out_dir)
            machine.append(setup)
            setup.wait_window()
            install_ticked(setup)
            if case == "close":
                assert wait_for_extraction(), "the extraction began"
                setup.click("closebtn")
                assert setup.wait_exit(120) == 0
                assert hosts.nodes() == ["inst", "install", "iclose"], hosts.nodes()
                expect_log = ["outcome: abandoned during the extraction", "earlier files and folders put back"]
            else:
                if case == "disk_fills":
                    # The check passes; then the disk fills up under the extraction.
                    assert wait_for_extraction(), "the extraction began"
                    free = os.statvfs(p["install"])
                    with open(os.path.join(p["install"], "filler"), "wb") as f:
                        try:
                            f.write(b"\0" * (free.f_bavail * free.f_frsize))
                        except OSError:
                            pass
                assert hosts.wait_for_node("error", 240), hosts.nodes()
                texts = failure_page()
                setup.screenshot("failure")
                phrase, logged = {
                    "space_check": ("not enough disk space", "space: the package needs"),
                    "disk_fills": ("not enough disk space", "write error 112"),
                    "damaged": ("package is damaged", "damaged data"),
                    "running": ("package is damaged", "damaged data"),
                }[case]
                assert reason(texts, phrase), texts
                expect_log = [logged]
                if case != "space_check":
                    expect_log += ["rollback: restored Quillmere.exe", "rollback: restored uninst.exe"]
                if case == "disk_fills":
                    os.remove(os.path.join(p["install"], "filler"))
                setup.click("closebtn")
                assert setup.wait_exit(30) == 0
        log = install_log()
        with open(os.path.join(out_dir, "install.log"), "w", encoding="utf-8") as f:
            f.write(log)
        for line in expect_log:
            assert line in log, (line, log[-3000:])
        if case == "space_check":
            assert "rollback: 0 files of this run removed, 0 earlier files and folders put back" in log, log[-3000:]
        assert_same_state(before, machine_state())
        nothing_kept_aside(parked_before)
        if case == "running":
            assert quillrun.processes("Quillmere.exe"), "the earlier program still runs, under its own name"
            runner.kill()
        # Release every file before the folder is unmounted.
        subprocess.run(["wineserver", "-k"], capture_output=True)
        subprocess.run(["wineserver", "-w"], capture_output=True)


# ---- Links planted where the elevated installer writes ------------------------------------

LINK_PLACES = ["log", "package", "partial", "entry_file", "entry_folder", "main_ini", "desktop_link",
               "menu_folder"]


def victim_state(victim):
    """Every file below the victim (or the victim file) byte for byte."""
    if os.path.isfile(victim):
        return open(victim, "rb").read()
    state = {}
    for root, _, names in os.walk(victim):
        for name in names:
            state[os.path.relpath(os.path.join(root, name), victim)] = open(os.path.join(root, name), "rb").read()
    return state


@pytest.mark.parametrize("place", LINK_PLACES)
def test_planted_link(machine, out_dir, place):
    """A Unix symbolic link in the prefix, as an ordinary program of the user
    could plant one, at a place the installer writes, pointing at a victim
    outside: the victim stays byte for byte what it was."""
    p = quillrun.paths()
    folder_victim = place in ("entry_folder", "menu_folder")
    victim = os.path.join(out_dir, "victim")
    if folder_victim:
        os.makedirs(victim)
        with open(os.path.join(victim, "precious.txt"), "w") as f:
            f.write("not the installer's")
    else:
        with open(victim, "w") as f:
            f.write("not the installer's")
    before_victim = victim_state(victim)
    reinstall = place in ("entry_file", "entry_folder", "main_ini")
    package = big_package(os.path.join(out_dir, "package.zip"), files=20)
    if reinstall:
        hosts = earlier_installation(machine, out_dir, package)
    else:
        hosts = quillrun.Hosts(out_dir, package_file=package)
        machine.append(hosts)
    at = {
        "log": os.path.join(p["temp"], "Quillmere-Setup.log"),
        "package": os.path.join(p["temp"], "Quillmere.zip"),
        "partial": os.path.join(p["temp"], "Quillmere.zip.part"),
        "entry_file": os.path.join(p["install"], "uninst.exe"),
        "entry_folder": os.path.join(p["install"], "data"),
        "main_ini": os.path.join(p["install"], "main.ini"),
        "desktop_link": p["desktop_link"],
        "menu_folder": os.path.dirname(p["menu_link"]),
    }[place]
    if os.path.isdir(at) and not os.path.islink(at):
        shutil.rmtree(at)
    elif os.path.lexists(at):
        os.remove(at)
    os.makedirs(os.path.dirname(at), exist_ok=True)
    os.symlink(victim, at)
    before = machine_state() if reinstall else None

    if place == "entry_file":
        # With a window: the failure page names the reason.
        setup = Installer(out_dir)
        machine.append(setup)
        setup.wait_window()
        texts = install_until_failure(setup, hosts, "failure")
        assert reason(texts, "A link stands in the install folder"), texts
        setup.click("closebtn")
        assert setup.wait_exit(30) == 0
    else:
        code = unattended(machine, out_dir, "/S").wait_exit(120)
        assert code == (13 if reinstall else EXIT_INSTALLED), (code, quillrun.install_log_text()[-2000:])
    assert victim_state(victim) == before_victim, "the victim is untouched"
    assert os.path.islink(at), "the link is left where it was"

    if place == "log":
        fresh = [f for f in glob.glob(os.path.join(p["temp"], "Quillmere-Setup-*.log"))]
        assert len(fresh) == 1, fresh
        text = open(fresh[0], encoding="utf-8").read()
        assert text.startswith("The usual place of this log") and "outcome: installed" in text, text[:500]
        return
    log = install_log()
    if reinstall:
        assert "a link stands" in log and "outcome: failed, a link in the install folder" in log, log[-2000:]
        assert_same_state(before, machine_state())
    else:
        assert "outcome: installed" in log, log[-2000:]
    if place in ("desktop_link", "menu_folder"):
        assert "not made: a link stands there" in log, log[-2000:]


def test_linked_install_folder_still_installs(machine, out_dir):
    """The folder the user chose is taken as it is, even when it is a link."""
    real = os.path.join(out_dir, "elsewhere")
    os.makedirs(real)
    linked = os.path.join(quillrun.env("WINEPREFIX"), "drive_c", "Linked")
    if os.path.lexists(linked):
        os.remove(linked)
    os.symlink(real, linked)
    try:
        hosts = quillrun.Hosts(out_dir)
        machine.append(hosts)
        assert unattended(machine, out_dir, "/S", "/D=C:\\Linked").wait_exit(120) == EXIT_INSTALLED
        assert sorted(os.listdir(os.path.join(real, "Quillmere"))) == ["Quillmere.exe", "main.ini", "uninst.exe"]
    finally:
        os.remove(linked)


# ---- Unattended installations (/S) --------------------------------------------------------

EXIT_INSTALLED, EXIT_BAD_SWITCH, EXIT_ANOTHER_RUNNING, EXIT_DOWNLOAD_FAILED = 0, 2, 3, 10


@contextlib.contextmanager
def no_window_shown():
    """Fails when any window is mapped on the screen meanwhile."""
    def visible():
        return set(quillrun.xdo("search", "--onlyvisible", "--name", ".", check=False).split())
    before, seen, done = visible(), set(), threading.Event()

    def watch():
        while not done.is_set():
            seen.update(visible() - before)
            time.sleep(0.05)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        yield
    finally:
        done.set()
        watcher.join()
    assert not seen, "windows were mapped: %s" % seen


def unattended(machine, out_dir, *switches, folder="setup"):
    run = Installer(out_dir, argument=["Setup_1001_XyZ.exe"] + list(switches), folder=folder)
    machine.append(run)
    return run


def test_unattended_installation(machine, out_dir):
    hosts = quillrun.Hosts(out_dir)
    machine.append(hosts)
    with no_window_shown():
        assert unattended(machine, out_dir, "/S").wait_exit(120) == EXIT_INSTALLED
    events = hosts.events()
    assert [e["node"] for e in events] == ["inst", "install", "succeed"]
    check_event_fields(events)  # the same codes as with a window
    p = quillrun.paths()
    assert sorted(os.listdir(p["install"])) == ["Quillmere.exe", "main.ini", "uninst.exe"]
    assert quillrun.reg_values(quillrun.UNINSTALL_KEY)["DisplayName"] == "Quillmere"
    for link in ("desktop_link", "menu_link", "uninst_link"):
        assert os.path.exists(p[link]), link
    values = {k: v for _, k, v in quillrun.read_ini(os.path.join(p["install"], "main.ini"))}
    assert (values["pos"], values["bdvid"]) == ("1001", "xyz")
    time.sleep(2)
    assert not quillrun.processes("Quillmere.exe"), "an unattended installation starts nothing"
    log = install_log()
    assert "not started (unattended)" in log and "exit code 0" in log, log

    # A second one while another runs touches nothing; a window-mode one
    # leaves it alone; both end at once.
    hosts.set_package_mode("slow")
    first = unattended(machine, out_dir, "/S", "/LOG=C:\\users\\Public\\second.log")
    assert wait_until(lambda: hosts.nodes().count("install") == 2, 30), hosts.nodes()
    assert unattended(machine, out_dir, "/S").wait_exit(60) == EXIT_ANOTHER_RUNNING
    windowed = Installer(out_dir)
    machine.append(windowed)
    assert windowed.wait_exit(60) == 0
    assert first.wait_exit(120) == EXIT_INSTALLED
    assert hosts.nodes()[3:] == ["inst", "install", "succeed"], hosts.nodes()


@pytest.mark.parametrize("case", ["404", "folder", "bad_switch"])
def test_unattended_roads(machine, out_dir, case):
    hosts = quillrun.Hosts(out_dir, package_mode="404" if case == "404" else "normal")
    machine.append(hosts)
    p = quillrun.paths()
    if case == "404":
        assert unattended(machine, out_dir, "/S").wait_exit(120) == EXIT_DOWNLOAD_FAILED
        assert hosts.nodes() == ["inst", "install", "error"]
        assert not os.path.exists(os.path.join(p["install"], "Quillmere.exe"))
        nothing_registered()
        assert "exit code 10" in install_log()
    elif case == "folder":
        # A folder of a non-ASCII name with a blank: the program quotes it.
        folder = "C:\\Mes Applis\\\u00dcn\u00efc\u00f8d\u00e9"
        assert unattended(machine, out_dir, "/S", "/D=" + folder).wait_exit(120) == EXIT_INSTALLED
        target = os.path.join(quillrun.env("WINEPREFIX"), "drive_c", "Mes Applis", "\u00dcn\u00efc\u00f8d\u00e9",
                              "Quillmere")
        try:
            assert sorted(os.listdir(target)) == ["Quillmere.exe", "main.ini", "uninst.exe"]
            entry = quillrun.reg_text_values(quillrun.UNINSTALL_KEY)
            assert entry["DisplayIcon"] == folder + "\\Quillmere\\Quillmere.exe", entry
            assert entry["UninstallString"] == '"%s\\Quillmere\\uninst.exe"' % folder, entry
            assert not os.path.exists(p["install"])
        finally:
            subprocess.run(["rm", "-rf", os.path.join(quillrun.env("WINEPREFIX"), "drive_c", "Mes Applis")])
    else:
        for switches in (["/S", "/?"], ["/S", "/Q"], ["/S", "/D=relative"]):
            assert unattended(machine, out_dir, *switches).wait_exit(60) == EXIT_BAD_SWITCH, switches
        assert hosts.nodes() == [], "a bad switch touches nothing"


@contextlib.contextmanager
def display_scale(dpi):
    """The display scale of the installers started meanwhile."""
    quillrun.run_wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                       "/d", str(dpi), "/f"])
    try:
        yield
    finally:
        quillrun.run_wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                           "REG_DWORD", "/d", "96", "/f"])


@pytest.mark.parametrize("dpi", [96, 120, 144, 168, 192])
def test_screens_at_every_scale(machine, out_dir, dpi):
    with display_scale(dpi):
        hosts, setup = start(machine, out_dir, package_mode="slow")
        assert abs(setup.scale - dpi / 96) < 0.02, setup.size
        setup.screenshot("choice")
        setup.click("settings")
        time.sleep(0.6)
        setup.screenshot("folder_row")
        setup.click("settings")
        time.sleep(0.6)
        setup.click("install")  # unticked: the license dialog
        dialog = setup.dialog()
        assert dialog, "the license dialog opened"
        setup.screenshot("license", dialog)
        setup.click_dialog(dialog, "agree")
        time.sleep(2.5)  # the download takes about four seconds: the carousel turns
        setup.screenshot("progress")
        assert hosts.wait_for_node("succeed", 120)
        time.sleep(1)
        setup.screenshot("end")
