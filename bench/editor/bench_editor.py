#!/usr/bin/env python3
"""What an open editor costs the machine, side by side with the peers' own
editors in the same hosts: `make bench-editor`.

Starts its own X server (Xvfb, software rendering), window manager
(openbox), session bus and JACK server (dummy driver, 48 kHz, 256 frames),
then, round by round, opens each editor in its host and measures:

- first paint: launch of the host to the editor's window showing a drawing
  (window_probe polls the window's pixels; a host's menu bar is left out);
- PSS of the host and every process under it (/proc/PID/smaps_rollup);
- CPU while idle, while dragging the main control (xdotool) and, for this
  plugin, with the LFO switched on (a click on its switch): the editor's
  own processes (the host's process tree without the host) and the host
  process itself, in % of one core (/proc/PID/stat utime + stime);
- what one editor costs in editor_host (a GTK 3 host that opens the same UI
  twice; GTK 2 UIs cannot be shown there): the PSS of the host with it and,
  for this plugin, of its own processes (helper, web, network) alone, and
  what a second editor in the same host process adds.

A benchmark, not a test: it polls and sleeps, and its figures move with the
machine's load.
"""
import argparse
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

OWN_URI = "urn:tovik:murmel"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
HOST_MENU = 40      # pixels at the top of a jalv window that belong to its menu bar
SETTLE_S = 3.0      # after first paint, before measuring: the page finishes loading
PAINT_TIMEOUT_S = 30.0
DRAG_STEP_S = 0.016
FRAMES_S = 5.0     # counting the frames shown with the LFO on, after its CPU
DRAG_SPAN_PX = 60   # the pointer goes this far up from where it pressed, and back


@dataclass
class Editor:
    label: str
    host: str
    uri: str
    # Where the main control is, in pixels from the window's left and bottom
    # edge (the editor sits below the host's menu bar, whose height varies).
    drag: tuple
    lfo_switch: tuple = None  # the LFO's on switch, same coordinates
    own: bool = False

    @property
    def name(self):
        return f"{self.label} ({self.host})"


EDITORS = [
    Editor("this plugin", "jalv.gtk3", OWN_URI, drag=(80, 463), lfo_switch=(424, 188), own=True),
    Editor("this plugin", "jalv.qt5", OWN_URI, drag=(80, 463), lfo_switch=(424, 188), own=True),
    Editor("Guitarix wah", "jalv.gtk3", "http://guitarix.sourceforge.net/plugins/gxautowah#wah",
           drag=(123, 190)),
    Editor("Calf Envelope Filter", "jalv.qt5", "http://calf.sourceforge.net/plugins/EnvelopeFilter",
           drag=(130, 80)),
    Editor("x42 fil4", "jalv.gtk3", "http://gareus.org/oss/lv2/fil4#mono", drag=(255, 307)),
]


@dataclass
class Figures:
    paint: list = field(default_factory=list)         # s
    pss: list = field(default_factory=list)           # MB
    idle: list = field(default_factory=list)          # (editor %, host %)
    lfo: list = field(default_factory=list)
    lfo_frames: list = field(default_factory=list)  # changes of the window's picture per second
    drag: list = field(default_factory=list)
    first_in_host: list = field(default_factory=list)  # MB, editor_host with one editor
    first_own: list = field(default_factory=list)      # MB, that editor's processes alone
    second: list = field(default_factory=list)         # MB added by the second


# --- processes -------------------------------------------------------------

