"""Runs the real quillsetup.exe under Wine on the virtual screen and looks at it.

Shared by the installer's page-flow tests (tests/ui) and its start-up tests
(tests/shell). Each test gets a folder of its own holding a copy of the
installer with its resource tree, flowtally.dll and a stand-in fetchcore.dll
that records statistics requests (requests.log), fakes downloads as
download.txt beside it says, and records its other calls (component.log).
Input goes through xdotool, screenshots through ImageMagick, and what only
Win32 can tell (enabled, minimised, foreground, window rectangles) through
the small ui_probe program.

The build hands in (environment):
  QUILL_WINE_RUN, QUILL_TEST_ARCH  how to run a Windows program
  QUILL_DIST       the dist/ folder of the build under test
  QUILL_STANDIN    the stand-in fetchcore.dll
  QUILL_PROBE      ui_probe.exe
  QUILL_PLANTED    planted.dll
  QUILL_URL_RECORDER  url_recorder.exe, the prefix's handler of web addresses
  QUILL_PACKAGE    the demo package QuillPack.zip
  QUILL_OUT        where test folders and screenshots go
  QUILL_TIME_SCALE optional: how many times longer to wait (under emulation)
"""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.parse

ENV = os.environ
WINE_RUN = ENV.get("QUILL_WINE_RUN", "")
ARCH = ENV.get("QUILL_TEST_ARCH", "x86_64")
DIST = ENV.get("QUILL_DIST", "")
STANDIN = ENV.get("QUILL_STANDIN", "")
PROBE = ENV.get("QUILL_PROBE", "")
PLANTED = ENV.get("QUILL_PLANTED", "")
URL_RECORDER = ENV.get("QUILL_URL_RECORDER", "")
PACKAGE = ENV.get("QUILL_PACKAGE", "")
OUT = ENV.get("QUILL_OUT") or os.path.join(tempfile.gettempdir(), "quill-ui-tests")

TITLE = "Quillmere - Install"
DIALOG_TITLE = "info"
# The skin's card sits inside a transparent margin of this many 100 % units.
MARGIN = 14
POLL = 0.05
# Under emulation everything the tests wait for comes later: every wait and
# pause here stretches by this factor.
TIME_SCALE = float(ENV.get("QUILL_TIME_SCALE") or 1)


def pause(seconds):
    time.sleep(seconds * TIME_SCALE)

# Places on the installer's card and on the dialog's, in 100 % units, as the
# skins (skin/kxresources/themes/default/qlmr) lay them out.
INSTALL_BUTTON = (320, 299)
AGREE_BOX = (33, 375)
FOLDER_TOGGLE = (523, 375)
MIN_BUTTON = (585, 23)
CLOSE_BUTTON = (617, 23)        # "closebtn" on page 0, "closebtn2" on pages 1 and 2
CLOSE_AREA = (601, 7, 633, 39)  # that button's whole picture
START_BUTTON = (320, 317)
DIALOG_CLOSE = (457, 23)
DIALOG_AGREE = (371, 315)
DIALOG_LICENSE = (241, 253)
LICENSE_LINK = (267, 375)       # the choice page's "License"
# Rectangles (left, top, right, bottom) that tell the pages apart.
HERO_STRIP = (8, 120, 40, 220)           # page 0: the blue hero
START_AREA = (240, 305, 400, 330)        # page 2: the blue "Start Now" button
PROGRESS_TRACK = (60, 380, 580, 386)     # page 1: the progress bar
AGREE_BOX_INSIDE = (29, 371, 37, 379)    # blue when ticked
FOLDER_ROW = (4, 440, 60, 486)           # the folder row's own background
# The folder-row button's arrow occupies (599, 369)-(611, 381): its point is
# at the bottom when it opens the row, at the top when it closes it.
ARROW_POINT_DOWN = (604, 376, 607, 378)
ARROW_POINT_UP = (604, 372, 607, 374)


