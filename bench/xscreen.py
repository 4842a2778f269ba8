"""Watching the X screen from outside a program, through libX11 (ctypes).

Time to window is observed, not reported by the programs: the clock stops at
the first poll that finds a top-level X window with the program's title
viewable and showing its own pixels on the screen. Polling asks the X server
directly (no extra process per poll), so one poll takes well under a
millisecond and the figures are not padded by the watcher.
"""

import ctypes
import ctypes.util
import os
import time

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows come and go while we look; an X error must not end the watcher.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XSetErrorHandler(_ignore_errors)

IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value
WHITE = 0xFFFFFF  # the root of the virtual screen (Xvfb -wr)


class Screen:
    def __init__(self, display=None):
        self.display = _x11.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = _x11.XDefaultRootWindow(self.display)

    def top_windows(self, title):
        """(window, attributes) of the viewable top-level windows named `title`."""
        root_ret, parent_ret = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        found = []
        if not _x11.XQueryTree(self.display, self.root, ctypes.byref(root_ret), ctypes.byref(parent_ret),
                               ctypes.byref(children), ctypes.byref(count)):
            return found
        try:
            for i in range(count.value):
                w = children[i]
                attrs = XWindowAttributes()
                if not _x11.XGetWindowAttributes(self.display, w, ctypes.byref(attrs)):
                    continue
                if attrs.map_state != IS_VIEWABLE:
                    continue
                name = ctypes.c_char_p()
                if _x11.XFetchName(self.display, w, ctypes.byref(name)) and name.value is not None:
                    matched = name.value.decode("latin-1") == title
                    _x11.XFree(name)
                    if matched:
                        found.append((w, attrs))
        finally:
            if children:
                _x11.XFree(children)
        return found

    def sample(self, x, y, width, height, grid=24):
        """Pixels of the screen on a grid over the rectangle (what is shown, not
        what the window holds), as a list of 0xRRGGBB values."""
        img = _x11.XGetImage(self.display, self.root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not img:
            return []
        try:
            return [_x11.XGetPixel(img, (2 * i + 1) * width // (2 * grid), (2 * j + 1) * height // (2 * grid))
                    & 0xFFFFFF for i in range(grid) for j in range(grid)]
        finally:
            _x11.XDestroyImage(img)

    def first_frame(self, title, started, alive, timeout=30.0, poll=0.004, painted=0.1):
        """Seconds from `started` (a time.perf_counter() value) until a
        viewable window named `title` shows its own pixels: at least `painted`
        of the grid differs from the empty screen and is not one flat colour
        (an X window mapped before the program drew fills with one colour).
        None when `alive()` turns false or the time runs out."""
        end = started + timeout
        while time.perf_counter() < end:
            for _, attrs in self.top_windows(title):
                pixels = self.sample(attrs.x, attrs.y, attrs.width, attrs.height)
                seen = time.perf_counter()
                if not pixels:
                    continue
                drawn = sum(1 for p in pixels if p != WHITE) / len(pixels)
                if drawn >= painted and len(set(pixels)) > 1:
                    return seen - started
            if not alive():
                return None
            time.sleep(poll)
        return None

    def timeline(self, title, started, seconds):
        """For study: (t, viewable windows, share drawn, distinct colours) per poll."""
        out = []
        while time.perf_counter() < started + seconds:
            now = time.perf_counter() - started
            for _, attrs in self.top_windows(title) or [(None, None)]:
                if attrs is None:
                    out.append((now, 0, 0.0, 0))
                    continue
                pixels = self.sample(attrs.x, attrs.y, attrs.width, attrs.height)
                drawn = sum(1 for p in pixels if p != WHITE) / max(1, len(pixels))
                out.append((now, 1, drawn, len(set(pixels))))
            time.sleep(0.004)
        return out