def parents():
    """pid -> parent pid for every process."""
    result = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            result[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            pass
    return result


def tree(root):
    """root and all processes under it."""
    by_parent = {}
    for pid, parent in parents().items():
        by_parent.setdefault(parent, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(by_parent.get(pid, []))
    return found


def ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def pss_mb(pids):
    total_kb = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total_kb += int(line.split()[1])
                        break
        except OSError:
            pass
    return total_kb / 1024


# This plugin's editor processes by name (/proc/PID/comm, 15 characters).
EDITOR_PROCESSES = {"tovik-murmel-we": "helper", "WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


class Cpu(tuple):
    """(others %, root %), and `parts`: % per editor process kind."""
    parts = {}


def cpu_while(root, action):
    """CPU of root's tree while action() runs: (others %, root %)."""
    start_pids = tree(root)
    start = {pid: ticks(pid) for pid in start_pids}
    t0 = time.monotonic()
    action()
    wall = time.monotonic() - t0
    end_pids = set(start_pids) | set(tree(root))
    used = {}
    for pid in end_pids:
        now = ticks(pid)
        if now is not None:
            used[pid] = now - (start.get(pid) or 0)
    to_percent = lambda t: 100.0 * t / CLOCK_TICKS / wall
    host = used.get(root, 0)
    result = Cpu((to_percent(sum(used.values()) - host), to_percent(host)))
    result.parts = {}
    for pid, t in used.items():
        kind = EDITOR_PROCESSES.get(command_name(pid))
        if kind and pid != root:
            result.parts[kind] = result.parts.get(kind, 0) + to_percent(t)
    return result


def stop(process, grace_s=10):
    """Ends a host we started and anything it left behind."""
    left = tree(process.pid)
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pid in left[1:]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# --- the session: X server, window manager, bus, JACK ------------------------

class Session:
    def __init__(self, build, bundle, home, shots):
        self.build = build
        self.shots = shots
        self.processes = []
        self.temp = tempfile.mkdtemp(prefix="bench-editor-")
        runtime = os.path.join(self.temp, "runtime")
        os.mkdir(runtime, 0o700)
        lv2 = os.path.join(self.temp, "lv2")
        os.mkdir(lv2)
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "tovik-murmel.lv2"))
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                     "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.env.update(HOME=os.path.abspath(home), XDG_RUNTIME_DIR=runtime,
                        LV2_PATH=lv2 + ":/usr/lib/lv2", JACK_DEFAULT_SERVER=f"bench-editor-{os.getpid()}",
                        NO_AT_BRIDGE="1")

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            sys.exit("bench-editor: Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self.spawn(["openbox"])
        self.spawn(["jackd", "--no-realtime", "-n", self.env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                    "-r", "48000", "-p", "256"])
        subprocess.run(["jack_wait", "-w", "-t", "10", "-s", self.env["JACK_DEFAULT_SERVER"]],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def spawn(self, argv, **options):
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            stop(process, grace_s=5)
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (AttributeError, ProcessLookupError):
            pass
        shutil.rmtree(self.temp, ignore_errors=True)

    def probe(self, pid, start, count=1, top=HOST_MENU):
        """Waits for `count` painted windows of pid: [(seconds, x, y, w, h, window)]."""
        result = subprocess.run([os.path.join(self.build, "bench/editor/window_probe"), "paint",
                                 str(pid), repr(start), str(PAINT_TIMEOUT_S), str(count), str(top)],
                                env=self.env, capture_output=True, text=True)
        windows = []
        for line in result.stdout.splitlines():
            _, seconds, window, x, y, w, h = line.split()
            windows.append((float(seconds), int(x), int(y), int(w), int(h), window))
        return windows if len(windows) >= count else None

    def frames(self, window, seconds):
        """How often the window's picture changes, per second."""
        result = subprocess.run([os.path.join(self.build, "bench/editor/window_probe"), "frames", window,
                                 str(seconds)], env=self.env, capture_output=True, text=True)
        fields = result.stdout.split()
        return float(fields[1]) if len(fields) == 2 else None

    def xdotool(self, *commands):
        subprocess.run(["xdotool", *map(str, commands)], env=self.env, check=True)

    def screenshot(self, name):
        """The whole screen into the --shots folder, if one was given."""
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(self.shots, name + ".png")],
                           env=self.env, check=False)


# --- one editor ----------------------------------------------------------------

def drag_commands(x, y, seconds):
    """Press at (x, y), move up by DRAG_SPAN_PX and back, once every 2 s, for
    `seconds`; release at the top, so the control is left moved."""
    commands = ["mousemove", x, y, "mousedown", 1]
    half = 1.0 / DRAG_STEP_S  # steps in 1 s
    for k in range(1, int(seconds / DRAG_STEP_S) + 1):
        phase = (k / half) % 2
        offset = phase if phase < 1 else 2 - phase
        commands += ["mousemove", x, round(y - DRAG_SPAN_PX * offset), "sleep", DRAG_STEP_S]
    return commands + ["mousemove", x, y - DRAG_SPAN_PX, "sleep", 0.1, "mouseup", 1]


