#!/usr/bin/env python3
"""A blind student's session: the program worked by keys alone while the real
screen reader (Orca) speaks, its speech read back from Orca's debug log.

Everything runs in a session of its own, started here: a virtual X display, a
session bus, the accessibility bus, a window manager, the speech server (its
sound sent to a null ALSA device) and Orca. Nothing of the caller's desktop is
used, so it runs the same in a container with no session bus, as root or not.

  orca_session.py PROGRAM [--explore]

With --explore each step's speech is printed and nothing is checked."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# On a loaded machine everything is slow: a step waits for what it must hear, up
# to its timeout, and then for Orca to be quiet a while.
START_TIMEOUT = 180
STEP_TIMEOUT = 60.0  # the longest a step may take to be spoken
QUIET = 1.2  # speech is over once Orca has said nothing new for this long


# Orca as it is installed, with three things of this session's own: its debug
# log is written line by line, so that what it says can be read as it says it;
# it is told of no other Orca, which it would otherwise refuse to run beside
# though each session has its own display and buses; and it keeps its process
# name, so that no other session's Orca finds it to refuse to start or to kill.
ORCA = """
import builtins, runpy, subprocess, sys, types
quiet_name = types.ModuleType("setproctitle")
quiet_name.setproctitle = lambda name: None
sys.modules["setproctitle"] = quiet_name
log, plain_open, plain_popen = sys.argv[1], builtins.open, subprocess.Popen
def line_buffered(file, mode="r", *args, **kwargs):
    if file == log and "w" in mode:
        kwargs["buffering"] = 1
    return plain_open(file, mode, *args, **kwargs)
class Popen(plain_popen):
    def __init__(self, args, *rest, **kwargs):
        if isinstance(args, str) and args.startswith("pgrep ") and args.endswith(" -x orca"):
            args = "true"
        super().__init__(args, *rest, **kwargs)
builtins.open = line_buffered
subprocess.Popen = Popen
sys.argv = ["orca"] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""


class Session:
    def __init__(self, program):
        self.program = program
        self.root = tempfile.mkdtemp(prefix="zerkol-orca-")
        self.log = os.path.join(self.root, "orca.log")
        self.procs = []
        self.read_at = 0
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "run")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "USER": os.environ.get("USER", "student"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            # No settings daemon: GSettings keeps what Orca asks in memory.
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "0",
        }
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        speechd = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(speechd)
        with open(os.path.join(speechd, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "alsa"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\n'
                    'LogDir "%s"\n' % os.path.join(self.root, "speechd-log"))

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", open(os.path.join(self.root, os.path.basename(args[0]) + ".err"), "w")),
                             start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def run(self, args, **kw):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30, **kw)

    def start(self):
        # The display: Xvfb picks a free number and writes it to the pipe.
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                   pass_fds=(w,))
        os.close(w)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise SystemExit("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode().strip()

        # The session bus.
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise SystemExit("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        # The accessibility bus, as a desktop session starts it.
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.wait(lambda: self.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                    "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"]).returncode == 0,
                  "the accessibility bus")
        # On a loaded machine openbox now and then gives up at once (status 1,
        # nothing said) while the new display settles: it is started again, a
        # few times at most.
        wm = None
        for attempt in range(3):
            wm = self.spawn(["openbox", "--sm-disable"])
            self.wait(lambda: wm.poll() is not None or
                      "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root"]).stdout,
                      "the window manager", lambda: "xprop -root: " + self.run(["xprop", "-root"]).stdout[:300])
            if wm.poll() is None:
                break
            time.sleep(0.5)
        if wm.poll() is not None:
            raise SystemExit("the window manager did not start (openbox exited with %s three times)" % wm.returncode)

        self.spawn(["/usr/bin/python3", "-c", ORCA, self.log, "--debug-file=" + self.log,
                    "--user-prefs=" + os.path.join(self.root, "orca-prefs")])
        self.wait(lambda: "SPEECH OUTPUT: 'Screen reader on.'" in self.text(), "Orca", timeout=START_TIMEOUT)
        self.spoken()


    def text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait(self, ready, what, why=None, timeout=90):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if ready():
                return
            time.sleep(0.1)
        raise SystemExit("%s did not start in %d s%s" % (what, timeout, " (%s)" % why() if why else ""))

    def spoken(self, expected=(), settle=QUIET):
        """The lines Orca speaks from now: once what is expected has been heard
        (or the step's time is up), until it has been quiet a while."""
        deadline = time.time() + STEP_TIMEOUT
        last = time.time()
        seen = len(self.text())
        wanted = [p for p in expected if not p.startswith(("!", "once:"))]
        while time.time() < deadline:
            time.sleep(0.1)
            now = len(self.text())
            if now != seen:
                seen, last = now, time.time()
                continue
            if wanted and check(utterances(self.text()[self.read_at:]), wanted):
                continue  # not all said yet
            # Speech may start a moment after the keys.
            if time.time() - last >= settle and (now > self.read_at or time.time() - last >= settle * 3):
                break
        text = self.text()
        fresh = text[self.read_at:]
        self.read_at = len(text)
        return utterances(fresh)

    def keys(self, *keys):
        # One run of xdotool, so that a key pressed twice is a double press to Orca.
        self.run(["xdotool", "key", "--delay", "150"] + list(keys))

    def stop(self):
        for p in reversed(self.procs):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
        # The speech server was started by Orca's client and left its group; it
        # writes where it runs.
        pidfile = os.path.join(self.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pidfile) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


