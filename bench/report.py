"""The benchmark table: printed, and written as Markdown, CSV and a PNG bar
chart (drawn with ImageMagick's convert, so nothing beyond the test tools is
needed). The README's benchmark section is the Markdown file pasted between
its two markers by `scripts/bench --update-readme`.
"""

import csv
import os
import re
import subprocess
from dataclasses import dataclass

CONVERT = "/usr/bin/convert"
FONT = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
README_BEGIN = "<!-- bench table: begin -->"
README_END = "<!-- bench table: end -->"

METHOD_NOTES = """\
- Runtime rows run the shipped i686 build under 32-bit Wine where the host
  executes 32-bit user code, else the x86_64 build of the same sources under
  64-bit Wine (the line below the table says which). Both sides of every
  ratio run under the same Wine, in the same prefix and the same run, taking
  turns run by run; each figure is the median of its runs. The Linux tools
  (unzip, curl) are the native floor, outside Wine.
- Size is measured on the shipped files: the i686 release build, stripped.
- Extraction: wall time of the whole program, package in the page cache,
  output folder empty, pending writes flushed before each run. ArchiveReader
  runs the install task's per-entry work (name check, delete, extract, size
  test); miniunz is minizip's own extractor compiled from the same zlib
  source package over the same minizip objects.
- Time to window: from the launch of the program to the first poll of the X
  screen (every 4 ms, straight through libX11) that shows a viewable
  top-level window of the program's title covering at least 10 % of its
  rectangle with its own pixels in more than one colour; the programs are
  unchanged and print nothing. The bare window is a borderless window of the
  installer's size painted with two flat colours. One unmeasured warm-up
  round first.
- Download: 200,000,000 bytes from the loopback HTTPS test server into a
  file; the clock runs inside the program from the first call to the
  complete file (curl: its own total time). The bare loop reads 1 MiB at
  a time, fetchcore.dll 64 KiB (no slower).
- Telemetry: `tongji` timed by its caller in a program that loads
  flowtally.dll by path as the installer does; the first call of a process
  also builds the library's shared instance. "Down" means nothing listens on
  the statistics port.
- Memory: VmHWM (peak resident set) of the installer's Wine process, read
  from /proc after a whole installation driven through the window; it
  includes Wine's own libraries mapped into the process, so the bare window
  beside it shows what any Wine GUI program costs.
- Idle: CPU time of all threads of the installer process over 10 s on the
  untouched choice page, 3 s after its window appeared, from the kernel's
  nanosecond run-time counts (/proc/<pid>/task/*/schedstat). "Near zero" is
  read as at most 0.02 % of one core (2 ms in 10 s): no periodic wake-ups.
"""


@dataclass
class Row:
    name: str
    ours: str
    reference: str
    floor: str
    value: float
    unit: str
    goal: float
    op: str  # "<=" or ">="
    notes: str = ""

    @property
    def met(self):
        return self.value <= self.goal if self.op == "<=" else self.value >= self.goal

    @property
    def figure(self):
        if self.unit.startswith("x "):
            return "%.2f× %s" % (self.value, self.unit[2:])
        digits = 2 if self.value < 10 else 1
        return "%.*f %s" % (digits, self.value, self.unit)

    @property
    def goal_text(self):
        sign = "≤" if self.op == "<=" else "≥"
        if self.unit.startswith("x "):
            return "%s %.2f×" % (sign, self.goal)
        return "%s %g %s" % (sign, self.goal, self.unit)

    @property
    def budget_share(self):
        """How much of the goal the figure uses: 1 is exactly at the goal."""
        if self.op == "<=":
            return self.value / self.goal if self.goal else 0.0
        return self.goal / self.value if self.value else float("inf")


HEADER = ("Row", "Quill", "Reference (same Wine)", "Native floor", "Figure", "Goal", "Met")


def cells(row):
    return (row.name, row.ours, row.reference or "–", row.floor or "–", row.figure, row.goal_text,
            "yes" if row.met else "**no**")


