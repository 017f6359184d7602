#!/usr/bin/python3
"""The desk as its user feels it.

The real program is started as a process on a virtual X screen (Xvfb,
1366 x 768) and typed into with X input events (XTest); every figure runs
from the input event (or the process start) to the window's painted answer,
seen from outside through the X Damage extension. Beside it, in the same
run: a bare Qt Widgets program started and typed into the same way, and the
engine alone on the same search statements.

    bench/vxbench_desk.py <build folder> <folder with bazavx.gdb and database.gdb>

Figures:
  - start-up: process start to the main window painted; the first run
    (cold) and the median and maximum of the later ones;
  - a keystroke in the product list, with the searched tables in memory:
    "echo" is the letter painted in the box (how long the window was
    busy), "answer" the list painted with its result; the first pass of
    each text (cold), then the median and maximum of the later passes;
  - the same while the tables are still being read (first start without
    the kept index files);
  - the engine alone on each text's statement, and its own start (attach
    and one query).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display
from Xlib.ext import damage, xtest

QUIET_S = 1.0  # no large paint for this long: the answer is complete
BIG_PAINT = 20000  # px²: more than a line of text, e.g. the grid
TEXTS = ["betonowy 55", "xyz", "typ q"]
REPEATS = 4  # passes of each text: the first is cold


def free_display():
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(
            f"/tmp/.X{number}-lock"
        ):
            return number
    raise SystemExit("no free X display number")


class Screen:
    """A virtual X screen and our connection to it."""

    def __init__(self):
        self.number = free_display()
        self.xvfb = subprocess.Popen(
            ["Xvfb", f":{self.number}", "-screen", "0", "1366x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{self.number}"):
                break
            time.sleep(0.02)
        self.d = display.Display(f":{self.number}")
        self.d.damage_query_version()
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.damages = {}

    def close(self):
        self.d.close()
        self.xvfb.terminate()
        self.xvfb.wait()

    def env(self, extra):
        env = dict(os.environ)
        env.update(extra)
        env["DISPLAY"] = f":{self.number}"
        env.pop("QT_QPA_PLATFORM", None)
        return env

    def watch(self, window):
        self.damages[window.id] = window.damage_create(damage.DamageReportRawRectangles)

    def next_event(self, until):
        """The next X event before the monotonic time `until`, else None."""
        while True:
            if self.d.pending_events():
                return self.d.next_event(), time.monotonic()
            left = until - time.monotonic()
            if left <= 0:
                return None, None
            import select

            select.select([self.d.fileno()], [], [], min(left, 0.05))

    def wait_painted_new_window(self, since, timeout=120.0):
        """A top-level window mapped after `since` and painted: (window, painted at)."""
        until = since + timeout
        mapped = None
        while True:
            event, at = self.next_event(until)
            if event is None:
                raise SystemExit("no window was painted in time")
            if event.type == X.MapNotify and mapped is None:
                mapped = self.d.create_resource_object("window", event.window.id)
                self.watch(mapped)
            elif (
                mapped is not None
                and event.type == self.d.extension_event.DamageNotify
                and event.drawable.id == mapped.id
            ):
                # What a window manager does: the new window gets the keyboard.
                mapped.set_input_focus(X.RevertToParent, X.CurrentTime)
                self.d.sync()
                return mapped, at

    def key(self, keysym_name, modifiers=()):
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(m)) for m in modifiers]
        code = self.d.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        for c in codes:
            xtest.fake_input(self.d, X.KeyPress, c)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def keystroke(self, window, keysym_name, timeout=180.0):
        """(echo ms, answer ms) of one key typed into `window`."""
        self.drain()
        start = time.monotonic()
        self.key(keysym_name)
        until = start + timeout
        echo = None
        answer = None
        quiet_until = None
        while True:
            deadline = min(until, quiet_until) if quiet_until else until
            event, at = self.next_event(deadline)
            if event is None:
                break
            if event.type != self.d.extension_event.DamageNotify or event.drawable.id != window.id:
                continue
            area = event.area.width * event.area.height
            if echo is None:
                echo = at
                quiet_until = at + QUIET_S
            if area >= BIG_PAINT:
                answer = at
                quiet_until = at + QUIET_S
        echo_ms = (echo - start) * 1000 if echo else float("nan")
        answer_ms = ((answer or echo or start) - start) * 1000
        return echo_ms, max(echo_ms, answer_ms)


KEYSYMS = {" ": "space", ".": "period", "-": "minus", "/": "slash"}


def keysym_of(letter):
    return KEYSYMS.get(letter, letter)


def figures(samples):
    if not samples:
        return "—"
    return f"median {statistics.median(samples):8.1f}  max {max(samples):8.1f}"


class Desk:
    """A program folder of its own with the given databases."""

    def __init__(self, build, data, keep_index):
        self.folder = tempfile.mkdtemp(prefix="vxdesk-")
        shutil.copytree(os.path.join(build, "bin"), self.folder, dirs_exist_ok=True)
        for name in os.listdir(data):
            if name.endswith(".gdb") or (keep_index and name.endswith(".szukaj")):
                shutil.copy(os.path.join(data, name), self.folder)
        self.home = tempfile.mkdtemp(prefix="vxdesk-home-")

    def drop_index_files(self):
        for name in os.listdir(self.folder):
            if name.endswith(".szukaj"):
                os.remove(os.path.join(self.folder, name))

    def wait_for_index_files(self, timeout=600):
        """Until the program has written a kept file of each searched table."""
        wanted = {"bazavx.gdb-produkty.szukaj", "bazavx.gdb-kontrachent.szukaj",
                  "bazavx.gdb-dok.szukaj", "database.gdb-etoind.szukaj"}
        until = time.monotonic() + timeout
        while time.monotonic() < until and not wanted <= set(os.listdir(self.folder)):
            time.sleep(0.5)
        time.sleep(1)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)


def start(screen, command, home):
    """Starts `command`; (process, main window, ms to its first paint)."""
    screen.drain()
    started = time.monotonic()
    process = subprocess.Popen(
        command,
        env=screen.env({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    window, painted = screen.wait_painted_new_window(started)
    return process, window, (painted - started) * 1000


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def startups(screen, command, home, runs=6):
    times = []
    for _ in range(runs):
        process, _, ms = start(screen, command, home)
        times.append(ms)
        stop(process)
    return times


def type_texts(screen, window, texts, repeats, timeout=180.0):
    """Per text: the first pass's keys and the later passes' keys."""
    results = {}
    for text in texts:
        cold, warm = [], []
        for run in range(repeats):
            screen.key("a", ("Control_L",))
            screen.key("BackSpace")
            time.sleep(0.3)
            for letter in text:
                echo, answer = screen.keystroke(window, keysym_of(letter), timeout)
                (cold if run == 0 else warm).append((echo, answer))
        results[text] = (cold, warm)
    return results


def report_typing(title, results):
    print(f"\n{title}")
    print(f"  {'text':14} {'':6} {'echo ms (letter painted)':>36} {'answer ms (list painted)':>36}")
    for text, (cold, warm) in results.items():
        for label, keys in (("first", cold), ("later", warm)):
            if not keys:
                continue
            echoes = [e for e, _ in keys]
            answers = [a for _, a in keys]
            print(f"  {text:14} {label:6} {figures(echoes):>36} {figures(answers):>36}")


def engine_figures(build, data, texts):
    tool = os.path.join(build, "bench", "vxbench_engine")
    prefixes = []
    for text in texts:
        prefixes += [text[: i + 1] for i in range(len(text))]
    out = subprocess.run(
        [tool, data, "produkty", "nazwa", "nazwa", *prefixes],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    per_text = {}
    for line in out.splitlines():
        typed, matched, ms = line.split("\t")
        per_text[typed] = (int(matched), float(ms))
    attach = []
    for _ in range(5):
        begun = time.monotonic()
        subprocess.run([tool, data, "attach"], check=True)
        attach.append((time.monotonic() - begun) * 1000)
    return per_text, attach


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    build, data = (os.path.abspath(a) for a in sys.argv[1:])
    program = "VodezozazVX"
    screen = Screen()
    try:
        print(f"desk benchmark: {data}, screen 1366x768 on Xvfb :{screen.number}")
        bare_command = [os.path.join(build, "bench", "vxbench_bareqt")]
        home = tempfile.mkdtemp(prefix="vxdesk-home-")
        bare = startups(screen, bare_command, home)

        desk = Desk(build, data, keep_index=True)
        command = [os.path.join(desk.folder, program)]
        # A first start reads what the kept files lack and writes them.
        process, _, _ = start(screen, command, desk.home)
        desk.wait_for_index_files()
        stop(process)
        ours = startups(screen, command, desk.home)
        print("\nstart-up, process start to the main window painted (ms)")
        print(f"  bare Qt        first {bare[0]:8.1f}  later {figures(bare[1:])}")
        print(f"  this program   first {ours[0]:8.1f}  later {figures(ours[1:])}")

        engine, attach = engine_figures(build, desk.folder, TEXTS)
        print(f"  engine alone (attach, one query, as a process): first {attach[0]:.1f}  "
              f"later {figures(attach[1:])}")

        # Bare Qt: Alt+P opens its list.
        process, main_window, _ = start(screen, bare_command, home)
        screen.key("p", ("Alt_L",))
        window, _ = screen.wait_painted_new_window(time.monotonic())
        time.sleep(0.5)
        report_typing("bare Qt list, key by key", type_texts(screen, window, TEXTS, REPEATS))
        stop(process)

        # The product list with its tables in memory.
        process, _, _ = start(screen, command, desk.home)
        time.sleep(5)
        screen.key("p", ("Alt_L",))
        window, _ = screen.wait_painted_new_window(time.monotonic())
        time.sleep(0.5)
        report_typing(
            "product list, tables in memory, key by key", type_texts(screen, window, TEXTS, REPEATS)
        )
        stop(process)

        # At once after a start without kept files: the tables are being read.
        desk.drop_index_files()
        process, _, _ = start(screen, command, desk.home)
        screen.key("p", ("Alt_L",))
        window, _ = screen.wait_painted_new_window(time.monotonic())
        report_typing(
            "product list while the tables are read (first start without kept files)",
            type_texts(screen, window, ["xyz", "betonowy 55"], 2),
        )
        stop(process)

        print("\nengine alone, each text's statement (first screen, median ms)")
        for text in TEXTS:
            for i in range(len(text)):
                typed = text[: i + 1]
                matched, ms = engine[typed]
                print(f"  {typed:14} {matched:8d} rows {ms:10.2f}")
        desk.close()
        shutil.rmtree(home, ignore_errors=True)
    finally:
        screen.close()


if __name__ == "__main__":
    main()
