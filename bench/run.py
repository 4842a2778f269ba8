#!/usr/bin/python3
"""The benchmark rows, measured one after another in one run.

Started by scripts/bench, which builds the programs, makes the Wine prefix
and the virtual screen and sets WINE, WINEPREFIX, DISPLAY and XVFB_PID.
Each row puts our part next to the nearest alternative under the same Wine
in the same run, taking turns run by run, and keeps the median of each side;
the Linux tools stand beside as the native floor. Prints one table and
writes results.md, results.csv, results.png and raw.json into --out.

Sections: common functions; the rows (extraction, time to window, download,
telemetry, size, memory, idle); main.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import quillrun  # noqa: E402  the end-to-end driver: hosts, clicks, paths
import report  # noqa: E402
import xscreen  # noqa: E402

TITLE = quillrun.TITLE
BARE_TITLE = "Bench Bare Window"
DOWNLOAD_BYTES = 200_000_000
TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


# ---- common functions -------------------------------------------------------

def log(text):
    print("   " + text, flush=True)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Ran:
    """One program run to its end: wall seconds, CPU seconds of the program
    and of our prefix's wineserver meanwhile, exit code, standard output."""

    def __init__(self, cmd, cwd=None):
        server = wineserver_pid()
        server_before = cpu_ms(server) if server else 0.0
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace")
        self.wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu = (after.ru_utime - usage.ru_utime) + (after.ru_stime - usage.ru_stime)
        self.server_cpu = ((cpu_ms(server) if server else 0.0) - server_before) / 1000
        self.code, self.out = done.returncode, done.stdout


def wine(*args, cwd=None):
    return Ran([os.environ["WINE"]] + list(args), cwd)


def fields(text):
    """"a=1 b=2" lines as a dict of strings."""
    out = {}
    for line in text.split():
        if "=" in line:
            k, v = line.split("=", 1)
            out[k] = v
    return out


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def settle():
    """Writes of the previous run leave the page cache before the next one
    starts, so no run pays for another's write-back."""
    subprocess.run(["sync"])
    time.sleep(0.3)


def cpu_ms(pid):
    """User plus system time of a process (all its threads) in ms."""
    with open("/proc/%d/stat" % pid) as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) * TICK_MS


def peak_rss_mb(pid):
    """VmHWM, the peak resident set the kernel kept for the process, in MB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024 / 1e6
    return None


def wineserver_pid():
    """The server of our prefix: its working folder is named after the
    prefix's device and inode."""
    st = os.stat(os.environ["WINEPREFIX"])
    suffix = "server-%x-%x" % (st.st_dev, st.st_ino)
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/cwd" % pid).endswith(suffix):
                    return int(pid)
            except OSError:
                pass
    return None


def median(values):
    return statistics.median(values) if values else None


def end_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def wait_gone(screen, title, timeout=10):
    end = time.time() + timeout
    while time.time() < end and screen.top_windows(title):
        time.sleep(0.05)


