"""The installer installs only the maker's own programs, and starts what it
starts with the user's rights.

Each refused package comes after an earlier, complete installation: the
refusal ends "error" with its reason on the page and in the log, the earlier
installation stays as it was, and nothing is registered, linked or started.
A signed package installs, and what the installer starts (the program at
the end, "Start Now", the policy page's browser) is started by the desktop's
shell, not by the installer.
"""

import os
import shutil
import subprocess
import time
import zipfile

import pytest

import quillrun
from quillrun import Installer, wait_until
from test_install import check_event_fields, install_log, install_ticked, install_until_failure

PUBLISHER = "Brindlewick PTE.LTD."
REFUSED = "The package is not signed by Brindlewick PTE.LTD."
EXIT_NOT_SIGNED = 14
DESKTOP_SHELL = "explorer.exe"


def demo_files():
    """The demo package's signed program and uninstaller."""
    with zipfile.ZipFile(quillrun.env("QUILL_PACKAGE")) as demo:
        return demo.read("Quillmere.exe"), demo.read("uninst.exe")


def run(*args, cwd=None):
    subprocess.run(list(args), check=True, capture_output=True, cwd=cwd)


def unsigned(data, work):
    signed, bare = os.path.join(work, "signed.exe"), os.path.join(work, "bare.exe")
    open(signed, "wb").write(data)
    run("osslsigncode", "remove-signature", "-in", signed, "-out", bare)
    return open(bare, "rb").read()


def signed_by_another_key(data, work):
    """Signed with a key of our own making whose certificate carries the
    maker's name: a valid signature, but not the maker's."""
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-sha256",
        "-keyout", "other.key", "-out", "other.pem", "-subj", "/O=%s/CN=%s" % (PUBLISHER, PUBLISHER),
        "-addext", "extendedKeyUsage=codeSigning", cwd=work)
    bare = unsigned(data, work)
    open(os.path.join(work, "in.exe"), "wb").write(bare)
    run("osslsigncode", "sign", "-certs", "other.pem", "-key", "other.key", "-h", "sha256", "-n", "Quillmere",
        "-in", "in.exe", "-out", "other.exe", cwd=work)
    return open(os.path.join(work, "other.exe"), "rb").read()


def one_byte_changed(data):
    changed = bytearray(data)
    changed[2048] ^= 1  # in the first section, which the signature covers
    return bytes(changed)


def write_package(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, data)
    return path


def refused_package(case, path, work):
    """The package of a case, and the file and verdict the log must name."""
    app, uninst = demo_files()
    if case == "unsigned":
        entries, bad, verdict = [("Quillmere.exe", unsigned(app, work)), ("uninst.exe", uninst)], "Quillmere.exe", \
            "no signature"
    elif case == "other_key":
        entries, bad, verdict = [("Quillmere.exe", signed_by_another_key(app, work)), ("uninst.exe", uninst)], \
            "Quillmere.exe", 'signed by another key "%s", key sha256 ' % PUBLISHER
    elif case == "changed_byte":
        entries, bad, verdict = [("Quillmere.exe", one_byte_changed(app)), ("uninst.exe", uninst)], \
            "Quillmere.exe", "bad digest"
    elif case == "unsigned_uninstaller":
        entries, bad, verdict = [("Quillmere.exe", app), ("uninst.exe", unsigned(uninst, work))], "uninst.exe", \
            "no signature"
    else:  # program_folder
        entries, bad, verdict = [("Quillmere.exe/", b""), ("Quillmere.exe/inside.txt", b"not a program"),
                                 ("uninst.exe", uninst)], "Quillmere.exe", "not a file"
    return write_package(path, entries), bad, verdict


def installation_state():
    """What an installation left on the machine, to compare before and after."""
    p = quillrun.paths()
    files = {}
    for root, _, names in os.walk(p["install"]):
        for name in names:
            full = os.path.join(root, name)
            files[os.path.relpath(full, p["install"])] = open(full, "rb").read()
    links = {k: open(p[k], "rb").read() if os.path.exists(p[k]) else None
             for k in ("desktop_link", "menu_link", "uninst_link")}
    return files, links, quillrun.reg_values(quillrun.UNINSTALL_KEY)


def earlier_installation(machine, out_dir, hosts, served):
    """An unattended installation of the signed demo package (it starts nothing)."""
    shutil.copyfile(quillrun.env("QUILL_PACKAGE"), served)
    first = Installer(out_dir, argument=["Setup_1001_XyZ.exe", "/S"], folder="earlier")
    machine.append(first)
    assert first.wait_exit(120) == 0, install_log()
    state = installation_state()
    assert sorted(state[0]) == ["Quillmere.exe", "main.ini", "uninst.exe"]
    assert all(state[1].values()) and state[2]["Publisher"] == PUBLISHER
    return state


