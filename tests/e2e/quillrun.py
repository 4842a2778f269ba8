"""Whole installations of quillsetup.exe under Wine, on a real (virtual) screen.

Shared by the end-to-end tests and the demo command. The environment names
the parts: WINEPREFIX, WINE (the loader), DISPLAY, QUILL_DIST (folder of the
built installer, its DLLs and kxresources), QUILL_PACKAGE (the package zip),
QUILL_CERTS (server.pem / server.key of the test authority), QUILL_SIGNING_KEY,
QUILL_OUT (where screenshots and logs go), and optionally QUILL_TIME_SCALE.

Clicks are placed from the skin's layout at 100 % and multiplied by the
window's scale, so the same script drives every display scale.
"""

import getpass
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _port(setting, default):
    """The port of a host setting of the build ("localhost:47443")."""
    value = os.environ.get(setting, "")
    return int(value.rsplit(":", 1)[1]) if ":" in value else default


# The ports the installer under test was built for: two build trees with
# hosts of their own can run their tests side by side.
PACKAGE_PORT, STATS_PORT = _port("QUILL_PACKAGE_HOST", 47443), _port("QUILL_STATS_HOST", 47444)
TITLE = "Quillmere - Install"
WINDOW_SIZE = (668, 464)          # at 100 %, folder row hidden
DIALOG_SIZE = (508, 358)

# Centres of the controls at 100 % (window coordinates, margin included).
MAIN = {
    "install": (334, 313),
    "agreement": (47, 389),
    "license_link": (281, 389),
    "settings": (560, 389),
    "minbtn": (599, 37),
    "closebtn": (631, 37),
    "start": (334, 331),
    "retry": (334, 331),   # in place of "start" on the failure page
    "open_log": (334, 377),
}
DIALOG = {"close": (471, 37), "agree": (385, 329)}

EVENT_NODES = ("inst", "install", "iclose", "error", "succeed")

# Under emulation (the 32-bit programs of the pe32 label) everything the
# tests wait for comes later: every wait here stretches by this factor.
TIME_SCALE = float(os.environ.get("QUILL_TIME_SCALE") or 1)


def patience(seconds):
    """How long to wait for something that takes `seconds` on a plain run."""
    return seconds * TIME_SCALE


def env(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError("%s is not set" % name)
    return value


def wine_user_dir():
    return os.path.join(env("WINEPREFIX"), "drive_c", "users", getpass.getuser())


_temp_dirs = {}


def temp_dir():
    """The prefix's temporary folder, as its programs see it (asked once)."""
    prefix = env("WINEPREFIX")
    if prefix not in _temp_dirs:
        value = run_wine(["cmd", "/c", "echo %TEMP%"]).stdout.strip()
        if not (len(value) > 3 and value[1:3] == ":\\"):
            value = "C:\\users\\%s\\Temp" % getpass.getuser()
        parts = [p for p in value[3:].split("\\") if p]
        _temp_dirs[prefix] = os.path.join(prefix, "drive_c", *parts)
    return _temp_dirs[prefix]


def paths():
    user = wine_user_dir()
    roaming = os.path.join(user, "AppData", "Roaming")
    return {
        "install": os.path.join(roaming, "Quillmere"),
        "temp": temp_dir(),
        "desktop_link": os.path.join(user, "Desktop", "Quillmere.lnk"),
        "menu_link": os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs",
                                  "Quillmere", "Quillmere.lnk"),
        "uninst_link": os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs",
                                    "Quillmere", "Uninst.lnk"),
    }


def windows_path(unix_path):
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def run_wine(args, **kw):
    return subprocess.run([env("WINE")] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", **kw)


def xdo(*args, check=True):
    out = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True)
    if check and out.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, args)), out.stderr.strip()))
    return out.stdout.strip()