class Bench:
    def __init__(self, opts):
        self.opts = opts
        self.out = opts.out
        self.bin = os.path.join(opts.run_build, "bench")
        self.dist = os.path.join(opts.run_build, "dist")
        self.work = os.path.join(os.environ["WINEPREFIX"], "drive_c", "bench")
        os.makedirs(self.work, exist_ok=True)
        self.screen = xscreen.Screen()
        self.raw = {}
        self.rows = []
        # The installer as a user has it: its own folder with DLLs and resources.
        self.setup_dir = os.path.join(quillrun.wine_user_dir(), "Downloads", "setup")
        if not os.path.isdir(self.setup_dir):
            shutil.copytree(self.dist, self.setup_dir)
        quillrun.PACKAGE_PORT, quillrun.STATS_PORT = opts.package_port, opts.stats_port

    def runs(self, n):
        return 1 if self.opts.quick else n

    # ---- extraction ---------------------------------------------------------

    def extraction(self):
        package = self.opts.package
        sides = {
            "archivereader": lambda d: wine(os.path.join(self.bin, "bench_extract.exe"), winpath(package),
                                            winpath(d)),
            "reader": lambda d: wine(os.path.join(self.bin, "bench_extract.exe"), "--reader-only",
                                     winpath(package), winpath(d)),
            "miniunz": lambda d: wine(os.path.join(self.bin, "miniunz.exe"), "-x", "-o", winpath(package),
                                      "-d", winpath(d)),
            "unzip": lambda d: Ran(["unzip", "-q", "-o", package, "-d", d]),
            # The install pass again over a folder that holds the same
            # installation: every earlier file is kept aside, then removed.
            "reinstall": lambda d: wine(os.path.join(self.bin, "bench_extract.exe"), winpath(package),
                                        winpath(d)),
        }
        wall = {k: [] for k in sides}
        cpu = {k: [] for k in sides}
        cleanup = []  # the reinstall's removal of what it kept aside, after its outcome
        ratios, miniunz_ratios, reinstall_ratios = [], [], []
        contents = {}
        writers = "?"
        order = list(sides)
        for n in range(self.runs(3)):
            for name in order[n % len(order):] + order[:n % len(order)]:
                target = os.path.join(self.work, "x-" + name)
                fresh_dir(target)
                if name == "reinstall":
                    sides["archivereader"](target)  # the earlier installation, not timed
                settle()
                ran = sides[name](target)
                if ran.code != 0:
                    raise RuntimeError("%s ended with %d" % (name, ran.code))
                if name == "reinstall":
                    # Until the outcome, as a user waits for it; the removal
                    # that follows is counted apart.
                    cleanup.append(float(fields(ran.out).get("cleanup_ms", 0)) / 1000)
                    wall[name].append(ran.wall - cleanup[-1])
                else:
                    wall[name].append(ran.wall)
                cpu[name].append(ran.cpu + ran.server_cpu)
                if name == "archivereader":
                    writers = fields(ran.out).get("writers", "?")
                if name not in contents:
                    contents[name] = tree_summary(target)
                shutil.rmtree(target, ignore_errors=True)
            # Against Info-ZIP running natively, while ours runs under Wine.
            ratios.append(wall["archivereader"][-1] / wall["unzip"][-1])
            miniunz_ratios.append(wall["archivereader"][-1] / wall["miniunz"][-1])
            reinstall_ratios.append(wall["reinstall"][-1] / wall["archivereader"][-1])
            log("extraction round %d: %s" % (n + 1, ", ".join("%s %.2f s (CPU %.2f s)" % (k, wall[k][-1], cpu[k][-1])
                                                             for k in sides)))
        if len(set(contents.values())) != 1:
            raise RuntimeError("the extractors disagree on the files: %s" % contents)
        files, size = contents["archivereader"]
        ours, ref, floor = (median(wall[k]) for k in ("archivereader", "miniunz", "unzip"))
        self.raw["extraction"] = {"wall_s": wall, "cpu_s_with_wineserver": cpu, "ratios": ratios,
                                  "miniunz_ratios": miniunz_ratios, "files": files,
                                  "bytes": size, "package_bytes": os.path.getsize(package)}
        self.rows.append(report.Row(
            "Extraction", "ArchiveReader %.2f s" % ours, "miniunz %.2f s" % ref, "unzip (Linux) %.2f s" % floor,
            median(ratios), "x unzip", 1.0, "<=",
            "%.0f MB package, %d files, %.0f MB written, %s writer threads on %d processors; %.2fx miniunz; the "
            "reader alone, one thread without the install task's name check and size test per entry, %.2f s; CPU "
            "time with wineserver's share: ArchiveReader %.2f s, reader alone %.2f s, miniunz %.2f s, unzip %.2f s"
            % (os.path.getsize(package) / 1e6, files, size / 1e6, writers, len(os.sched_getaffinity(0)), median(miniunz_ratios), median(wall["reader"]),
               median(cpu["archivereader"]), median(cpu["reader"]), median(cpu["miniunz"]), median(cpu["unzip"]))))
        self.raw["extraction"]["reinstall_ratios"] = reinstall_ratios
        self.raw["extraction"]["reinstall_cleanup_s"] = cleanup
        self.rows.append(report.Row(
            "Reinstall", "over itself %.2f s" % median(wall["reinstall"]), "fresh install %.2f s" % ours, "",
            median(reinstall_ratios), "x fresh", 1.3, "<=",
            "the same install pass into a folder that holds the same installation, until its outcome: the "
            "earlier folders are kept aside whole and files one by one; their removal after the outcome, each "
            "file judged on a handle for a planted link first, took %.2f s more; CPU time with wineserver's "
            "share %.2f s" % (median(cleanup), median(cpu["reinstall"]))))

    # ---- time to window -----------------------------------------------------

    def launch(self, which):
        if which == "installer":
            exe, cwd, args, title = os.path.join(self.setup_dir, "quillsetup.exe"), self.setup_dir, \
                ["Setup_1001_XyZ.exe"], TITLE
        else:
            exe, cwd, args, title = os.path.join(self.bin, "bare_window.exe"), self.bin, [], BARE_TITLE
        started = time.perf_counter()
        proc = subprocess.Popen([os.environ["WINE"], exe] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = self.screen.first_frame(title, started, lambda: proc.poll() is None)
        return proc, title, seconds

    def time_to_window(self):
        times = {"installer": [], "bare": []}
        ratios = []
        for n in range(self.runs(9) + 1):
            for which in (("installer", "bare") if n % 2 else ("bare", "installer")):
                proc, title, seconds = self.launch(which)
                if seconds is None:
                    end_process(proc)
                    raise RuntimeError("no window from the %s" % which)
                time.sleep(0.3)
                end_process(proc)
                wait_gone(self.screen, title)
                if n > 0:  # the first round warms the disk cache and Wine
                    times[which].append(seconds * 1000)
            if n > 0:
                ratios.append(times["installer"][-1] / times["bare"][-1])
                log("time to window round %d: installer %.0f ms, bare window %.0f ms"
                    % (n, times["installer"][-1], times["bare"][-1]))
        ours, ref = median(times["installer"]), median(times["bare"])
        self.raw["time_to_window_ms"] = times
        self.raw["time_to_window_ratios"] = ratios
        self.rows.append(report.Row(
            "Time to window", "quillsetup %.0f ms" % ours, "bare Win32 window %.0f ms" % ref, "",
            median(ratios), "x bare window", 1.15, "<=",
            "launch to first painted frame, seen on the X screen; the installer's run includes loading "
            "fetchcore.dll and flowtally.dll and its first event"))

    # ---- download -----------------------------------------------------------

    def download(self):
        state = os.path.join(self.out, "server")
        fresh_dir(state)
        port_file = os.path.join(state, "port")
        server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "..", "tests", "servers", "https_server.py"),
             "--cert", os.path.join(self.opts.certs, "server.pem"),
             "--key", os.path.join(self.opts.certs, "server.key"),
             "--port-file", port_file, "--lifetime", "600"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(port_file):
                    break
                time.sleep(0.05)
            url = "https://localhost:%s/bytes/%d" % (open(port_file).read().strip(), DOWNLOAD_BYTES)
            target = os.path.join(self.work, "download.bin")
            exe = os.path.join(self.bin, "bench_download.exe")
            sides = {
                "fetchcore": lambda: wine(exe, "fetchcore", winpath(os.path.join(self.dist, "fetchcore.dll")),
                                          url, winpath(target)),
                "winhttp": lambda: wine(exe, "winhttp", url, winpath(target)),
                "curl": lambda: self.curl(url, target),
            }
            rates = {k: [] for k in sides}
            ratios = []
            order = list(sides)
            for n in range(self.runs(5)):
                for name in order[n % 3:] + order[:n % 3]:
                    if os.path.exists(target):
                        os.remove(target)
                    settle()
                    ran = sides[name]()
                    got = fields(ran.out)
                    if ran.code != 0 or int(got.get("bytes", -1)) != DOWNLOAD_BYTES:
                        raise RuntimeError("%s download failed: %s" % (name, ran.out.strip()))
                    rates[name].append(DOWNLOAD_BYTES / 1e6 / (float(got["ms"]) / 1000))
                ratios.append(rates["fetchcore"][-1] / rates["winhttp"][-1])
                log("download round %d: %s" % (n + 1, ", ".join("%s %.0f MB/s" % (k, v[-1])
                                                                   for k, v in rates.items())))
            # What one download costs apart from moving bytes: 1 KB each way.
            small = url.replace("/%d" % DOWNLOAD_BYTES, "/1000")
            fixed = {"fetchcore": [], "winhttp": []}
            fixed_ratios = []
            for _ in range(self.runs(5)):
                for name, ran in (("fetchcore", lambda: wine(exe, "fetchcore", winpath(os.path.join(
                        self.dist, "fetchcore.dll")), small, winpath(target))),
                                  ("winhttp", lambda: wine(exe, "winhttp", small, winpath(target)))):
                    got = fields(ran().out)
                    fixed[name].append(float(got.get("ms", "nan")))
                fixed_ratios.append(fixed["fetchcore"][-1] / fixed["winhttp"][-1])
        finally:
            end_process(server)
            if os.path.exists(target):
                os.remove(target)
        ours, ref, floor = (median(rates[k]) for k in ("fetchcore", "winhttp", "curl"))
        self.raw["download_mb_per_s"] = rates
        self.raw["download_ratios"] = ratios
        self.raw["download_1kb_ms"] = fixed
        self.rows.append(report.Row(
            "Download", "fetchcore.dll %.0f MB/s" % ours, "bare WinHTTP loop %.0f MB/s" % ref,
            "curl (Linux) %.0f MB/s" % floor, median(ratios), "x WinHTTP", 1.0, ">=",
            "200 MB from loopback HTTPS into a file; a 1 KB download takes fetchcore.dll %.0f ms and the bare "
            "loop %.0f ms (set-up, connection, TLS); without that fixed part the 200 MB move at %.0f and %.0f MB/s"
            % (median(fixed["fetchcore"]), median(fixed["winhttp"]),
               steady_rate(ours, median(fixed["fetchcore"])), steady_rate(ref, median(fixed["winhttp"])))))
        self.raw["download_1kb_ratios"] = fixed_ratios
        self.rows.append(report.Row(
            "Download, 1 KB", "fetchcore.dll %.0f ms" % median(fixed["fetchcore"]),
            "bare WinHTTP loop %.0f ms" % median(fixed["winhttp"]), "", median(fixed_ratios), "x WinHTTP", 1.05, "<=",
            "what one download costs apart from moving bytes: loading, set-up, connection and TLS, from the "
            "first call to the complete file"))

    def curl(self, url, target):
        ran = Ran(["curl", "-s", "-o", target, "--cacert", os.path.join(self.opts.certs, "ca.pem"),
                   "-w", "bytes=%{size_download} ms=%{time_total}", url])
        got = fields(ran.out)
        if "ms" in got:  # curl's own clock, in seconds
            ran.out = "bytes=%s ms=%f" % (got["bytes"].split(".")[0], float(got["ms"]) * 1000)
        return ran

    # ---- telemetry ----------------------------------------------------------

    def telemetry(self):
        library = winpath(os.path.join(self.dist, "flowtally.dll"))
        exe = os.path.join(self.bin, "bench_telemetry.exe")
        calls, gap = 20, 250
        for state in ("up", "down"):
            hosts = quillrun.Hosts(self.out, package=False) if state == "up" else None
            firsts, warm = [], []
            try:
                for _ in range(self.runs(3)):
                    ran = wine(exe, library, str(calls), str(gap))
                    got = fields(ran.out)
                    if ran.code != 0 or "first_us" not in got:
                        raise RuntimeError("telemetry probe failed: %s" % ran.out)
                    firsts.append(float(got["first_us"]) / 1000)
                    warm += [float(v) / 1000 for v in got["calls_us"].split(",")]
                received = len(hosts.events()) if hosts else 0
            finally:
                if hosts:
                    hosts.stop()
            sent = self.runs(3) * (calls + 1)
            self.raw["telemetry_" + state] = {"first_ms": firsts, "calls_ms": warm, "received": received,
                                              "sent": sent}
            worst = max(max(firsts), max(warm))
            p95 = sorted(warm)[int(0.95 * (len(warm) - 1))]
            note = ("%d processes, each a first call (which builds the library's instance: median %.1f ms) and "
                    "%d calls %d ms apart (median %.2f ms, 95th percentile %.2f ms, slowest %.1f ms)"
                    % (len(firsts), median(firsts), calls, gap, median(warm), p95, max(warm)))
            if state == "up":
                note += "; %d of %d reports arrived" % (received, sent)
            log("telemetry host %s: first %.1f ms, median %.2f ms, max %.2f ms" % (
                state, median(firsts), median(warm), max(warm)))
            self.rows.append(report.Row(
                "Telemetry, host " + state, "tongji first call %.1f ms, later %.2f ms" % (median(firsts),
                                                                                         median(warm)),
                "", "", worst, "ms worst call", 1.0, "<=", note))

    # ---- size ---------------------------------------------------------------

    def size(self):
        dist = self.opts.ship_dist
        sizes = {name: os.path.getsize(os.path.join(dist, name))
                 for name in ("quillsetup.exe", "flowtally.dll", "fetchcore.dll")}
        resource_files, resource_bytes = tree_summary(os.path.join(dist, "kxresources"))
        total = sum(sizes.values())
        self.raw["size_bytes"] = dict(sizes, kxresources=resource_bytes, kxresources_files=resource_files)
        self.rows.append(report.Row(
            "Size (i686 release)", "three binaries %s bytes" % format(total, ","),
            "stubs: ~34 KB overhead, 194 KB, ~1.6 MB (published)", "", total / 1e6, "MB", 0.7, "<=",
            "quillsetup.exe %s, flowtally.dll %s, fetchcore.dll %s; kxresources %s bytes in %d files" % (
                format(sizes["quillsetup.exe"], ","), format(sizes["flowtally.dll"], ","),
                format(sizes["fetchcore.dll"], ","), format(resource_bytes, ","), resource_files)))

    # ---- memory: a whole 200 MB installation --------------------------------

    def reset_install(self):
        p = quillrun.paths()
        shutil.rmtree(p["install"], ignore_errors=True)
        shutil.rmtree(os.path.dirname(p["menu_link"]), ignore_errors=True)
        for f in (p["desktop_link"], os.path.join(p["temp"], "Quillmere.zip"),
                  os.path.join(p["temp"], "Quillmere.zip.part")):
            if os.path.exists(f):
                os.remove(f)
        quillrun.run_wine(["reg", "delete", quillrun.UNINSTALL_KEY, "/f"])

    def memory(self):
        peaks, durations, failures = [], [], []
        for n in range(self.runs(3)):
            self.reset_install()
            settle()
            run_dir = os.path.join(self.out, "install-%d" % (n + 1))
            fresh_dir(run_dir)
            hosts = quillrun.Hosts(run_dir, package_file=self.opts.package)
            setup = None
            try:
                setup = quillrun.Installer(run_dir)
                setup.wait_window()
                setup.click("agreement")
                started = time.perf_counter()
                setup.click("install")
                quillrun.wait_until(lambda: {"succeed", "error"} & set(hosts.nodes())
                                    or setup.proc.poll() is not None, 600, 0.1)
                files = tree_summary(quillrun.paths()["install"])[0]
                if "succeed" not in hosts.nodes():
                    # Kept and reported: an installation that breaks off is a finding too.
                    failures.append("run %d ended after %d files with events %s, exit code %s"
                                    % (n + 1, files, hosts.nodes(), setup.proc.poll()))
                    log("installation %d did not finish: %s" % (n + 1, failures[-1]))
                    continue
                durations.append(time.perf_counter() - started)
                time.sleep(0.5)
                peaks.append(peak_rss_mb(setup.proc.pid))
                if n == 0:
                    setup.screenshot("end-page")
            finally:
                if setup:
                    setup.kill()
                hosts.stop()
                end_installed_program()
            log("installation %d: peak %.1f MB, %.1f s from the click, %d files installed"
                % (n + 1, peaks[-1], durations[-1], files))
        self.reset_install()
        if not peaks:
            raise RuntimeError("no installation finished: " + "; ".join(failures))
        bare = []
        for _ in range(self.runs(3)):
            proc, title, seconds = self.launch("bare")
            time.sleep(1)
            bare.append(peak_rss_mb(proc.pid))
            end_process(proc)
            wait_gone(self.screen, title)
        ours, ref = median(peaks), median(bare)
        self.raw["memory"] = {"peak_mb": peaks, "install_seconds": durations, "bare_window_peak_mb": bare,
                              "failures": failures}
        note = ("VmHWM of the installer's Wine process over a whole 200 MB installation "
                "(%.1f s from the click to the end page)" % median(durations))
        if failures:
            note += "; NOT FINISHED: " + "; ".join(failures)
        self.rows.append(report.Row("Memory", "peak %.1f MB" % ours, "bare Win32 window %.1f MB" % ref, "",
                                    ours, "MB", 32.0, "<=", note))

    # ---- idle ---------------------------------------------------------------

    def idle(self):
        server = wineserver_pid()
        xvfb = int(os.environ.get("XVFB_PID", "0")) or None
        used = {"installer": [], "bare": []}
        around = {"installer": [], "bare": []}
        busiest = {"installer": [], "bare": []}
        for n in range(self.runs(3)):
            for which in ("installer", "bare"):
                proc, title, seconds = self.launch(which)
                if seconds is None:
                    end_process(proc)
                    raise RuntimeError("no window from the %s" % which)
                time.sleep(3)  # start-up work and the first events are over
                before = thread_cpu_ms(proc.pid)
                others = sum(sum(thread_cpu_ms(p).values()) for p in (server, xvfb) if p)
                time.sleep(10)
                after = thread_cpu_ms(proc.pid)
                per_thread = sorted((after[t] - before.get(t, 0.0) for t in after), reverse=True)
                used[which].append(sum(per_thread))
                busiest[which].append(per_thread[:3])
                around[which].append(sum(sum(thread_cpu_ms(p).values()) for p in (server, xvfb) if p) - others)
                end_process(proc)
                wait_gone(self.screen, title)
            log("idle round %d: installer %.1f ms, bare window %.1f ms of CPU in 10 s"
                % (n + 1, used["installer"][-1], used["bare"][-1]))
        ours, ref = median(used["installer"]), median(used["bare"])
        self.raw["idle_cpu_ms"] = {"process": used, "busiest_threads": busiest, "wineserver_and_x": around}
        self.rows.append(report.Row(
            "Idle", "%.1f ms CPU in 10 s" % ours, "bare Win32 window %.1f ms" % ref, "", ours, "ms per 10 s",
            2.0, "<=",
            "choice page untouched; its busiest thread %.1f ms; wineserver and the X server meanwhile %.1f ms "
            "(with the bare window: %.1f ms)" % (median([b[0] for b in busiest["installer"] if b]),
                                                  median(around["installer"]), median(around["bare"]))))