def markdown(rows, context, quick):
    lines = []
    if quick:
        lines.append("*Quick run: one run per side, a check of the bench, not a measurement.*\n")
    lines.append("| " + " | ".join(HEADER) + " |")
    lines.append("|" + "---|" * len(HEADER))
    for row in rows:
        lines.append("| " + " | ".join(cells(row)) + " |")
    lines.append("")
    if context:
        lines.append(context + "\n")
    lines.append("Details of the rows:\n")
    for row in rows:
        if row.notes:
            lines.append("- %s: %s." % (row.name, row.notes))
    lines.append("\nHow each figure is taken:\n")
    lines.append(METHOD_NOTES)
    return "\n".join(lines)


def text_table(rows):
    table = [HEADER] + [tuple(c.replace("**", "") for c in cells(r)) for r in rows]
    widths = [max(len(r[i]) for r in table) for i in range(len(HEADER))]
    out = []
    for n, r in enumerate(table):
        out.append("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return "\n".join(out)


def write_csv(rows, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["row", "quill", "reference", "native_floor", "value", "unit", "goal_op", "goal", "met", "notes"])
        for r in rows:
            w.writerow([r.name, r.ours, r.reference, r.floor, "%.4g" % r.value, r.unit.strip(), r.op, r.goal,
                        "yes" if r.met else "no", r.notes])


def chart(rows, path):
    """Horizontal bars: the share of each goal a figure uses (1 = at the goal,
    shorter is better); bars past 2 are cut and marked."""
    left, scale, top, step = 230, 260, 56, 34
    width, height = left + 2 * scale + 300, top + step * len(rows) + 30
    draw = []
    goal_x = left + scale
    for i, row in enumerate(rows):
        y = top + i * step
        share = row.budget_share
        bar = min(share, 2.0)
        colour = "#2e8b57" if row.met else "#c0392b"
        draw += ["-fill", "#222222", "-draw", "text 10,%d '%s'" % (y + 17, row.name.replace("'", ""))]
        draw += ["-fill", colour, "-draw", "rectangle %d,%d %d,%d" % (left, y + 4, left + max(2, int(bar * scale)),
                                                                     y + 24)]
        label = row.figure + ("  (off the scale)" if share > 2.0 else "")
        draw += ["-fill", "#222222", "-draw", "text %d,%d '%s'" % (left + int(bar * scale) + 8, y + 19,
                                                                  label.replace("'", ""))]
    draw += ["-stroke", "#555555", "-draw", "line %d,%d %d,%d" % (goal_x, top - 6, goal_x, height - 22),
             "-stroke", "none"]
    cmd = [CONVERT, "-size", "%dx%d" % (width, height), "xc:white", "-font", FONT, "-pointsize", "14",
           "-fill", "#222222", "-draw", "text 10,22 'Share of each goal used (the line is the goal; shorter is better)'",
           "-pointsize", "13"] + draw + ["-pointsize", "11", "-fill", "#555555",
                                         "-draw", "text %d,%d 'goal'" % (goal_x - 12, top - 10), path]
    subprocess.run(cmd, check=True)


def write(rows, out, context, quick=False):
    text = markdown(rows, context, quick)
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write(text)
    write_csv(rows, os.path.join(out, "results.csv"))
    chart(rows, os.path.join(out, "results.png"))
    print()
    print(text_table(rows))
    print()
    print("written: %s/results.md, results.csv, results.png, raw.json" % out)


def update_readme(readme, results_md):
    """Replaces the text between the README's two markers with the table."""
    text = open(readme, encoding="utf-8").read()
    body = open(results_md, encoding="utf-8").read().rstrip() + "\n"
    pattern = re.compile(re.escape(README_BEGIN) + ".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        raise SystemExit("%s has no benchmark markers" % readme)
    text = pattern.sub(lambda _: README_BEGIN + "\n" + body + README_END, text)
    with open(readme, "w", encoding="utf-8") as f:
        f.write(text)