class Hosts:
    """The package, policy and statistics hosts (tests/e2e/quill_hosts.py)."""

    def __init__(self, out_dir, package_mode="normal", stats=True, package=True, package_file=None):
        self.events_file = os.path.join(out_dir, "events.jsonl")
        open(self.events_file, "w").close()
        self.mode_file = os.path.join(out_dir, "package-mode")
        self.requests_file = os.path.join(out_dir, "package-requests.txt")
        open(self.requests_file, "w").close()
        with open(self.mode_file, "w") as f:
            f.write(package_mode)
        self.proc = None
        if not stats and not package:
            return
        certs = env("QUILL_CERTS")
        cmd = ["/usr/bin/python3", os.path.join(HERE, "quill_hosts.py"),
               "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"),
               "--package", package_file or env("QUILL_PACKAGE"), "--package-mode", package_mode,
               "--mode-file", self.mode_file, "--requests", self.requests_file,
               "--events", self.events_file,
               "--package-port", str(PACKAGE_PORT if package else 0),
               "--stats-port", str(STATS_PORT if stats else 0)]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.proc.kill()
            raise RuntimeError("test hosts did not start: " + line + self.proc.stdout.read())

    def set_package_mode(self, mode):
        """Answers the package requests from now on as `mode` does."""
        with open(self.mode_file, "w") as f:
            f.write(mode)

    def package_ranges(self):
        """The Range header of each package request so far ("-" for none)."""
        with open(self.requests_file, encoding="utf-8") as f:
            return f.read().split()

    def clear_events(self):
        open(self.events_file, "w").close()

    def events(self):
        with open(self.events_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def nodes(self):
        return [e.get("node") for e in self.events()]

    def wait_for_node(self, node, timeout=30):
        end = time.time() + patience(timeout)
        while time.time() < end:
            if node in self.nodes():
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None


class EndedEarly(RuntimeError):
    """The installer ended before its window appeared."""


# The installer's log line when the system would not create its window.
WINDOW_REFUSED = "window: could not be created"


def tail(path, lines=20):
    """The last lines of a text file, or why it cannot be read."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:]) or "(none)"
    except OSError as error:
        return "(none: %s)" % error


def install_log_text():
    """The installer's log of its last run, or why it cannot be read."""
    try:
        with open(os.path.join(paths()["temp"], "Quillmere-Setup.log"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError as error:
        return "(no log: %s)" % error


class Installer:
    """One quillsetup.exe process and its window."""

    def __init__(self, out_dir, argument="Setup_1001_XyZ.exe", exe_name="quillsetup.exe", folder="setup"):
        """`argument`: the command line after the program, one word or a list."""
        self.out_dir = out_dir
        # A copy beside its DLLs and resources, as a user would have downloaded it.
        self.dir = os.path.join(wine_user_dir(), "Downloads", folder)
        if not os.path.isdir(self.dir):
            shutil.copytree(env("QUILL_DIST"), self.dir)
            if exe_name != "quillsetup.exe":
                os.rename(os.path.join(self.dir, "quillsetup.exe"), os.path.join(self.dir, exe_name))
        self.exe = os.path.join(self.dir, exe_name)
        words = argument if isinstance(argument, list) else [argument] if argument else []
        self.args = [env("WINE"), self.exe] + words
        # Wine's own error lines, kept for a run that ends unexpectedly.
        self.wine_log = os.path.join(out_dir, "wine-%s.txt" % folder)
        self.window = None
        self.scale = 1.0
        self.origin = (0, 0)
        self.launch()

    def launch(self):
        with open(self.wine_log, "a") as log:
            self.proc = subprocess.Popen(self.args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=log,
                                         env=dict(os.environ, WINEDEBUG="-all,err+all"))

    def wait_window(self, timeout=60):
        end = time.time() + patience(timeout)
        while time.time() < end:
            found = xdo("search", "--onlyvisible", "--name", "^%s$" % TITLE, check=False).split()
            if found:
                self.window = found[0]
                time.sleep(patience(0.8))  # first frame and fade-in
                self.measure()
                return self.window
            if self.proc.poll() is not None:
                raise EndedEarly("installer ended with %s before its window appeared; its log:\n%s"
                                 "\nWine's errors:\n%s" % (self.proc.returncode, install_log_text(),
                                                            tail(self.wine_log)))
            time.sleep(0.1)
        raise RuntimeError("the installer window did not appear")

    def measure(self):
        geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", self.window).split())
        self.origin = (int(geo["X"]), int(geo["Y"]))
        self.size = (int(geo["WIDTH"]), int(geo["HEIGHT"]))
        self.scale = self.size[0] / WINDOW_SIZE[0]

    def click(self, name, window=None, table=MAIN):
        x, y = table[name]
        target = window or self.window
        xdo("mousemove", "--window", target, round(x * self.scale), round(y * self.scale))
        time.sleep(0.15)
        xdo("click", "1")
        time.sleep(0.3)

    def dialog(self, timeout=10):
        end = time.time() + patience(timeout)
        while time.time() < end:
            for w in xdo("search", "--onlyvisible", "--name", ".", check=False).split():
                if w == self.window:
                    continue
                # A window listed a moment ago may be gone now (a dialog closing).
                geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", w, check=False).split())
                if "WIDTH" in geo and abs(int(geo["WIDTH"]) - round(DIALOG_SIZE[0] * self.scale)) <= 2:
                    time.sleep(0.5)
                    return w
            time.sleep(0.1)
        return None

    def click_dialog(self, dialog, name):
        self.click(name, window=dialog, table=DIALOG)

    def screenshot(self, name, window=None):
        target = window or self.window
        path = os.path.join(self.out_dir, name + ".png")
        geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", target).split())
        crop = "%sx%s+%s+%s" % (geo["WIDTH"], geo["HEIGHT"], geo["X"], geo["Y"])
        subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", "-crop", crop,
                        "+repage", path], check=True, capture_output=True)
        return path

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(patience(timeout))
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


def start(machine, out_dir, **hosts_args):
    """Hosts and one installer whose window is up; both put on `machine` to end."""
    hosts = Hosts(out_dir, **hosts_args)
    machine.append(hosts)
    setup = Installer(out_dir)
    machine.append(setup)
    try:
        setup.wait_window()
    except EndedEarly as error:
        # Now and then Wine refuses the first window of a fresh session: the
        # installer logs the system's error and ends. That run tells nothing
        # about the installation, so it is started once more, on clean hosts.
        if WINDOW_REFUSED not in str(error):
            raise
        print("the system refused the installer's window; starting it once more:\n%s" % error)
        time.sleep(0.5)  # the first run's last events are written
        hosts.clear_events()
        setup.launch()
        setup.wait_window()
    return hosts, setup


def wait_until(predicate, timeout=60, step=0.2):
    end = time.time() + patience(timeout)
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Tree:
    """A window's accessible tree, read from another process the way a screen
    reader reads it (access_tree.exe, named by QUILL_ACCESS_TREE)."""

    def __init__(self, title):
        out = subprocess.run([env("WINE"), env("QUILL_ACCESS_TREE"), title, "5000"],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=patience(60))
        assert out.returncode == 0, "no accessible tree for %r (%d)" % (title, out.returncode)
        lines = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
        self.window, self.focus = lines[0], lines[-1]["focus"]
        self.client, self.objects = lines[1], lines[2:-1]

    def heard(self):
        return [(o["role"], o["name"]) for o in self.objects if o["role"] != "grouping"]

    def find(self, name):
        matches = [o for o in self.objects if o["name"] == name]
        assert len(matches) == 1, (name, self.heard())
        return matches[0]

    def states(self, name):
        return set(self.find(name)["states"])

    def dump(self):
        return "\n".join(json.dumps(o) for o in [self.window, self.client] + self.objects)


def tree_when(title, predicate, timeout=10):
    """The tree once `predicate(tree)` holds (the last one read otherwise)."""
    end = time.time() + patience(timeout)
    while True:
        tree = Tree(title)
        if predicate(tree) or time.time() > end:
            return tree
        time.sleep(0.2)


def reg_values(key):
    """The values of a registry key as {name: data}, through Wine's reg tool."""
    out = run_wine(["reg", "query", key])
    values = {}
    for line in out.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def reg_text_values(key):
    """The string values of a key exactly as stored (the reg tool's console
    output loses what the console code page lacks; its export keeps all)."""
    path = os.path.join(env("WINEPREFIX"), "drive_c", "reg-export.reg")
    run_wine(["reg", "export", key, "C:\\reg-export.reg", "/y"])
    values = {}
    try:
        text = open(path, "rb").read().decode("utf-16")
    except OSError:
        return values
    finally:
        if os.path.exists(path):
            os.remove(path)
    for line in text.splitlines():
        if line.startswith('"') and '"="' in line:
            name, data = line[1:-1].split('"="', 1)
            values[name] = re.sub(r"\\(.)", r"\1", data)
    return values


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmere"


def link_target(path):
    """The local target path recorded in a shell link (its LinkInfo block)."""
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 1:  # an item id list comes first
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if not flags & 2:
        return None
    info = pos
    header = struct.unpack_from("<I", data, info + 4)[0]
    if header >= 0x24:
        offset = struct.unpack_from("<I", data, info + 28)[0]
        end = data.index(b"\0\0", info + offset)
        return data[info + offset:end + (end - info - offset) % 2].decode("utf-16-le").rstrip("\0")
    offset = struct.unpack_from("<I", data, info + 16)[0]
    end = data.index(b"\0", info + offset)
    return data[info + offset:end].decode("mbcs" if os.name == "nt" else "latin-1")


def read_ini(path):
    """main.ini as [(section, key, value)] in file order (it is UTF-16 or ANSI)."""
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("latin-1")
    entries, section = [], None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line:
            k, v = line.split("=", 1)
            entries.append((section, k, v))
    return entries


def processes(name):
    """Command lines of the programs of that file name running in our prefix."""
    out = subprocess.run(["pgrep", "-af", name], capture_output=True, text=True).stdout
    prefix = ("WINEPREFIX=" + env("WINEPREFIX")).encode()
    found = []
    for line in out.splitlines():
        pid = line.split()[0]
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if prefix in f.read().split(b"\0"):
                    found.append(line)
        except OSError:
            pass
    return found