def parents(name):
    """The image names of the parents of the running processes of that name."""
    out = subprocess.run([quillrun.env("WINE"), quillrun.env("QUILL_PARENT_PROBE"), name],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60).stdout
    return [line.split(" ", 1)[1] for line in out.splitlines() if " " in line]


@pytest.mark.parametrize("case", ["unsigned", "other_key", "changed_byte", "unsigned_uninstaller",
                                  "program_folder"])
def test_refused_package(machine, out_dir, case):
    served = os.path.join(out_dir, "served.zip")
    hosts = quillrun.Hosts(out_dir, package_file=served)
    machine.append(hosts)
    before = earlier_installation(machine, out_dir, hosts, served)

    work = os.path.join(out_dir, "work")
    os.makedirs(work)
    _, bad, verdict = refused_package(case, served, work)
    hosts.clear_events()
    setup = Installer(out_dir)
    machine.append(setup)
    setup.wait_window()
    texts = install_until_failure(setup, hosts, "refused")
    assert REFUSED in texts, texts  # the whole sentence
    events = hosts.events()
    assert [e["node"] for e in events] == ["inst", "install", "error"]
    check_event_fields(events)

    log = install_log()
    lines = [line for line in log.splitlines() if "publisher: " in line]
    assert any(line.split("publisher: ", 1)[1].split(": ", 1)[0].endswith("\\" + bad) and verdict in line
               for line in lines), lines
    assert "outcome: failed, not signed by the publisher" in log, log
    assert "step: uninstall entry" not in log and "step: start" not in log, log
    if case == "other_key":
        own = [line for line in lines if line.endswith("uninst.exe: signed by the publisher")]
        assert own, lines

    # Nothing registered, linked or started; the earlier installation as it was.
    assert not quillrun.processes("Quillmere.exe"), "nothing is started"
    assert installation_state() == before, "the earlier installation is intact"
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0
    assert hosts.nodes() == ["inst", "install", "error"]


def https_handler():
    out = quillrun.run_wine(["reg", "query", r"HKCR\https\shell\open\command", "/ve"])
    for line in out.stdout.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def set_https_handler(command):
    quillrun.run_wine(["reg", "add", r"HKCR\https\shell\open\command", "/ve", "/d", command, "/f"])


def test_signed_package_starts_as_the_user(machine, out_dir):
    hosts, setup = quillrun.start(machine, out_dir)
    # The policy link's browser: a stand-in that writes who started it.
    kept = https_handler()
    record = os.path.join(out_dir, "browser-parent.txt")
    set_https_handler('"%s" /record "%s" "%%1"' % (quillrun.windows_path(quillrun.env("QUILL_PARENT_PROBE")),
                                                   quillrun.windows_path(record)))
    try:
        setup.click("license_link")
        assert wait_until(lambda: os.path.exists(record) and open(record).read().strip(), 30), "the browser ran"
    finally:
        if kept:
            set_https_handler(kept)
    assert open(record).read().strip().lower() == DESKTOP_SHELL

    install_ticked(setup)
    assert hosts.wait_for_node("succeed", 120), hosts.nodes()
    assert wait_until(lambda: parents("Quillmere.exe"), 30), "the program runs"
    assert [p.lower() for p in parents("Quillmere.exe")] == [DESKTOP_SHELL]
    log = install_log()
    assert "Quillmere.exe: signed by the publisher" in log and "uninst.exe: signed by the publisher" in log, log
    assert "Quillmere.exe: by the desktop shell" in log, log
    setup.screenshot("end")

    setup.click("start")
    assert setup.wait_exit(15) == 0
    assert wait_until(lambda: len(parents("Quillmere.exe")) == 2, 30)
    assert [p.lower() for p in parents("Quillmere.exe")] == [DESKTOP_SHELL] * 2, "also the end page's start"
    time.sleep(1)
    assert hosts.nodes() == ["inst", "install", "succeed"]


def test_unattended_refused_package(machine, out_dir):
    served = os.path.join(out_dir, "served.zip")
    app, uninst = demo_files()
    work = os.path.join(out_dir, "work")
    os.makedirs(work)
    write_package(served, [("Quillmere.exe", unsigned(app, work)), ("uninst.exe", uninst)])
    hosts = quillrun.Hosts(out_dir, package_file=served)
    machine.append(hosts)
    refused = Installer(out_dir, argument=["Setup_1001_XyZ.exe", "/S"])
    machine.append(refused)
    assert refused.wait_exit(120) == EXIT_NOT_SIGNED
    assert hosts.nodes() == ["inst", "install", "error"]
    assert not quillrun.reg_values(quillrun.UNINSTALL_KEY), "no uninstall entry"
    log = install_log()
    assert "Quillmere.exe: no signature" in log and "exit code 14" in log, log
