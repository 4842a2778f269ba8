"""The installer on networks less kind than a plain loopback host: a proxy
named in the user's Internet settings, connections that drop, a host that
goes quiet, and a temporary folder without room for the package.

The proxy is Debian's tinyproxy, started here on loopback with a
configuration and log of its own; the settings are written where and as the
system's Internet Options dialog writes them.
"""

import contextlib
import os
import re
import socket
import struct
import subprocess
import time
import zipfile

import pytest

import quillrun
from quillrun import start
from test_install import (big_package, check_event_fields, failure_page, install_log, install_ticked,
                          nothing_registered, reason, small_disk, unattended)

EXIT_INSTALLED, EXIT_DOWNLOAD_FAILED, EXIT_DISK_FULL = 0, 10, 12
CONNECTIONS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
PROXY_LOGIN = "the proxy asked for a login (HTTP 407)"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TinyProxy:
    """tinyproxy on a free loopback port, allowed to CONNECT to the test hosts only."""

    def __init__(self, out_dir, login=False):
        self.port = free_port()
        self.log = os.path.join(out_dir, "tinyproxy.log")
        conf = os.path.join(out_dir, "tinyproxy.conf")
        lines = ["Port %d" % self.port, "Listen 127.0.0.1", "Allow 127.0.0.1", "Timeout 60", "MaxClients 20",
                 'LogFile "%s"' % self.log, "LogLevel Info",
                 "ConnectPort %d" % quillrun.PACKAGE_PORT, "ConnectPort %d" % quillrun.STATS_PORT]
        if login:
            lines.append("BasicAuth quill s3cret")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        open(self.log, "w").close()
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not quillrun.wait_until(lambda: "Accepting connections" in self.text(), 10, 0.05):
            self.stop()
            raise RuntimeError("tinyproxy did not start: " + self.text())

    def text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def connects(self):
        """The CONNECT request lines the proxy received, e.g. 'CONNECT localhost:47443 HTTP/1.1'."""
        return [line.split("): ", 1)[1] for line in self.text().splitlines()
                if "Request (file descriptor" in line and "): CONNECT " in line]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def connection_settings(proxy, bypass="", script=""):
    """DefaultConnectionSettings as the system writes it: version, counter,
    flags (1 direct, 2 fixed proxy, 4 configuration script), then the proxy,
    the bypass list and the script address, each a 32-bit length and its bytes,
    then the fields of the last automatic detection (zero here)."""
    flags = 1 | (2 if proxy else 0) | (4 if script else 0)
    data = struct.pack("<III", 0x46, 7, flags)
    for text in (proxy, bypass, script):
        raw = text.encode("ascii")
        data += struct.pack("<I", len(raw)) + raw
    return data + bytes(32)


@contextlib.contextmanager
def user_proxy(proxy, bypass=""):
    """The user's Internet settings name `proxy`, for the time of the block."""
    value = connection_settings(proxy, bypass).hex()
    out = quillrun.run_wine(["reg", "add", CONNECTIONS_KEY, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                             "/d", value, "/f"])
    assert out.returncode == 0, out.stderr
    try:
        yield
    finally:
        quillrun.run_wine(["reg", "delete", CONNECTIONS_KEY, "/v", "DefaultConnectionSettings", "/f"])


@contextlib.contextmanager
def system_proxy(proxy):
    """WinHTTP's own proxy setting names `proxy` (as "netsh winhttp set proxy"
    writes it: 0x18, a counter, flags with 2 for a proxy, then the proxy and
    the bypass list, each a 32-bit length and its bytes)."""
    raw = proxy.encode("ascii")
    value = (struct.pack("<III", 0x18, 0, 3) + struct.pack("<I", len(raw)) + raw + struct.pack("<I", 0)).hex()
    key = CONNECTIONS_KEY.replace("HKCU", "HKLM")
    out = quillrun.run_wine(["reg", "add", key, "/v", "WinHttpSettings", "/t", "REG_BINARY", "/d", value, "/f"])
    assert out.returncode == 0, out.stderr
    try:
        yield
    finally:
        quillrun.run_wine(["reg", "delete", key, "/v", "WinHttpSettings", "/f"])


def installed_completely(package):
    """Every file of the package is in the install folder, byte for byte."""
    install = quillrun.paths()["install"]
    with zipfile.ZipFile(package) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            path = os.path.join(install, *info.filename.split("/"))
            with open(path, "rb") as f:
                assert f.read() == z.read(info), info.filename


# ---- The user's proxy ---------------------------------------------------------------------