def utterances(log):
    """What Orca said, in order: each record of its log starts with a time, and
    a spoken one reads SPEECH OUTPUT: 'what' followed by the voice it used."""
    said = []
    for record in re.split(r"^\d\d:\d\d:\d\d\.\d+ - ", log, flags=re.MULTILINE):
        m = re.match(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*(?:\{[^{}]*\}|None)?\s*$", record, re.S)
        if m:
            said.append(" ".join(m.group(1).split()))
    return said


def main():
    program = sys.argv[1]
    explore = "--explore" in sys.argv
    s = Session(program)
    failures = []
    ok = False
    try:
        s.start()
        env = dict(s.env, QT_QPA_PLATFORM="xcb")
        app = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(s.root, "program.err"), "w"), start_new_session=True)
        s.procs.append(app)
        steps = STEPS
        for name, keys, expected in steps:
            if keys:
                s.keys(*keys)
            heard = s.spoken(() if explore else expected)
            print("%-28s %s" % (name, " | ".join(heard)))
            if explore:
                continue
            problem = check(heard, expected)
            if problem:
                failures.append("%s: %s\n    heard: %s" % (name, problem, " | ".join(heard)))
        ok = True
    finally:
        s.stop()
        if failures or explore or not ok:
            print("log and errors kept in", s.root)
        else:
            shutil.rmtree(s.root, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


def check(heard, expected):
    """Each expected pattern must be heard, in this order; "!pattern" must not be
    heard at all in the step, and "once:pattern" exactly once."""
    at = 0
    for pattern in expected:
        if pattern.startswith("!"):
            bad = re.compile(pattern[1:])
            for line in heard:
                if bad.search(line):
                    return "heard %r" % line
            continue
        if pattern.startswith("once:"):
            want = re.compile(pattern[5:])
            times = sum(1 for line in heard if want.search(line))
            if times != 1:
                return "heard %r %d times, not once" % (pattern[5:], times)
            continue
        want = re.compile(pattern)
        while at < len(heard) and not want.search(heard[at]):
            at += 1
        if at == len(heard):
            return "did not hear %r in its place" % pattern
        at += 1
    return None


TASK = (r"Тема: «Потоки» -+ Задание: В поток записана последовательность целых чисел\. "
        r"Найти минимум и максимум и поменять их местами, не используя дополнительных потоков\.")

RESULTS = r"Результаты: Минимум: \d+, Позиция минимума: \d+, Максимум: \d+, Позиция максимума: \d+\."

# (step, keys, what must be heard). Orca echoes each key by its name ("tab",
# "left shift"); the patterns match what it says about the program. Of keys
# pressed in a row only the last place is checked: Orca rightly drops a place
# the focus has already left.
STEPS = [
    ("start", [], [r"^Зерколь frame\.$", r"^Список значений text\.$"]),
    # A spin button, named by its label, its value said once and whole.
    ("Tab: count field", ["Tab"],
     [r"^Исходные данные panel\.$", r"^Число элементов: 200 spin button\.$", r"^Сколько чисел записать в поток\.$",
      r"once:\b200\b", r"!selected", r"!\b20\b"]),
    # Where am I: the field's name once, with its value.
    ("KP_Enter: where am I", ["KP_Enter"], [r"once:Число элементов", r"\b200\b"]),
    ("Up", ["Up"], [r"^201$"]),
    ("Up", ["Up"], [r"^202$"]),
    ("Down", ["Down"], [r"^201$"]),
    # Typing a count: each key echoed, then the value once (not "1" after the
    # first key, "10" after the second).
    ("Ctrl+A, 1, 0", ["ctrl+a", "1", "0"],
     [r"^entire document selected$", r"^1$", r"^0$", r"^10$", r"once:^1$", r"once:^10$"]),
    ("Tab: maximum field", ["Tab"], [r"^Максимум: 255 spin button\.$", r"once:\b255\b", r"!selected"]),
    ("Tab: Fill", ["Tab"], [r"^Заполнить поток push button\.$", r"!unselected"]),
    # Empty results read as empty, not by their names.
    ("read the window", ["KP_Add", "KP_Add"],
     [r"^Число элементов: 10$", r"^Максимум: 255$", r"^Минимум:$", r"^Позиция:$", r"^Максимум:$", r"^Позиция:$",
      r"!минимума|максимума"]),
    # Each command's outcome is heard unasked.
    ("Space: Fill", ["space"], [r"^notification Список значений, строк: 10\.$"]),
    ("Shift+Tab x3: list", ["shift+Tab", "shift+Tab", "shift+Tab"],
     [r"^Список значений text\.$", r"^\d+;$"]),
    ("Down", ["Down"], [r"^\d+;$"]),
    ("Up", ["Up"], [r"^\d+;$"]),
    ("Tab x4: Find", ["Tab", "Tab", "Tab", "Tab"], [r"^Найти минимум и максимум push button\.$"]),
    ("Space: Find", ["space"], [r"^notification " + RESULTS + r"$"]),
    ("Shift+Tab: Swap", ["shift+Tab"], [r"^Поменять местами push button\.$"]),
    ("Space: Swap", ["space"], [r"^notification Список значений, строк: 10\. " + RESULTS + r"$"]),
    ("Tab: Find", ["Tab"], [r"^Найти минимум и максимум push button\.$"]),
    # The results as label and value, in the order they are shown.
    ("read the window", ["KP_Add", "KP_Add"],
     [r"^Заполнить поток$", r"^Минимум: \d+$", r"^Позиция: \d+$", r"^separator$", r"^Максимум: \d+$",
      r"^Позиция: \d+$", r"^Поменять местами$", r"^Zu$"]),
    # The About box says everything it shows as it opens.
    ("F1: About", ["F1"],
     [r"^О программе dialog Зерколь По дисциплине объектно-ориентированое программирование Версия 1\.0 "
      r"© 2026 Авторы программы «Зерколь» " + TASK + "$", r"^OK push button\.$"]),
    ("Tab: the task", ["Tab"], [r"^Тема и задание read only text\.$", r"^Тема: «Потоки»$"]),
    ("Down", ["Down"], [r"^\d+ dash characters$"]),
    ("Down", ["Down"], [r"^\d+ dash characters$"]),
    ("Down", ["Down"], [r"^Задание: В поток записана"]),
    ("Tab: OK", ["Tab"], [r"^OK push button\.$"]),
    ("Enter: closed", ["Return"], [r"^Зерколь frame\.$", r"^Найти минимум и максимум push button\.$"]),
    ("Shift+Tab x4: count field", ["shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"],
     [r"^Число элементов: 10 spin button\.$"]),
    ("type -1", ["minus", "1"], [r"^-1$", r"once:^-1$", r"!^-$", r"!unselected"]),
    ("Tab Tab: Fill", ["Tab", "Tab"], [r"^Заполнить поток push button\.$"]),
    # An error is read whole, and the focus comes back to the button.
    ("Space: error", ["space"],
     [r"^alert zerkol\.$", r"^Out of memory while expanding memory stream\.$", r"^OK push button\.$"]),
    ("Enter: error closed", ["Return"], [r"^Зерколь frame\.$", r"^Заполнить поток push button\.$"]),
]

if __name__ == "__main__":
    sys.exit(main())