def winpath(path):
    """The Windows path under which Wine sees a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, cwd=None, timeout=60):
    """Runs a Windows program to its end; returns (exit code, output)."""
    done = subprocess.run([WINE_RUN, ARCH, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout * TIME_SCALE)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def wine_start(*args, cwd=None, env=None):
    """Starts a Windows program; the Popen is the Windows process itself."""
    return subprocess.Popen([WINE_RUN, ARCH, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_until(predicate, timeout, what):
    end = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(POLL)


def warm_up_display():
    """Makes sure Windows programs reach the virtual screen before a test
    counts on it. In a prefix that was booted before the screen existed, the
    first programs to open windows find Wine's desktop without its display
    and may draw nowhere; a window of the probe's that does appear on the
    screen shows that this is over."""
    for _ in range(4):
        probe = wine_start(PROBE, "show")
        try:
            wait_until(lambda: x_windows("quill probe"), 30, "a first window on the screen")
            probe.wait(30)
            return
        except (AssertionError, subprocess.TimeoutExpired):
            probe.kill()
            probe.wait(10)
    raise AssertionError("no Windows program reaches the virtual screen")


# ---- Registry -------------------------------------------------------------

def reg_add(key, name, kind, data):
    code, _ = wine("reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f")
    assert code == 0, "reg add %s\\%s failed" % (key, name)


def reg_query(key, name):
    """The data of a registry value as `reg query` prints it, or None."""
    code, out = wine("reg", "query", key, "/v", name)
    if code != 0:
        return None
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
            return parts[2] if len(parts) == 3 else ""
    return None


def reg_delete_key(key):
    wine("reg", "delete", key, "/f")


def set_dpi(dpi):
    """The display scale of the next process started (LogPixels)."""
    reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", dpi)


# ---- Win32 view of the windows ----------------------------------------------

def probe_windows():
    """Top-level installer ("kx_install") and dialog ("message") windows."""
    _, out = wine(PROBE, "windows")
    found = []
    for line in out.splitlines():
        parts = line.strip().split("|")
        if len(parts) != 7:
            continue
        rect = [int(v) for v in parts[5].split(",")]
        found.append({"class": parts[0], "title": parts[1], "visible": parts[2] == "1",
                      "enabled": parts[3] == "1", "iconic": parts[4] == "1",
                      "width": rect[2] - rect[0], "height": rect[3] - rect[1],
                      "foreground": parts[6] == "1"})
    return found


def probe_window(cls):
    for w in probe_windows():
        if w["class"] == cls:
            return w
    return None


def x_windows(title):
    done = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return [int(w) for w in done.stdout.split()]


def shown_window(title, timeout=30):
    """The X window of a shown Windows window with this title. Wine replaces
    the first X window of a layered window soon after showing it, so the
    answer is the one that stays."""
    def settled():
        seen = []
        for _ in range(6):
            found = [x for x in reversed(x_windows(title)) if (x_geometry(x) or (0, 0, 0, 0))[2] > 1]
            seen.append(found[0] if found else None)
            time.sleep(POLL)
        return seen[0] if seen[0] and len(set(seen)) == 1 else None
    xid = wait_until(settled, timeout, "the window " + title)
    pause(0.3)  # the first frames
    return xid


def x_geometry(xid):
    done = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    values = dict(line.split("=", 1) for line in done.stdout.decode().split() if "=" in line)
    if done.returncode != 0 or "WIDTH" not in values:
        return None  # gone, or replaced by Wine while it was being looked up
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# ---- Screenshots --------------------------------------------------------------

class Shot:
    """A screenshot of a window's rectangle, readable pixel by pixel."""

    def __init__(self, path, rect):
        self.path = path
        x, y, w, h = rect
        subprocess.run(["import", "-display", ENV["DISPLAY"], "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                             check=True).stdout
        self.width, self.height, self.data = w, h, raw

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def region(self, left, top, right, bottom):
        """The pixels of a rectangle (right and bottom excluded), row by row."""
        rows = [self.data[(y * self.width + left) * 3:(y * self.width + right) * 3] for y in range(top, bottom)]
        return b"".join(rows)

    def mean(self, left, top, right, bottom):
        """The mean colour of a rectangle of pixels (right and bottom excluded)."""
        total = [0, 0, 0]
        count = 0
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                for i, v in enumerate(self.pixel(x, y)):
                    total[i] += v
                count += 1
        assert count, "empty rectangle"
        return tuple(v / count for v in total)


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def is_blue(colour):
    """The product's blue (buttons, header, hero), not a grey or white."""
    r, g, b = colour
    return b > 180 and b - r > 80


def is_white(colour, tolerance=6):
    return all(v >= 255 - tolerance for v in colour)


# ---- The Windows side of the prefix ----------------------------------------------------------

def roaming_dir():
    """The Linux path of the user's roaming application-data folder."""
    user = subprocess.run(["id", "-un"], stdout=subprocess.PIPE).stdout.decode().strip()
    return os.path.join(ENV["WINEPREFIX"], "drive_c", "users", user, "AppData", "Roaming")


# ---- Web addresses -----------------------------------------------------------------

def set_url_handler(program):
    """Registers `program` (a Windows path) as the prefix's https handler."""
    code, _ = wine("reg", "add", r"HKCR\https\shell\open\command", "/ve", "/d", '"%s" open "%%1"' % program, "/f")
    assert code == 0, "cannot register the https handler"


@contextlib.contextmanager
def failing_url_handler():
    """The https handler names a program that does not exist, so the shell
    cannot open an address; the recorder is the handler again afterwards."""
    set_url_handler(r"C:\missing\browser.exe")
    try:
        yield
    finally:
        set_url_handler(winpath(URL_RECORDER))


@contextlib.contextmanager
def rundll32_recorded():
    """Puts the recorder in the place of the prefix's rundll32.exe (the one
    the installer's system folder holds) and gives back the original after.
    Programs must be started with `NATIVE_RUNDLL32` in their environment, or
    Wine would run its built-in rundll32 whatever the file holds."""
    windows = os.path.join(ENV["WINEPREFIX"], "drive_c", "windows")
    folder = os.path.join(windows, "syswow64" if ARCH != "x86_64" and os.path.isdir(
        os.path.join(windows, "syswow64")) else "system32")
    system = os.path.join(folder, "rundll32.exe")
    kept = system + ".kept"
    shutil.copy2(system, kept)
    # The same override in the registry reaches what the desktop's shell starts.
    override = r"HKCU\Software\Wine\DllOverrides"
    try:
        shutil.copy(URL_RECORDER, system)
        wine("reg", "add", override, "/v", "rundll32.exe", "/d", "native", "/f")
        yield
    finally:
        wine("reg", "delete", override, "/v", "rundll32.exe", "/f")
        os.replace(kept, system)


NATIVE_RUNDLL32 = {"WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree,mshtml=d;rundll32.exe=n"}


def end_program(exe_name):
    """Ends every process of that file name in the prefix."""
    wine("taskkill", "/f", "/im", exe_name)


# ---- The installer ------------------------------------------------------------------

class Installer:
    """One copy of the installer in a folder of its own, started at a DPI."""

    def __init__(self, name, dpi=96, download="hold", exe_name="quillsetup.exe",
                 fetchcore=True, flowtally=True, resources=True, env=None):
        self.name = name
        self.env = env or {}
        self.folder = os.path.join(OUT, name)
        self.dpi = dpi
        self.scale = (dpi * 100 + 48) // 96
        self.exe = os.path.join(self.folder, exe_name)
        self.process = None
        self.xid = None
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copy(os.path.join(DIST, "quillsetup.exe"), self.exe)
        if flowtally:
            shutil.copy(os.path.join(DIST, "flowtally.dll"), self.folder)
        if fetchcore:
            shutil.copy(STANDIN, os.path.join(self.folder, "fetchcore.dll"))
        if resources:
            os.symlink(os.path.join(DIST, "kxresources"), os.path.join(self.folder, "kxresources"))
        self.set_download(download)

    # -- running ----------------------------------------------------------
    def set_download(self, mode):
        """"fail", "hold", "release" (held until release_download) or "copy"
        (the demo package)."""
        text = mode if mode != "copy" else "copy " + winpath(PACKAGE)
        with open(os.path.join(self.folder, "download.txt"), "w") as f:
            f.write(text + "\n")

    def release_download(self):
        """Ends a download held in "release" mode, as a failed one."""
        open(os.path.join(self.folder, "release.txt"), "w").close()

    def start(self, *args, cwd=None, wait=True):
        set_dpi(self.dpi)
        # What the installer opens (and what its children open) is recorded
        # in its own folder.
        opened_log = winpath(os.path.join(self.folder, "opened.log"))
        env = dict(ENV, QUILL_OPENED_LOG=opened_log, **self.env)
        # Programs that the desktop's shell starts for the installer do not
        # get its environment: the recorder reads this first.
        wine("reg", "add", r"HKCU\Software\QuillTests", "/v", "OpenedLog", "/d", opened_log, "/f")
        self.process = wine_start(winpath(self.exe), *args, cwd=cwd or self.folder, env=env)
        if wait:
            self.wait_window()
        return self

    def wait_window(self, timeout=30):
        """Waits until the window is shown and settled."""
        self.xid = shown_window(TITLE, timeout)
        # An X window can exist before Windows shows the window (for example
        # while a message box runs inside its creation).
        wait_until(lambda: all(w["visible"] for w in probe_windows() if w["class"] == "kx_install"),
                   timeout, "the installer window to be shown")
        return self.xid

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            raise AssertionError("the installer did not end within %d s" % timeout)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait(10)

    # -- geometry and input ------------------------------------------------
    def length(self, units):
        """A length in the skin's 100 % units as pixels at this scale."""
        return (units * self.scale + 50) // 100

    def at(self, x, y):
        """Card coordinates (100 % units) as window pixels."""
        return self.length(x + MARGIN), self.length(y + MARGIN)

    def geometry(self):
        rect = x_geometry(self.xid)
        if rect is None:
            self.xid = shown_window(TITLE, 5)
            rect = x_geometry(self.xid)
        return rect

    def screen_point(self, x, y, xid=None):
        left, top, _, _ = x_geometry(xid) if xid else self.geometry()
        wx, wy = self.at(x, y)
        return left + wx, top + wy

    def click(self, x, y, xid=None):
        """Clicks at card coordinates of the installer (or of window `xid`)."""
        sx, sy = self.screen_point(x, y, xid)
        subprocess.run(["xdotool", "mousemove", str(sx), str(sy), "click", "1"], check=True)
        pause(0.15)
        self.park_pointer()
        pause(0.35)

    def hover(self, x, y, xid=None):
        sx, sy = self.screen_point(x, y, xid)
        subprocess.run(["xdotool", "mousemove", str(sx), str(sy)], check=True)
        pause(0.4)

    @staticmethod
    def park_pointer():
        """Moves the pointer where nothing reacts to it."""
        subprocess.run(["xdotool", "mousemove", "1279", "799"], check=True)

    def alt_f4(self, xid=None):
        """Alt+F4 to the installer window, or to window `xid`."""
        # Without a window manager keys go to the window under the pointer.
        x, y, w, h = x_geometry(xid) if xid else self.geometry()
        xid = xid or self.xid
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + self.length(30))], check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(xid)], check=True)
        subprocess.run(["xdotool", "key", "--window", str(xid), "alt+F4"], check=True)
        pause(0.6)

    def shot(self, label, xid=None):
        os.makedirs(os.path.join(OUT, "screens"), exist_ok=True)
        path = os.path.join(OUT, "screens", "%s-%ddpi-%s.png" % (self.name, self.dpi, label))
        return Shot(path, x_geometry(xid) if xid else self.geometry())

    def card_pixel(self, shot, x, y):
        return shot.pixel(*self.at(x, y))

    def page(self, shot):
        """The page of "maintab" a screenshot shows: 0, 1, 2, or None."""
        if is_blue(self.card_mean(shot, *HERO_STRIP)):
            return 0
        if is_blue(self.card_mean(shot, *START_AREA)):
            return 2
        if not is_white(self.card_mean(shot, *PROGRESS_TRACK), 10):
            return 1
        return None

    def agreement_ticked(self, shot):
        return is_blue(self.card_mean(shot, *AGREE_BOX_INSIDE))

    def arrow_points_down(self, shot):
        down = sum(self.card_mean(shot, *ARROW_POINT_DOWN))
        up = sum(self.card_mean(shot, *ARROW_POINT_UP))
        return down < up  # the blue stroke is darker than the page

    def card_region(self, shot, left, top, right, bottom):
        """The pixels of a rectangle given in card coordinates."""
        l, t = self.at(left, top)
        r, b = self.at(right, bottom)
        return shot.region(l, t, r, b)

    def card_mean(self, shot, left, top, right, bottom):
        """The mean colour of a rectangle given in card coordinates."""
        l, t = self.at(left, top)
        r, b = self.at(right, bottom)
        return shot.mean(l, t, r, b)

    # -- what it reported and did ----------------------------------------------
    def events(self):
        """The statistics events sent so far, decoded, oldest first."""
        path = os.path.join(self.folder, "requests.log")
        if not os.path.exists(path):
            return []
        found = []
        for line in open(path, encoding="utf-8", errors="replace").read().splitlines():
            if not line.startswith("request "):
                continue
            query = urllib.parse.urlsplit(line[len("request "):]).query
            assert query.startswith("data="), line
            found.append(json.loads(urllib.parse.unquote(query[len("data="):])))
        return found

    def nodes(self):
        return [e["node"] for e in self.events()]

    def component_calls(self, kind):
        """The stand-in component's record of `kind` calls ("download", "flush")."""
        path = os.path.join(self.folder, "component.log")
        lines = open(path).read().splitlines() if os.path.exists(path) else []
        return [line.split(" ", 1)[1] for line in lines if line.startswith(kind + " ")]

    def downloads(self):
        return self.component_calls("download")

    def opened(self):
        """What the installer had opened, one "<arguments>" line each: "open
        <address>" from the handler, or the command line of rundll32."""
        path = os.path.join(self.folder, "opened.log")
        return open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []


def dismiss_message_box(title, timeout=20):
    """Answers the message box with this title with its default button."""
    xid = shown_window(title, timeout)
    x, y, w, h = x_geometry(xid)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(xid)], check=True)
    subprocess.run(["xdotool", "key", "--window", str(xid), "Return"], check=True)


def dialog_shown(timeout=10):
    """The X window of the license dialog once it is shown."""
    return shown_window(DIALOG_TITLE, timeout)
