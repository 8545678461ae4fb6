#!/usr/bin/python3
"""A blind student's session with the page: Firefox ESR showing the page under the
real screen reader (Orca), worked by keys alone, Orca's speech read back from its
debug log at each step (the desktop's session, tests/scripts/orca_session.py,
with the browser in the program's place).

  orca_page.py SITE [--explore]

SITE is the built page's folder; it is served on this machine only. With
--explore each step's speech is printed and nothing is checked."""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "scripts"))
import orca_session  # noqa: E402

FIREFOX = "/usr/lib/firefox-esr/firefox-esr"

# No first-run pages, no updates, nothing asked: the page alone.
PREFS = """
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.sessionstore.resume_from_crash", false);
"""

# (step, keys, what must be heard), as in the desktop's session.
STEPS = [
    ("start", [], [r"Список значений"]),
    ("Tab: count field", ["Tab"], [r"Число элементов:.*200|200.*Число элементов:"]),
    ("Ctrl+A, 2, 0", ["ctrl+a", "2", "0"], [r"\b20\b"]),
    ("Tab Tab: Fill", ["Tab", "Tab"], [r"Заполнить поток"]),
    # What each command changed, said unasked (the page's live region).
    ("Space: Fill", ["space"], [r"Список значений, строк: 20\."]),
    # The list read line by line where its caret is.
    ("Shift+Tab x3: list", ["shift+Tab", "shift+Tab", "shift+Tab"], [r"^Список значений entry \d+;$"]),
    ("Down", ["Down"], [r"^\d+;$"]),
    ("Down", ["Down"], [r"^\d+;$"]),
    ("Tab x4: Find", ["Tab", "Tab", "Tab", "Tab"], [r"Найти минимум и максимум"]),
    ("Space: Find", ["space"], [r"Результаты: Минимум: \d+, Позиция минимума: \d+, Максимум: \d+, Позиция максимума: \d+"]),
    # The About box says everything it shows as it opens, as on the desktop.
    ("Shift+Tab: Swap", ["shift+Tab"], [r"^Поменять местами push button\.$"]),
    ("Space: Swap", ["space"], [r"Результаты: Минимум: \d+, Позиция минимума: \d+, Максимум: \d+, Позиция максимума: \d+"]),
    ("F1: About", ["F1"], [r"^О программе dialog Зерколь .*Задание: В поток записана", r"^OK push button\.$"]),
    ("Enter: closed", ["Return"], [r"^Поменять местами push button\.$"]),
    ("Shift+Tab x3: count field", ["shift+Tab", "shift+Tab", "shift+Tab"],
     [r"^Число элементов: 20 spin button\.$"]),
    ("Ctrl+A, -1", ["ctrl+a", "minus", "1"], [r"^-1$"]),
    ("Tab Tab: Fill", ["Tab", "Tab"], [r"^Заполнить поток push button\.$"]),
    # An error is read whole.
    ("Space: error", ["space"], [r"^zerkol dialog Out of memory while expanding memory stream\.$", r"^OK push button\.$"]),
    ("Enter: error closed", ["Return"], [r"^Заполнить поток push button\.$"]),
]


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def main():
    site = os.path.abspath(sys.argv[1])
    explore = "--explore" in sys.argv
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    s = orca_session.Session(FIREFOX)
    failures = []
    ok = False
    try:
        s.start()
        profile = os.path.join(s.root, "firefox")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            f.write(PREFS)
        env = dict(s.env, GNOME_ACCESSIBILITY="1", MOZ_CRASHREPORTER_DISABLE="1")
        browser = subprocess.Popen([FIREFOX, "--no-remote", "--profile", profile, "--new-instance", url], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(s.root, "firefox.err"), "w"), start_new_session=True)
        s.procs.append(browser)
        for name, keys, expected in STEPS:
            if keys:
                s.keys(*keys)
            heard = s.spoken(() if explore else expected)
            print("%-22s %s" % (name, " | ".join(heard)))
            if explore:
                continue
            problem = orca_session.check(heard, expected)
            if problem:
                failures.append("%s: %s\n    heard: %s" % (name, problem, " | ".join(heard)))
        ok = True
    finally:
        s.stop()
        server.shutdown()
        if failures or explore or not ok:
            print("log and errors kept in", s.root)
        else:
            shutil.rmtree(s.root, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