def shot_name(editor, what):
    return "".join(c if c.isalnum() else "-" for c in f"{editor.label}-{editor.host}-{what}").lower()


def measure_editor(session, editor, figures, seconds, drag_seconds):
    start = time.monotonic()
    host = subprocess.Popen([editor.host, editor.uri], env=session.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        windows = session.probe(host.pid, start)
        if not windows:
            print(f"bench-editor: {editor.name}: no painted window within {PAINT_TIMEOUT_S:.0f} s",
                  file=sys.stderr)
            return
        paint, x, y, w, h, window = windows[0]
        figures.paint.append(paint)
        time.sleep(SETTLE_S)
        figures.pss.append(pss_mb(tree(host.pid)))
        session.screenshot(shot_name(editor, "painted"))
        figures.idle.append(cpu_while(host.pid, lambda: time.sleep(seconds)))
        at = lambda point: (x + point[0], y + h - point[1])
        if editor.lfo_switch:
            # With the pedal where it starts, so the LFO moves the position
            # both ways; switched off again before the drag.
            session.xdotool("mousemove", *at(editor.lfo_switch), "click", 1)
            time.sleep(1)
            figures.lfo.append(cpu_while(host.pid, lambda: time.sleep(seconds)))
            frames = session.frames(window, FRAMES_S)
            if frames is not None:
                figures.lfo_frames.append(frames)
            session.screenshot(shot_name(editor, "lfo-on"))
            session.xdotool("mousemove", *at(editor.lfo_switch), "click", 1)
            time.sleep(1)
        commands = drag_commands(*at(editor.drag), drag_seconds)
        figures.drag.append(cpu_while(host.pid, lambda: session.xdotool(*commands)))
        session.screenshot(shot_name(editor, "dragged"))
    finally:
        stop(host)


def measure_second_editor(session, editor, figures):
    start = time.monotonic()
    host = subprocess.Popen([os.path.join(session.build, "bench/editor/editor_host"), editor.uri],
                            env=session.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        if not session.probe(host.pid, start, count=1, top=0):
            return
        time.sleep(SETTLE_S)
        processes = tree(host.pid)
        one = pss_mb(processes)
        own = pss_mb([pid for pid in processes if pid != host.pid]) if editor.own else None
        host.stdin.write("open\n")
        host.stdin.flush()
        if not session.probe(host.pid, time.monotonic(), count=2, top=0):
            return
        time.sleep(SETTLE_S)
        figures.first_in_host.append(one)
        if own is not None:
            figures.first_own.append(own)
        figures.second.append(pss_mb(tree(host.pid)) - one)
    finally:
        host.stdin.close()
        stop(host)


def warm_up(session, editor):
    """One launch to first paint, unmeasured: disk and WebKit caches warm."""
    start = time.monotonic()
    host = subprocess.Popen([editor.host, editor.uri], env=session.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        windows = session.probe(host.pid, start)
        time.sleep(1)
        return windows[0][0] if windows else None
    finally:
        stop(host)


# --- report ----------------------------------------------------------------------

def spread(values, digits):
    if not values:
        return "n/a"
    if len(values) == 1:
        return f"{values[0]:.{digits}f}"
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def cpu_cell(pairs, own):
    """Editor processes / host process; a peer's editor has no processes."""
    if not pairs:
        return "n/a"
    editor = spread([p[0] for p in pairs], 1) if own else "-"
    return f"{editor} / {spread([p[1] for p in pairs], 1)}"


def total(pairs):
    return statistics.median([p[0] + p[1] for p in pairs]) if pairs else None


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    def version(package):
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                              text=True).stdout or "?"
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {model} ({os.cpu_count()} cores), "
            f"{platform.system()} {platform.release()}, WebKitGTK {version('libwebkit2gtk-4.1-0')}, "
            f"jalv {version('jalv')}, Xvfb (software rendering), load average {os.getloadavg()[0]:.1f}")


def report(results, rounds, seconds, drag_seconds):
    print(f"\n{machine()}; {rounds} round(s), idle and LFO over {seconds:.0f} s, drag over {drag_seconds:.0f} s;"
          " median (min-max). CPU in % of one core as editor processes / host process; a peer's editor"
          " runs inside its host, so its figure is the host's.\n")
    print("| editor (host) | first paint, s | PSS host + children, MB | CPU idle | CPU LFO on"
          " | frames/s LFO on | CPU dragging | PSS of one editor in editor_host, MB"
          " | of which the editor's own processes, MB | PSS a second editor adds, MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for editor, f in results:
        print(f"| {editor.name} | {spread(f.paint, 2)} | {spread(f.pss, 0)} | {cpu_cell(f.idle, editor.own)}"
              f" | {cpu_cell(f.lfo, editor.own)} | {spread(f.lfo_frames, 0)} | {cpu_cell(f.drag, editor.own)}"
              f" | {spread(f.first_in_host, 0)} | {spread(f.first_own, 0)} | {spread(f.second, 1)} |")

    print("\nThis plugin's editor processes one by one (CPU in % of one core, median (min-max)):\n")
    print("| editor (host) | while | helper | web process | network process |")
    print("|---|---|---|---|---|")
    for editor, f in results:
        if not editor.own:
            continue
        for what, pairs in (("LFO on", f.lfo), ("dragging", f.drag)):
            cells = [spread([p.parts.get(kind, 0) for p in pairs], 1) for kind in ("helper", "web", "network")]
            print(f"| {editor.name} | {what} | " + " | ".join(cells) + " |")

    print("\nThis plugin's editor against each peer's (medians; CPU as editor + host):\n")
    print("| this plugin (host) / peer | first paint | PSS | CPU idle | CPU dragging | second editor |")
    print("|---|---|---|---|---|---|")
    # A peer's figure below `floor` (1 MB, 0.5 % of a core) is noise: no ratio.
    ratio = lambda a, b, floor=0: f"{a / b:.1f}x" if a is not None and b is not None and b > floor else "n/a"
    median = lambda values: statistics.median(values) if values else None
    for own, mine in results:
        if not own.own:
            continue
        for peer, theirs in results:
            if peer.own:
                continue
            print(f"| {own.host} / {peer.name} | {ratio(median(mine.paint), median(theirs.paint))}"
                  f" | {ratio(median(mine.pss), median(theirs.pss), 1)}"
                  f" | {ratio(total(mine.idle), total(theirs.idle), 0.5)}"
                  f" | {ratio(total(mine.drag), total(theirs.drag), 0.5)}"
                  f" | {ratio(median(mine.second), median(theirs.second), 1)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build directory (default: build)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20, help="idle and LFO measuring time")
    parser.add_argument("--drag-seconds", type=float, default=10)
    parser.add_argument("--only", help="measure only the editors whose name contains this text")
    parser.add_argument("--bundle", help="this plugin's bundle (default: BUILD/tovik-murmel.lv2)")
    parser.add_argument("--shots", help="save screenshots of each editor into this folder")
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "dbus-daemon", "jackd", "jack_wait", "xdotool", "jalv.gtk3", "jalv.qt5"):
        if not shutil.which(tool):
            sys.exit(f"bench-editor: {tool} is missing (tools/install-deps bench)")
    for tool in ("window_probe", "editor_host"):
        if not os.access(os.path.join(args.build, "bench/editor", tool), os.X_OK):
            sys.exit(f"bench-editor: {args.build}/bench/editor/{tool} is not built")

    editors = [e for e in EDITORS if not args.only or args.only in e.name]
    results = [(e, Figures()) for e in editors]
    bundle = args.bundle or os.path.join(args.build, "tovik-murmel.lv2")
    session = Session(args.build, bundle, os.path.join(args.build, "bench-editor-home"), args.shots)
    try:
        session.start()
        for editor in editors:
            first = warm_up(session, editor)
            print(f"warm-up: {editor.name}: first paint {first if first is None else round(first, 2)} s",
                  file=sys.stderr)
        for r in range(args.rounds):
            for editor, figures in results:
                print(f"round {r + 1}: {editor.name}", file=sys.stderr)
                measure_editor(session, editor, figures, args.seconds, args.drag_seconds)
                if editor.host == "jalv.gtk3" or not any(e.uri == editor.uri and e.host == "jalv.gtk3"
                                                         for e in editors):
                    measure_second_editor(session, editor, figures)
    finally:
        session.close()
    report(results, args.rounds, args.seconds, args.drag_seconds)


if __name__ == "__main__":
    main()