def thread_cpu_ms(pid):
    """CPU time of each thread of a process in ms, from the scheduler's own
    nanosecond count (schedstat), finer than the clock-tick counts of stat."""
    out = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open("%s/%s/schedstat" % (base, tid)) as f:
                out[int(tid)] = int(f.read().split()[0]) / 1e6
        except (OSError, ValueError, IndexError):
            pass
    return out


def steady_rate(rate, fixed_ms):
    """MB/s of the 200 MB download once its fixed start-up time is taken off."""
    seconds = DOWNLOAD_BYTES / 1e6 / rate - fixed_ms / 1000
    return DOWNLOAD_BYTES / 1e6 / seconds if seconds > 0 else float("nan")


def end_installed_program():
    """Ends the application an installation started (the installer's last
    step), found as a process of our prefix running the installed program."""
    prefix = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        program = command.split(b"\0")[0].strip(b'"').lower().replace(b"/", b"\\")
        if program.endswith(b"\\quillmere\\quillmere.exe") and prefix in environment:
            os.kill(int(pid), 9)


def tree_summary(folder):
    """(file count, total bytes) under a folder."""
    files = size = 0
    for base, _, names in os.walk(folder):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(base, name))
    return files, size


ROWS = ("extraction", "window", "download", "telemetry", "size", "memory", "idle")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run-build", required=True, help="build tree whose bench/ and dist/ run under Wine")
    ap.add_argument("--ship-dist", required=True, help="dist/ of the shipped (i686 release) build")
    ap.add_argument("--package", required=True, help="the benchmark package (make_package.py)")
    ap.add_argument("--certs", required=True, help="server.pem, server.key and ca.pem of the test authority")
    ap.add_argument("--out", required=True)
    ap.add_argument("--package-port", type=int, required=True)
    ap.add_argument("--stats-port", type=int, required=True)
    ap.add_argument("--rows", default=",".join(ROWS), help="a comma list out of: " + ", ".join(ROWS))
    ap.add_argument("--quick", action="store_true", help="one run per side: checks the bench, measures nothing")
    ap.add_argument("--context", default="", help="a line describing the machine and build, for the notes")
    opts = ap.parse_args()
    os.makedirs(opts.out, exist_ok=True)
    # What the end-to-end driver reads from the environment.
    os.environ.update(QUILL_OUT=opts.out, QUILL_CERTS=opts.certs, QUILL_PACKAGE=opts.package,
                      QUILL_DIST=os.path.join(opts.run_build, "dist"),
                      QUILL_SIGNING_KEY_FILE=os.path.join(opts.run_build, "generated", "quill_secret",
                                                          "signing_key.h"))
    wanted = [r for r in opts.rows.split(",") if r]
    unknown = set(wanted) - set(ROWS)
    if unknown:
        ap.error("unknown rows: " + ", ".join(sorted(unknown)))
    bench = Bench(opts)
    steps = [("extraction", bench.extraction), ("window", bench.time_to_window),
             ("download", bench.download), ("telemetry", bench.telemetry), ("size", bench.size),
             ("memory", bench.memory), ("idle", bench.idle)]
    began = time.time()
    failed = []
    for name, step in steps:
        if name not in wanted:
            continue
        print("== %s" % name, flush=True)
        # The window rows run as a user's would: the statistics host answers
        # the installer's first event.
        hosts = quillrun.Hosts(opts.out, package=False) if name in ("window", "idle") else None
        try:
            step()
        except Exception as error:  # one broken row must not cost the others
            print("   FAILED: %s" % error, flush=True)
            failed.append(name)
            bench.rows.append(report.Row(name, "not measured", "", "", float("nan"), "", 0, "<=", str(error)))
        finally:
            if hosts:
                hosts.stop()
    bench.raw["seconds"] = time.time() - began
    with open(os.path.join(opts.out, "raw.json"), "w") as f:
        json.dump(bench.raw, f, indent=1)
    report.write(bench.rows, opts.out, opts.context, quick=opts.quick)
    if failed:
        sys.exit("rows not measured: " + ", ".join(failed))


if __name__ == "__main__":
    main()