@pytest.mark.parametrize("road", ["through_proxy", "bypass_list", "system_setting"])
def test_user_proxy(machine, out_dir, road):
    proxy = TinyProxy(out_dir)
    machine.append(proxy)
    address = "127.0.0.1:%d" % proxy.port
    # "<local>" covers "localhost", a name without a dot. Without a proxy in
    # the user's settings, WinHTTP's own setting applies.
    settings = system_proxy(address) if road == "system_setting" else \
        user_proxy(address, "<local>" if road == "bypass_list" else "*.example.test")
    with settings:
        hosts, setup = start(machine, out_dir)
        install_ticked(setup)
        assert hosts.wait_for_node("succeed", 120), (hosts.nodes(), install_log())
        time.sleep(1)
    events = hosts.events()
    assert [e["node"] for e in events] == ["inst", "install", "succeed"]
    check_event_fields(events)
    assert os.path.exists(os.path.join(quillrun.paths()["install"], "Quillmere.exe"))
    connects = proxy.connects()
    print("\n".join(line for line in proxy.text().splitlines() if "CONNECT" in line or "Established" in line))
    if road != "bypass_list":
        assert "CONNECT localhost:%d HTTP/1.1" % quillrun.PACKAGE_PORT in connects, proxy.text()
        assert "CONNECT localhost:%d HTTP/1.1" % quillrun.STATS_PORT in connects, proxy.text()
    else:
        assert connects == [], connects
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0


def test_proxy_that_asks_for_a_login(machine, out_dir):
    proxy = TinyProxy(out_dir, login=True)
    machine.append(proxy)
    with user_proxy("127.0.0.1:%d" % proxy.port):
        hosts, setup = start(machine, out_dir)
        install_ticked(setup)
        texts = failure_page()
        setup.screenshot("failure")
        assert reason(texts, PROXY_LOGIN), texts
        log = install_log()
        assert "download: the proxy asked for a login (HTTP 407)" in log and "outcome: failed" in log, log
        assert any(line.startswith("CONNECT localhost:%d" % quillrun.PACKAGE_PORT) for line in proxy.connects())
        nothing_registered()
        setup.click("closebtn")
        assert setup.wait_exit(15) == 0


# ---- Connections that drop -----------------------------------------------------------------

def test_connection_that_drops_every_256k(machine, out_dir):
    package = big_package(os.path.join(out_dir, "package.zip"), files=1500, size=2048)
    assert os.path.getsize(package) > 3 << 20
    hosts, setup = start(machine, out_dir, package_mode="cut256k", package_file=package)
    install_ticked(setup)
    assert hosts.wait_for_node("succeed", 240), (hosts.nodes(), install_log())
    installed_completely(package)
    ranges = hosts.package_ranges()
    # Each answer brought 256 KiB; every later request resumed where the last one broke off.
    assert ranges[0] == "-" and len(ranges) == -(-os.path.getsize(package) // (256 * 1024)), ranges
    assert ranges[1:] == ["bytes=%d-" % (i * 256 * 1024) for i in range(1, len(ranges))], ranges
    assert "outcome: installed" in install_log()
    setup.click("closebtn")
    assert setup.wait_exit(15) == 0


def test_host_that_goes_quiet_after_a_cut(machine, out_dir):
    package = big_package(os.path.join(out_dir, "package.zip"), files=1500, size=2048)
    hosts = quillrun.Hosts(out_dir, package_mode="cutquiet", package_file=package)
    machine.append(hosts)
    began = time.time()
    run = unattended(machine, out_dir, "/S")
    # No byte for twice the 30 s silence limit gives the download up; the
    # limit of the unattended run (5 minutes) is not what ends it.
    assert run.wait_exit(200) == EXIT_DOWNLOAD_FAILED
    assert time.time() - began < quillrun.patience(150)
    assert hosts.nodes() == ["inst", "install", "error"]
    log = install_log()
    # The last attempt timed out waiting for an answer (WinHTTP's time-out,
    # or the socket's under Wine); the first brought 256 KiB.
    assert re.search(r"download: ended with HTTP status 200, error (12002|10060)\b.*, 262144 bytes received", log), log
    assert "exit code 10" in log, log
    assert len(hosts.package_ranges()) >= 2, "the download tried again after the cut"
    nothing_registered()


# ---- No room in the temporary folder -------------------------------------------------------

@pytest.mark.parametrize("front", ["unattended", "window"])
def test_temporary_folder_without_room(machine, out_dir, front):
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system on the temporary folder needs root")
    package = big_package(os.path.join(out_dir, "package.zip"), files=1500, size=2048)
    temp = quillrun.paths()["temp"]
    win_temp = "C:\\users\\%s\\Temp\\" % quillrun.getpass.getuser()
    with small_disk(temp, "1m"):
        if front == "unattended":
            hosts = quillrun.Hosts(out_dir, package_file=package)
            machine.append(hosts)
            assert unattended(machine, out_dir, "/S").wait_exit(120) == EXIT_DISK_FULL, install_log()
            assert hosts.nodes() == ["inst", "install", "error"]
        else:
            hosts, setup = start(machine, out_dir, package_file=package)
            install_ticked(setup)
            texts = failure_page()
            setup.screenshot("failure")
            assert reason(texts, "not enough disk space to download the package: it needs 3.") \
                and reason(texts, "in " + win_temp), (texts, install_log())
            setup.click("closebtn")
            assert setup.wait_exit(15) == 0
        log = install_log()
        assert "download: not enough disk space in %s: the package needs 3." % win_temp in log, log
        assert "outcome: failed, disk full" in log, log
        if front == "unattended":
            assert "exit code 12" in log, log
        assert not os.listdir(temp) or not [n for n in os.listdir(temp) if n.endswith(".part")], os.listdir(temp)
        subprocess.run(["wineserver", "-k"], capture_output=True)
        subprocess.run(["wineserver", "-w"], capture_output=True)
    nothing_registered()
