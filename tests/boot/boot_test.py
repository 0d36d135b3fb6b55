#!/usr/bin/env python3
"""The cabinet as it boots: a disk of amd64's read-only cabinet image
(scripts/cabinet-image.sh --read-only with tests/boot/test-image.sh) or of
arm64's scripts/boot-image.sh, booted under QEMU with a real systemd, Xorg
on tty1 and the package's unit, checked through screendumps, key presses
and the image's control shell.

    boot_test.py IMAGE_DIR WORK_DIR [x|console|display|cabinet|speed]

x (the default) starts the image's kernel (with the read-only overlay off)
into the X unit the image enables, pinvolta@arcade; console masks it and
boots pinvolta-console@arcade instead (through the kernel command line);
display boots the X unit with the display driver held back (an amd64
image's bochs, blacklisted on the kernel command line) and loads it by hand
later. cabinet boots the image whole, as a builder's disk larger than the
image, with no kernel given: through SeaBIOS, then after power cuts through
UEFI, the last time with read-only taken off. speed boots the image's kernel
again and again, interleaved: to tty1's login prompt with neither unit, to
the X unit's panel and to the console unit's, and prints how much later
than the prompt each unit shows its panel. Each check prints "ok" or
"FAIL" with what it saw, the times seen are printed as information, and the
run ends with "N passed, N failed". Only the bounds that tell a hang from a
slow machine are asserted, larger on an emulated processor (arm64)."""

import collections
import hashlib
import os
import re
import shlex
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from machine import Machine, MachineError, image_arch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = os.path.join(HERE, "screen.sh")
# The programs' console lines, exit keys and panel as their headers give them,
# by cmake/cabinet_facts.cmake's names; the exit keys by QEMU's names for them.
FACTS = dict(line.split("=", 1) for line in subprocess.run(
    ["cmake", "-P", os.path.join(HERE, "..", "..", "cmake", "cabinet_facts.cmake")],
    check=True, capture_output=True, encoding="utf-8").stdout.splitlines())
EXIT_KEYS = [{"SDLK_ESCAPE": "esc"}.get(key, key[len("SDLK_"):].lower()) for key in FACTS["EXIT_KEYS"].split()]
LAUNCHER_DRAWN = [FACTS["SCREEN_NAME"], FACTS["PANEL"].split()[0]]
USER = "arcade"
X_UNIT = "pinvolta@arcade.service"
CONSOLE_UNIT = "pinvolta-console@arcade.service"
# A root client of the unit's display, with the cookie the unit makes.
XAUTHORITY = "/run/pinvolta/Xauthority"
X_CLIENT = "DISPLAY=:0 XAUTHORITY=%s" % XAUTHORITY
# The console's modes, as the kernel's KDGETMODE and KDGKBMODE give them:
# text, and a keyboard that translates keys (K_XLATE or K_UNICODE).
CONSOLE_MODES = ("perl -e 'open(my $t, \"<\", \"/dev/tty1\") or die; my $m = pack(\"L\", 0); "
                 "ioctl($t, 0x4B3B, $m) or die; my $k = pack(\"L\", 0); ioctl($t, 0x4B44, $k) or die; "
                 "print unpack(\"L\", $m), \" \", unpack(\"L\", $k), \"\\n\"'")

# chvt N, as kbd's chvt switches (VT_ACTIVATE), without that package.
CHVT = "perl -e 'open(my $t, \"<\", \"/dev/tty0\") or die; ioctl($t, 0x5606, %d) or die'"

# The kernel words of a boot into the console unit in place of the X unit
# the image enables, and of one into tty1's login prompt with neither.
CONSOLE_BOOT = "systemd.mask=%s systemd.wants=%s" % (X_UNIT, CONSOLE_UNIT)
PROMPT_BOOT = "systemd.mask=%s" % X_UNIT
# A speed run's boots, in the order of each of its rounds: what each shows
# last, the screen check that tells it, its kernel words and the unit that
# shows it (none: getty). The rounds,
# PINVOLTA_BOOT_SPEED_ROUNDS (2), interleave them, so that a machine that
# slows down during the run slows each kind alike.
SPEED_BOOTS = [
    ("login prompt", "console", PROMPT_BOOT, None),
    ("X unit's panel", "launcher", "", X_UNIT),
    ("console unit's panel", "launcher", CONSOLE_BOOT, CONSOLE_UNIT),
]
# How often the screen is looked at while a machine boots, and for how long
# it must stay as it is to count as what the boot shows last.
SPEED_LOOK = 0.2
SPEED_SETTLED = 5

# Bounds that only a hang exceeds, under TCG on a loaded 2-core machine; an
# emulated arm64 processor is some two times slower again.
BOOT_LIMIT = 300
PANEL_LIMIT = 120
STOP_LIMIT = 15
FROZEN_STOP_LIMIT = 30
SLOWER = {"amd64": 1, "arm64": 2}

# The display the units wait for (the package's udev rule names it), and the
# drop-in with which the test shortens the wait's bound, as systemctl edit
# would make it.
DISPLAY_DEVICE = "sys-subsystem-drm-pinvolta_display.device"
SHORT_WAIT = 20
SHORT_WAIT_DROP_IN = "/etc/systemd/system/%s.d/override.conf" % DISPLAY_DEVICE
# The amd64 machine's display driver (-vga std), held back by the display run.
LATE_DRIVER = "bochs"
# The README's rotation of the X screen.
ROTATION_CONF = "/etc/X11/xorg.conf.d/10-rotate.conf"
# How long a cabinet takes to show its panel again once its display device is
# back, as README.md states it (under TCG a unit's start takes 5-10 s).
DISPLAY_BACK_LIMIT = 60
# A restart on a full root file system, as long as a restart takes.
FULL_DISK_PANEL_LIMIT = 20
# The cabinet image is written to a disk this much larger than itself.
IMAGE_DISK_LARGER = 2 << 30


class CheckFailed(Exception):
    pass


def files(listing):
    """[(path, size)] of "PATH SIZE" lines. The unit's private /tmp is made
    anew at each start and removed at each stop: its random name is taken
    out, and what it holds is left aside."""
    found = []
    for line in listing.splitlines():
        path, size = line.rsplit(" ", 1)
        path = re.sub(r"(systemd-private-)[^/]*", r"\1*", path)
        if not re.search(r"systemd-private-\*/tmp/", path):
            found.append((path, int(size)))
    return found


class Run:
    def __init__(self, image_dir, work_dir, accel, unit, append="", mode=None):
        self.image_dir = image_dir
        self.work = work_dir
        self.mode = mode
        self.accel = accel
        self.use_unit(unit)
        self.passed = 0
        self.failed = 0
        self.shots = 0
        os.makedirs(work_dir, exist_ok=True)
        for name in os.listdir(work_dir):
            if name.startswith("screen-"):
                os.unlink(os.path.join(work_dir, name))
        # The firmware a cabinet run boots through next (None: QEMU's -kernel).
        self.firmware = None
        if mode == "cabinet":
            self.firmware = "bios"
            # The image as a builder writes it to a disk larger than itself.
            self.disk = os.path.join(work_dir, "disk.raw")
            subprocess.run(["cp", "--sparse=always", os.path.join(image_dir, "disk.raw"), self.disk], check=True)
            os.truncate(self.disk, os.path.getsize(self.disk) + IMAGE_DISK_LARGER)
            self.written_digest = self.disk_digest()
        self.machine = self.start_machine(append)

    def use_unit(self, unit):
        self.unit = unit
        # What the README tells the operator to run to read the launcher's lines.
        self.journal = "journalctl -u " + unit.replace(".service", "")

    def start_machine(self, append=""):
        if self.firmware:
            return Machine(self.image_dir, self.work, accel=self.accel, firmware=self.firmware, disk=self.disk)
        return Machine(self.image_dir, self.work, accel=self.accel, append=append)

    # --- reporting

    def check(self, name, step):
        try:
            detail = step()
        except (CheckFailed, MachineError, subprocess.SubprocessError) as error:
            self.failed += 1
            print("FAIL %s: %s" % (name, error), flush=True)
            return False
        self.passed += 1
        print("ok   %s%s" % (name, " (%s)" % detail if detail else ""), flush=True)
        return True

    @staticmethod
    def info(text):
        print("time %s" % text, flush=True)

    # --- the guest

    def sh(self, command, timeout=60):
        return self.machine.sh(command, timeout)

    def out(self, command, timeout=60):
        return self.machine.out(command, timeout)

    def now(self):
        return self.out("date +%s.%N").strip()

    def journal_since(self, since):
        return self.out("%s -o cat --no-pager --since @%s" % (self.journal, since))

    def processes(self, selector):
        status, output = self.sh("pgrep %s" % selector)
        return output.split() if status == 0 else []

    # --- the screen

    def shot(self):
        self.shots += 1
        path = os.path.join(self.work, "screen-%03d.ppm" % self.shots)
        self.machine.screendump(path)
        return path

    def screen_is(self, kind, *paths):
        return subprocess.run(["bash", SCREEN, kind, *paths], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)

    def expect_screen(self, kind, *paths):
        result = self.screen_is(kind, *paths)
        if result.returncode != 0:
            raise CheckFailed(result.stdout.decode(errors="replace").strip())

    def wait_screen(self, kind, limit, negate=False):
        """Seconds until the screen is (or, negated, is no longer) KIND."""
        start = time.monotonic()
        while time.monotonic() - start < limit:
            shown = self.screen_is(kind, self.shot()).returncode == 0
            if shown != negate:
                return time.monotonic() - start
            time.sleep(0.5)
        raise CheckFailed("the screen was %s%s after %d s" % ("still " if negate else "not ", kind, limit))

    def expect_launcher_screen(self):
        self.expect_screen("launcher", self.shot())

    def wait_for(self, what, test, limit):
        start = time.monotonic()
        while time.monotonic() - start < limit:
            if test():
                return time.monotonic() - start
            time.sleep(0.5)
        raise CheckFailed("%s: not within %d s" % (what, limit))

    def expect_lines(self, since, *lines):
        journal = self.journal_since(since).splitlines()
        missing = [line for line in lines if line not in journal]
        if missing:
            raise CheckFailed("no line %s in `%s`; it has:\n%s" % (missing, self.journal, "\n".join(journal[-30:])))

    def wait_lines(self, since, lines, limit):
        def seen():
            journal = self.journal_since(since).splitlines()
            return all(line in journal for line in lines)
        try:
            return self.wait_for("the lines %s" % list(lines), seen, limit)
        except CheckFailed:
            self.expect_lines(since, *lines)
            raise

    def nothing_left(self):
        left = self.out("ps -u %s -o pid=,comm= ; ps -C Xorg,session -o pid=,user=,comm= || true" % USER).strip()
        if left:
            raise CheckFailed("processes left:\n" + left)

    # --- the checks

    def boot(self):
        self.machine.wait_for_shell(BOOT_LIMIT)
        self.wait_screen("panel", PANEL_LIMIT)
        self.info("VM start to panel: %.1f s" % (time.monotonic() - self.machine.started))
        self.expect_launcher_screen()

    def x_as_user(self):
        users = self.out("ps -C Xorg -o user=").split()
        if users != [USER]:
            raise CheckFailed("Xorg runs as %s, not %s" % (users, USER))

    def unit_holds_processes(self):
        cgroup = self.out("systemctl show -P ControlGroup %s" % self.unit).strip()
        members = set(self.out("cat /sys/fs/cgroup%s/cgroup.procs" % cgroup).split())
        for name in ("session", "Xorg", "pinvolta"):
            pids = self.processes("-x " + name)
            if not pids or not set(pids) <= members:
                raise CheckFailed("%s (%s) is not in the unit's cgroup %s" % (name, pids, cgroup))
        tasks = int(self.out("systemctl show -P TasksCurrent %s" % self.unit))
        if tasks < 5:
            raise CheckFailed("systemd counts %d tasks for the unit" % tasks)
        return "%d tasks in %s" % (tasks, cgroup)

    def display_closed(self):
        status, output = self.sh("DISPLAY=:0 XAUTHORITY=/nonexistent xdpyinfo >/dev/null")
        if status == 0:
            raise CheckFailed("a client without the cookie was let in")
        status, output = self.sh("%s xdpyinfo >/dev/null" % X_CLIENT)
        if status != 0:
            raise CheckFailed("a client with the cookie was refused: " + output)
        # Port 6000 is 1770 in /proc/net's hexadecimal, state 0A a listener.
        listeners = self.out("awk '$2 ~ /:1770$/ && $4 == \"0A\"' /proc/net/tcp /proc/net/tcp6")
        if listeners.strip():
            raise CheckFailed("something listens on TCP 6000: " + listeners)

    def escape_restarts(self):
        since = self.now()
        self.machine.send_key(EXIT_KEYS[0])
        pressed = time.monotonic()
        self.wait_screen("panel", 20, negate=True)
        self.wait_lines(since, [FACTS["EXIT_KEY_LINE"], FACTS["FAREWELL_LINE"]], 20)
        self.wait_screen("panel", PANEL_LIMIT)
        self.info("Esc to panel back (RestartSec=5 included): %.1f s" % (time.monotonic() - pressed))
        self.expect_launcher_screen()

    def restarts(self):
        return self.out("systemctl show -P NRestarts %s" % self.unit).strip()

    def vt_switch(self, by_keys=True):
        """A switch to tty2 and back, as an operator switches (Ctrl+Alt+F2,
        then Ctrl+Alt+F1; or chvt where the console's keyboard is SDL 2's,
        which switches nothing): the panel back within 10 s, drawn by the
        same launcher (no restart)."""
        pid = self.launcher_pid()
        restarts = self.restarts()
        if by_keys:
            self.machine.send_key("ctrl", "alt", "f2")
        else:
            self.out(CHVT % 2)
        self.wait_screen("panel", 30, negate=True)
        time.sleep(2)
        if by_keys:
            self.machine.send_key("ctrl", "alt", "f1")
        else:
            self.out(CHVT % 1)
        back = self.wait_screen("panel", 10)
        self.info("Ctrl+Alt+F1 to the panel back: %.1f s" % back)
        self.expect_launcher_screen()
        if self.launcher_pid() != pid or self.restarts() != restarts:
            raise CheckFailed("the launcher was started again (pid %s, then %s)" % (pid, self.launcher_pid()))
        return "back after %.1f s" % back

    def console_switch(self):
        """As the README tells an operator to switch: classic SDL's
        framebuffer driver (Debian 12) switches on Ctrl+Alt+Fn itself and
        holds off a switch from outside; SDL 2's KMS driver (Debian 13) reads
        the keyboard itself and switches nothing, so chvt does."""
        classic = self.out("dpkg-query -W -f='${Version}' libsdl1.2debian").startswith("1.2.15")
        return ("Ctrl+Alt+F2, then Ctrl+Alt+F1: " if classic else "chvt 2, then chvt 1: ") + \
            self.vt_switch(by_keys=classic)

    def stop(self):
        since = self.now()
        start = time.monotonic()
        self.out("systemctl stop %s" % self.unit, timeout=STOP_LIMIT * 4)
        took = time.monotonic() - start
        self.info("systemctl stop: %.1f s" % took)
        if took > STOP_LIMIT:
            raise CheckFailed("systemctl stop took %.1f s" % took)
        self.expect_lines(since, FACTS["FAREWELL_LINE"], "pinvolta session: pinvolta was stopped (status 143)")
        journal = self.journal_since(since)
        if "X connection to :0 broken" in journal:
            raise CheckFailed("the launcher lost its display during the stop")
        self.nothing_left()

    def login_prompt(self):
        self.wait_for("getty@tty1 active",
                      lambda: self.sh("systemctl is-active -q getty@tty1.service")[0] == 0, 20)
        self.wait_screen("console", 30)

    def start(self):
        start = time.monotonic()
        self.out("systemctl start %s" % self.unit, timeout=120)
        self.wait_screen("panel", PANEL_LIMIT)
        self.info("unit start to panel: %.1f s" % (time.monotonic() - start))
        self.expect_launcher_screen()

    def frozen_server_stop(self):
        self.out("kill -STOP $(pgrep -x Xorg)")
        start = time.monotonic()
        self.sh("systemctl stop %s" % self.unit, timeout=FROZEN_STOP_LIMIT * 3)
        took = time.monotonic() - start
        self.info("systemctl stop with X frozen: %.1f s" % took)
        if took > FROZEN_STOP_LIMIT:
            raise CheckFailed("systemctl stop took %.1f s with X frozen" % took)
        self.nothing_left()

    def stale_leftovers_start(self):
        # What a server killed outright leaves in the shared /tmp.
        self.out("mkdir -p /tmp/.X11-unix && echo 99999 >/tmp/.X0-lock && : >/tmp/.X11-unix/X0")
        self.start()

    def x_killed_restarts(self):
        since = self.now()
        self.out("kill -KILL $(pgrep -x Xorg)")
        self.wait_lines(since, [FACTS["DISPLAY_LOST_LINE"]], 30)
        self.drawn_again(since)

    def restarts_leave_nothing(self):
        count = ("find /home/%s /tmp /var/tmp /var/log -xdev -not -path '/var/log/journal/*' "
                 "-printf '%%p %%s\\n' | sort" % USER)
        cookies = []
        # Every command line of the guest, read as fast as the shell can while
        # the unit starts, for the cookie of each start.
        self.out("(while :; do cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\\0' ' '; done >/run/cmdlines) "
                 ">/dev/null 2>&1 & echo $! >/run/cmdlines.pid")
        before = None
        since = self.now()
        for round in range(10):
            self.out("systemctl restart %s" % self.unit, timeout=120)
            self.wait_for("the launcher running", lambda: bool(self.processes("-x -u %s pinvolta" % USER)),
                          PANEL_LIMIT)
            cookies += self.out("xauth -f %s list | awk '{print $3}'" % XAUTHORITY).split()
            if round == 0:
                before = self.out(count)
        # The prompt's own check after a restart comes RestartSec and 5 s later.
        time.sleep(15)
        prompts = self.out("journalctl -u getty@tty1.service -o cat --no-pager --since @%s" % since)
        if "Started" in prompts or not self.processes("-x -u %s pinvolta" % USER):
            raise CheckFailed("tty1's login prompt was started between restarts:\n" + prompts)
        after = self.out(count)
        self.out("kill $(cat /run/cmdlines.pid)")
        seen = [cookie for cookie in cookies
                if self.sh("grep -q %s /run/cmdlines" % cookie)[0] == 0]
        if seen:
            raise CheckFailed("the display's cookie was on a command line at %d of %d starts"
                              % (len(seen), len(cookies)))
        before, after = files(before), files(after)
        grown = collections.Counter(path for path, _ in after) - collections.Counter(path for path, _ in before)
        if grown:
            raise CheckFailed("files that nine restarts added:\n" + "\n".join(sorted(grown.elements())))
        added = sum(size for _, size in after) - sum(size for _, size in before)
        if added > 256 * 1024:
            raise CheckFailed("nine restarts added %d KiB" % (added // 1024))
        logs = sum(size for path, size in after if path.startswith("/var/log/pinvolta"))
        return "%d cookies unseen; %d files; X's logs %d KiB" % (len(cookies), len(after), logs // 1024)

    def drawn_again(self, since):
        """The next launcher has drawn its screen: a killed one leaves its
        picture on the console until then."""
        self.wait_lines(since, LAUNCHER_DRAWN, PANEL_LIMIT)
        self.wait_screen("panel", PANEL_LIMIT)
        self.expect_launcher_screen()

    def kill_unit(self):
        self.out("systemctl kill -s KILL %s" % self.unit)
        self.wait_for("the unit's processes gone", lambda: not self.processes("-u %s" % USER), 10)

    def unit_killed(self):
        since = self.now()
        self.kill_unit()
        self.drawn_again(since)

    # --- the console boot

    def console_usable(self):
        modes = self.out(CONSOLE_MODES).split()
        if modes[0] != "0" or modes[1] not in ("1", "3"):
            raise CheckFailed("tty1 is in display mode %s with keyboard mode %s, not text (0) and a "
                              "translating keyboard (1 or 3)" % tuple(modes))

    def no_x(self):
        if self.processes("-x Xorg"):
            raise CheckFailed("an X server runs")
        users = self.out("ps -C pinvolta -o user=").split()
        if users != [USER]:
            raise CheckFailed("the launcher runs as %s, not %s" % (users, USER))

    def launcher_pid(self):
        pids = self.processes("-x -u %s pinvolta" % USER)
        if len(pids) != 1:
            raise CheckFailed("not one launcher: %s" % pids)
        return pids[0]

    def other_keys_ignored(self):
        pid = self.launcher_pid()
        since = self.now()
        for keys in (["a"], ["kp_0"], ["1"], ["spc"], ["ret"], ["f1"], ["backspace"], ["shift", "1"], ["ctrl", "c"]):
            self.machine.send_key(*keys)
            time.sleep(0.2)
        time.sleep(2)
        if self.launcher_pid() != pid:
            raise CheckFailed("the launcher ended on keys that are not exit keys")
        if FACTS["EXIT_KEY_LINE"] in self.journal_since(since):
            raise CheckFailed("an exit line for a key that is not Esc or 0")
        self.expect_launcher_screen()

    def exit_key(self, *keys):
        since = self.now()
        self.machine.send_key(*keys)
        self.wait_lines(since, [FACTS["EXIT_KEY_LINE"], FACTS["FAREWELL_LINE"]], 20)
        self.wait_screen("panel", PANEL_LIMIT)

    def typed_at_prompt(self):
        before = self.shot()
        for key in ("a", "b", "c"):
            self.machine.send_key(key)
            time.sleep(0.3)
        time.sleep(1)
        self.expect_screen("typed", before, self.shot())
        # Nobody logs in: the prompt is started afresh.
        self.out("systemctl restart getty@tty1.service")

    def console_back(self):
        """tty1 as an operator finds it after a stop: text mode, a keyboard
        that translates, and a login prompt that echoes what is typed."""
        self.console_usable()
        self.login_prompt()
        self.typed_at_prompt()

    def console_stop(self):
        self.stop()
        self.console_back()

    def launcher_killed(self):
        since = self.now()
        self.out("kill -KILL %s" % self.launcher_pid())
        self.drawn_again(since)

    def killed_then_stopped(self):
        self.kill_unit()
        # Stopped while it waits to start again: nothing is left to shut down.
        self.out("systemctl stop %s" % self.unit, timeout=STOP_LIMIT * 4)
        self.nothing_left()
        self.console_back()

    def console_steps(self):
        return [
            ("boot to the panel on the console", self.boot),
            ("no X; the launcher runs as %s" % USER, self.no_x),
            ("the launcher's lines in `%s`" % self.journal,
             lambda: self.expect_lines(0, *LAUNCHER_DRAWN)),
            ("other keys, the keypad's 0 and Ctrl+C do nothing", self.other_keys_ignored),
            ("a switch to tty2 and back (keys on fbcon, chvt on KMS): the panel back, no restart",
             self.console_switch),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("the main 0 ends it too", lambda: self.exit_key(EXIT_KEYS[1])),
            ("Shift+Esc ends it too", lambda: self.exit_key("shift", EXIT_KEYS[0])),
            ("Ctrl+0 ends it too", lambda: self.exit_key("ctrl", EXIT_KEYS[1])),
            ("systemctl stop: BYE and 143, a usable console with its prompt", self.console_stop),
            ("systemctl start: the panel back", self.start),
            ("the launcher killed: the panel back", self.launcher_killed),
            ("every process killed, then stopped: a usable console with its prompt", self.killed_then_stopped),
            ("systemctl start: the panel back", self.start),
            ("every process killed: the unit starts it again", self.unit_killed),
            ("systemctl stop after the kills: a usable console", self.console_stop),
        ]

    def screen_stays_on(self):
        # X's own screen saver would blank the screen after 600 s without
        # input, DPMS power it down: the saver's timeout 0, and DPMS off (with
        # -dpms Xorg 21 offers no DPMS extension at all; without it, xset
        # says "DPMS is Enabled").
        state = self.out("%s xset q" % X_CLIENT)
        timeout = re.search(r"^Screen Saver:\n.*\n\s*timeout:\s*(\d+)", state, re.M)
        dpms = re.search(r"^DPMS \(.*\):\n(?:.*\n)*?\s*(DPMS is Disabled|Server does not have the DPMS Extension)",
                         state, re.M)
        if not timeout or timeout.group(1) != "0" or not dpms:
            raise CheckFailed("X's screen saver or DPMS is on:\n" + state)
        # The kernel's console, which tty1 shows once the unit is stopped,
        # does not blank either (the README says so).
        blank = self.out("cat /sys/module/kernel/parameters/consoleblank").strip()
        if blank != "0":
            raise CheckFailed("the kernel blanks its console after %s s" % blank)
        return "screen saver timeout 0; %s; consoleblank 0" % dpms.group(1)

    def full_disk(self):
        """The root file system filled to the last block (dd until it fails),
        then a restart: X's socket folder and keymaps are on the unit's own
        /tmp, in memory, and the panel comes."""
        self.sh("dd if=/dev/zero of=/fill bs=1M status=none", timeout=300)
        free = self.out("df --output=avail / | tail -n 1").strip()
        try:
            start = time.monotonic()
            self.out("systemctl restart %s" % self.unit, timeout=120)
            self.wait_screen("panel", FULL_DISK_PANEL_LIMIT)
            took = time.monotonic() - start
            self.info("restart to panel with the root file system full: %.1f s" % took)
            self.expect_launcher_screen()
        finally:
            self.out("rm -f /fill")
        return "%s KiB left; the panel %.1f s after the restart" % (free, took)

    def missing_user(self):
        """An instance for a user that does not exist, started beside the
        running one and then with tty1 free: given up at once, with one line
        of the user's check and nothing retried; the running cabinet left
        alone, and tty1's login prompt where nothing else holds tty1."""
        since = self.now()
        pid = self.launcher_pid()
        self.sh("systemctl start pinvolta@nosuch.service", timeout=60)
        if self.launcher_pid() != pid:
            raise CheckFailed("the instance for a missing user stopped the running cabinet")
        self.out("systemctl stop %s" % self.unit, timeout=STOP_LIMIT * 4)
        self.login_prompt()
        start = time.monotonic()
        self.sh("systemctl start pinvolta@nosuch.service", timeout=60)
        state = lambda: self.out("systemctl show -P ActiveState pinvolta@nosuch.service").strip()
        self.wait_for("the instance for a missing user inactive", lambda: state() in ("inactive", "failed"), 30)
        self.login_prompt()
        given_up = time.monotonic() - start
        time.sleep(15)
        lines = self.out("journalctl -u pinvolta-user@nosuch -o cat --no-pager --since @%s | grep -c '^pinvolta: there is no user nosuch:' || true"
                         % since).strip()
        starts = self.out("journalctl -u pinvolta@nosuch -o cat --no-pager --since @%s | grep -c '^Starting\|USER' || true"
                          % since).strip()
        if lines != "2" or starts != "0" or state() not in ("inactive", "failed"):
            raise CheckFailed("the user's check wrote %s lines for two starts, the instance has %s start lines "
                              "and is %s" % (lines, starts, state()))
        self.start()
        return "given up after %.1f s; tty1's prompt" % given_up

    def rotated(self):
        """The README's rotation: the output X names in its log turned left
        in a Monitor section; the launcher's screen as the viewer of the
        turned monitor sees it, the panel at 15,10 of the portrait screen."""
        output = self.out("grep -o 'Output [^ ]* connected' /var/log/pinvolta/Xorg.0.log | head -n 1").split()
        if len(output) != 3:
            raise CheckFailed("X's log names no connected output")
        self.out("mkdir -p /etc/X11/xorg.conf.d && printf 'Section \"Monitor\"\\n  Identifier \"%s\"\\n"
                 "  Option \"Rotate\" \"left\"\\nEndSection\\n' >%s" % (output[1], ROTATION_CONF))
        try:
            self.out("systemctl restart %s" % self.unit, timeout=120)
            self.wait_screen("left-panel", PANEL_LIMIT)
            self.expect_screen("left-launcher", self.shot())
            size = self.out("%s xdpyinfo | awk '/dimensions:/ {print $2}'" % X_CLIENT).strip()
        finally:
            self.out("rm -f %s" % ROTATION_CONF)
        self.start_again()
        return "%s turned left: %s" % (output[1], size)

    def x_arguments(self):
        """The README's X arguments: systemctl edit (on a terminal, as it
        wants one) with an editor that writes what the README says to, an
        empty ExecStart= and the unit's line with -dpi 120 added; a restart
        starts X with it, and systemctl revert takes it back. The editor is
        outside /run, which is mounted noexec."""
        unit_file = self.out("systemctl show -P FragmentPath %s" % self.unit).strip()
        lines = self.out("grep '^ExecStart=' %s" % unit_file).splitlines()
        if len(lines) != 1:
            raise CheckFailed("%s has the ExecStart= lines %s" % (unit_file, lines))
        editor, content = "/usr/local/sbin/edit-x-arguments", "/root/x-arguments.conf"
        override = "/etc/systemd/system/%s.d/override.conf" % self.unit
        # Typed where systemctl's own lines say (Debian 13's keeps only what
        # lies between its two, and names the file last, after a +LINE),
        # else in place of the whole file.
        edit = ("#!/bin/sh\nfor file do :; done\nif grep -q '^### Anything between here' \"$file\"; then\n"
                "  sed -i '/^### Anything between here/r %s' \"$file\"\nelse\n  cp %s \"$file\"\nfi\n"
                % (content, content))
        self.out("printf '%%s\\n' '[Service]' 'ExecStart=' %s >%s && printf '%%s' %s >%s && chmod 755 %s"
                 % (shlex.quote(lines[0] + " -dpi 120"), content, shlex.quote(edit), editor, editor))
        try:
            self.out("SYSTEMD_EDITOR=%s script -qec 'systemctl edit %s' /dev/null && test -s %s"
                     % (editor, self.unit, override))
            self.out("systemctl restart %s" % self.unit, timeout=120)
            self.wait_screen("panel", PANEL_LIMIT)
            self.expect_launcher_screen()
            arguments = self.out("ps -ww -C Xorg -o args=").strip()
            resolution = self.out("%s xdpyinfo | awk '/resolution:/ {print $2}'" % X_CLIENT).strip()
            if " -dpi 120" not in arguments or resolution != "120x120":
                raise CheckFailed("X runs as %r at %s dots per inch" % (arguments, resolution))
        finally:
            self.out("systemctl revert %s && rm -f %s %s" % (self.unit, editor, content))
        self.start_again()
        return resolution + " dots per inch"

    def start_again(self):
        self.out("systemctl restart %s" % self.unit, timeout=120)
        self.wait_screen("panel", PANEL_LIMIT)
        self.expect_launcher_screen()

    # --- the package's maintainer scripts

    def main_pid(self):
        return self.out("systemctl show -P MainPID %s" % self.unit).strip()

    def next_unit_runs(self):
        """Whether the running session has the environment of the later
        version's unit."""
        return self.sh("tr '\\0' '\\n' </proc/%s/environ | grep -qx PINVOLTA_BOOT_TEST_NEXT=1"
                       % self.main_pid())[0] == 0

    def no_reload_needed(self):
        need = self.out("systemctl show -P NeedDaemonReload %s" % self.unit).strip()
        status = self.sh("systemctl status --no-pager %s" % self.unit)[1]
        if need != "no" or "changed on disk" in status:
            raise CheckFailed("systemd was not reloaded (NeedDaemonReload=%s):\n%s" % (need, status))

    def install_restarts(self, package, next_unit):
        self.wait_for("the launcher running", lambda: bool(self.processes("-x -u %s pinvolta" % USER)), PANEL_LIMIT)
        before = self.main_pid()
        status, output = self.sh("DEBIAN_FRONTEND=noninteractive dpkg -i %s" % package, timeout=180)
        if status != 0:
            raise CheckFailed("dpkg -i %s failed:\n%s" % (package, output))
        self.no_reload_needed()
        after = self.main_pid()
        if after in ("0", before) or self.out("systemctl is-active %s || true" % self.unit).strip() != "active":
            raise CheckFailed("the running instance was not restarted (MainPID %s, then %s)" % (before, after))
        if self.next_unit_runs() != next_unit:
            raise CheckFailed("the instance runs on the %s unit" % ("earlier" if next_unit else "later"))
        # The maintainer scripts reload udev's rules and apply them again:
        # the display device stays.
        if self.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] != 0:
            raise CheckFailed("the display device is gone after the install")
        fragment = self.out("systemctl show -P FragmentPath %s" % self.unit).strip()
        if not fragment or self.sh("test -f %s" % fragment)[0] != 0:
            raise CheckFailed("the unit file %r is gone" % fragment)
        self.wait_screen("panel", PANEL_LIMIT)
        self.expect_launcher_screen()
        return "%s, %s" % (self.out("dpkg-query -W -f='${Version}' pinvolta"), fragment)

    def upgrade(self):
        return self.install_restarts("/root/pinvolta-next.deb", True)

    def downgrade(self):
        return self.install_restarts("/root/pinvolta.deb", False)

    def removal(self):
        # A drop-in of the builder's, which the removal keeps and the purge
        # takes, as it would one that systemctl edit made.
        self.out("mkdir -p /etc/systemd/system/%s.d && printf '[Service]\\nEnvironment=X=1\\n'"
                 " >/etc/systemd/system/%s.d/override.conf && systemctl daemon-reload" % (self.unit, self.unit))
        status, output = self.sh("DEBIAN_FRONTEND=noninteractive dpkg -r pinvolta", timeout=120)
        if status != 0:
            raise CheckFailed("dpkg -r failed:\n" + output)
        state = self.out("systemctl show --value -p LoadState -p ActiveState -p SubState %s" % self.unit).split()
        if state[1:] != ["inactive", "dead"]:
            raise CheckFailed("after the removal the instance is %s" % " ".join(state))
        self.no_reload_needed()
        self.nothing_left()
        self.login_prompt()
        # Without the package's rule udev names no display device any more.
        self.wait_for("the display device gone with the rule",
                      lambda: self.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] != 0, 20)
        return " ".join(state)

    def purge(self):
        status, output = self.sh("DEBIAN_FRONTEND=noninteractive dpkg -P pinvolta", timeout=120)
        if status != 0:
            raise CheckFailed("dpkg -P failed:\n" + output)
        left = self.out("find / /run -xdev -path /root -prune -o -path /proc -prune -o -name '*pinvolta*' -print")
        if left.strip():
            raise CheckFailed("the purge left:\n" + left)
        state = self.out("systemctl show -P LoadState %s" % self.unit).strip()
        if state != "not-found":
            raise CheckFailed("systemd still finds the unit: %s" % state)

    # --- the display that comes late

    def uptime(self):
        return float(self.out("cut -d ' ' -f 1 /proc/uptime"))

    def display_lines(self, since):
        return [line for line in self.journal_since(since).splitlines() if line.startswith("pinvolta: ")
                and (" display " in line or "no display" in line)]

    def waits_without_display(self):
        """Booted with the display driver held back: no display device, no
        X, and the unit's start waiting for the device."""
        self.machine.wait_for_shell(BOOT_LIMIT)
        time.sleep(20)
        if self.out("ls /sys/class/drm/ | grep -c '^card' || true").strip() != "0":
            raise CheckFailed("a DRM card is there without its driver")
        if self.processes("-x Xorg") or self.processes("-x session"):
            raise CheckFailed("X was started with no display device")
        jobs = self.out("systemctl list-jobs --no-legend --no-pager")
        if not re.search(r"^\s*\d+\s+%s\s+start\s+waiting" % re.escape(self.unit), jobs, re.M):
            raise CheckFailed("the unit's start is not waiting:\n" + jobs)
        if self.sh("test -e /var/log/pinvolta/Xorg.0.log")[0] == 0:
            raise CheckFailed("X has left a log already")
        return "%.0f s after the VM's start" % (time.monotonic() - self.machine.started)

    def starts_once_when_display_comes(self):
        """The driver loaded by hand: X starts, once, as the user, with a line
        that says when the display came, after the wait."""
        loaded = self.uptime()
        self.out("modprobe %s" % LATE_DRIVER)
        start = time.monotonic()
        self.wait_screen("panel", PANEL_LIMIT)
        self.info("driver loaded to panel: %.1f s" % (time.monotonic() - start))
        self.expect_launcher_screen()
        self.x_as_user()
        lines = self.display_lines(0)
        if len(lines) != 1:
            raise CheckFailed("not one start's display line: %s" % lines)
        came = re.match(r"pinvolta: display (card\d+-\S+).*, there from ([\d.]+) s after boot; starting at ([\d.]+) s$",
                        lines[0])
        if not came or float(came.group(2)) < loaded:
            raise CheckFailed("the line does not say that the display came when its driver was loaded "
                              "(at %.1f s): %s" % (loaded, lines[0]))
        restarts = self.out("systemctl show -P NRestarts %s" % self.unit).strip()
        if restarts != "0" or self.sh("test -e /var/log/pinvolta/Xorg.0.log.old")[0] == 0:
            raise CheckFailed("X was started more than once (NRestarts=%s, or an earlier X log)" % restarts)
        return lines[0]

    def display_card(self):
        return self.out("basename $(readlink -f /sys/class/drm/card0/device)").strip()

    def no_display_within_bound(self):
        """No display device within a shorter bound: the start waits that
        long, says so and goes on; X fails, and the restarts go on, each
        with its line."""
        self.out("systemctl stop %s" % self.unit, timeout=STOP_LIMIT * 4)
        self.unbound_card = self.display_card()
        self.unbound_driver = self.driver_dir()
        self.out("echo -n %s >/sys/bus/pci/drivers/%s/unbind" % (self.unbound_card, self.unbound_driver))
        self.wait_for("the display device gone",
                      lambda: self.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] != 0, 20)
        self.out("mkdir -p %s && printf '[Unit]\\nJobRunningTimeoutSec=%d\\n' >%s && systemctl daemon-reload"
                 % (os.path.dirname(SHORT_WAIT_DROP_IN), SHORT_WAIT, SHORT_WAIT_DROP_IN))
        since = self.now()
        start = time.monotonic()
        self.out("systemctl start --no-block %s" % self.unit)

        def no_display_lines():
            return [line for line in self.display_lines(since) if line.startswith("pinvolta: no display: ")]
        self.wait_for("the no-display line", lambda: len(no_display_lines()) >= 1, SHORT_WAIT + PANEL_LIMIT)
        first = time.monotonic() - start
        if not SHORT_WAIT - 1 < first < 2 * SHORT_WAIT + 10:
            raise CheckFailed("the start went on after %.1f s, not at the drop-in's %d s bound" % (first, SHORT_WAIT))
        self.wait_for("the no-display lines of two restarts", lambda: len(no_display_lines()) >= 3,
                      2 * (SHORT_WAIT + PANEL_LIMIT))
        self.info("start to the no-display line: %.1f s, then %.1f s to the second restart's"
                  % (first, time.monotonic() - start - first))
        return no_display_lines()[0]

    def driver_dir(self):
        return self.out("basename $(readlink -f /sys/class/drm/card0/device/driver)").strip()

    def display_back(self):
        """The driver back while the unit waits: the panel."""
        since = self.now()
        self.out("echo -n %s >/sys/bus/pci/drivers/%s/bind" % (self.unbound_card, self.unbound_driver))
        self.drawn_again(since)
        self.out("rm -r %s && systemctl daemon-reload" % os.path.dirname(SHORT_WAIT_DROP_IN))
        logs = self.out("ls /var/log/pinvolta").split()
        if sorted(logs) != ["Xorg.0.log", "Xorg.0.log.old"]:
            raise CheckFailed("X's logs after the failed starts: %s" % logs)

    def display_gone_and_back(self):
        """The card unbound from its driver while the panel is shown, then
        bound again: the unit stopped while the display is gone, and the
        panel back by itself once it is there again."""
        card, driver = self.display_card(), self.driver_dir()
        self.out("echo -n %s >/sys/bus/pci/drivers/%s/unbind" % (card, driver))
        gone = self.wait_for("the unit stopped with its display gone",
                             lambda: self.out("systemctl is-active %s || true" % self.unit).strip() == "inactive",
                             STOP_LIMIT * 2)
        self.nothing_left()
        self.out("echo -n %s >/sys/bus/pci/drivers/%s/bind" % (card, driver))
        start = time.monotonic()
        self.wait_screen("panel", DISPLAY_BACK_LIMIT)
        back = time.monotonic() - start
        self.info("display device back to the panel: %.1f s" % back)
        self.expect_launcher_screen()
        self.x_as_user()
        return "stopped %.1f s after the unbind; the panel %.1f s after the bind" % (gone, back)

    def display_steps(self):
        return [
            ("no display device: no X, the unit's start waits", self.waits_without_display),
            ("the display's driver loaded: X once, as %s, the line says when it came" % USER,
             self.starts_once_when_display_comes),
            ("no display within a %d s bound: the line, the start goes on, restarts" % SHORT_WAIT,
             self.no_display_within_bound),
            ("the display back: the panel, X's logs bounded after the failed starts", self.display_back),
            ("the display gone while shown, then back: the unit stopped, then the panel by itself",
             self.display_gone_and_back),
            ("systemctl stop: prompt, BYE and 143, nothing left", self.stop),
        ]

    def booted_by_firmware(self):
        efi = self.sh("test -d /sys/firmware/efi")[0] == 0
        if efi != (self.firmware == "uefi"):
            raise CheckFailed("booted %s UEFI" % ("through" if efi else "without"))
        failed = self.out("systemctl --failed --no-legend --plain").strip()
        if failed:
            raise CheckFailed("failed units:\n" + failed)
        return self.out("cat /proc/cmdline").strip()

    def root_grown(self):
        disk = int(self.out("lsblk -bdno SIZE /dev/vda"))
        device = self.out("findmnt -no SOURCE /").strip()
        partition = int(self.out("lsblk -bdno SIZE %s" % device))
        size = int(self.out("df -B1 --output=size / | tail -n 1"))
        image = os.path.getsize(os.path.join(self.image_dir, "disk.raw"))
        if disk - partition > image:
            raise CheckFailed("the root %s is %d bytes of a %d-byte disk" % (device, partition, disk))
        if size < image + IMAGE_DISK_LARGER * 9 // 10:
            raise CheckFailed("the root file system is %d bytes on a %d-byte partition" % (size, partition))
        return "%s: %d MiB of a %d MiB disk, an image of %d MiB" % (device, size >> 20, disk >> 20, image >> 20)

    def accounts(self):
        with open(os.path.join(self.image_dir, "root-hash")) as given:
            expected = given.read().strip()
        hashes = dict(line.split(":")[:2] for line in self.out("getent shadow root %s" % USER).splitlines())
        if hashes.get("root") != expected:
            raise CheckFailed("root's hash is %r, not the one given" % hashes.get("root"))
        if not hashes.get(USER, "").startswith(("!", "*")):
            raise CheckFailed("%s's account is not locked: %r" % (USER, hashes.get(USER)))

    def disk_digest(self):
        digest = hashlib.sha256()
        with open(self.disk, "rb") as disk:
            for block in iter(lambda: disk.read(1 << 24), b""):
                digest.update(block)
        return digest.hexdigest()

    def switch_on(self, firmware):
        """The machine started again through FIRMWARE, to the panel (after a
        power cut, QMP's quit)."""
        self.firmware = firmware
        self.machine = self.start_machine()
        self.boot()

    def power_cut(self, firmware):
        self.machine.close()
        self.switch_on(firmware)

    def root_in_ram(self):
        kind = self.out("findmnt -no FSTYPE /").strip()
        lower = self.out("findmnt -no SOURCE,OPTIONS /media/root-ro || true").split()
        if kind != "overlay" or not lower or not lower[1].startswith("ro,"):
            raise CheckFailed("/ is %s, the disk under it %s" % (kind, lower))
        self.out("echo written >/root/marker && sync")
        return "the disk %s %s under it" % tuple(lower)

    def written_nothing(self):
        self.machine.close()
        if self.disk_digest() != self.written_digest:
            raise CheckFailed("the disk changed during the read-only boot")
        self.switch_on("uefi")
        if self.sh("test -e /root/marker")[0] == 0:
            raise CheckFailed("/root/marker outlived the power cut")
        return self.booted_by_firmware()

    def read_only_off(self):
        """The README's way to change the disk for good, then a power cut:
        the root of the disk itself, written and grown."""
        self.out("overlayroot-chroot rm /etc/overlayroot.local.conf && sync", timeout=120)
        self.power_cut("uefi")
        kind = self.out("findmnt -no FSTYPE /").strip()
        if kind != "ext4":
            raise CheckFailed("/ is %s after the setting went" % kind)
        return self.booted_by_firmware()

    def image_steps(self):
        """The read-only image boots through SeaBIOS, then after power cuts
        through UEFI, the last time with its setting taken off: one disk,
        both firmwares, three boots."""
        return [
            ("boot through bios to the panel", self.boot),
            ("booted by its firmware, no unit failed", self.booted_by_firmware),
            ("the root in RAM over the disk read-only; root writes a file", self.root_in_ram),
            ("X runs as %s" % USER, self.x_as_user),
            ("root's password hash as given, %s's account locked" % USER, self.accounts),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("a power cut, then uefi: the panel, the file gone, the disk as it was, no unit failed",
             self.written_nothing),
            ("read-only taken off with overlayroot-chroot, a power cut: the panel, the disk's root",
             self.read_only_off),
            ("the root grown to the disk", self.root_grown),
        ]

    def install_running(self):
        status, output = self.sh("DEBIAN_FRONTEND=noninteractive dpkg -i /root/pinvolta.deb", timeout=180)
        if status != 0:
            raise CheckFailed("dpkg -i failed:\n" + output)
        self.wait_for("the display device", lambda: self.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] == 0, 20)

    def run(self):
        steps = {X_UNIT: self.x_steps, CONSOLE_UNIT: self.console_steps}[self.unit]()
        if self.mode == "display":
            steps = self.display_steps()
        elif self.mode == "cabinet":
            steps = self.image_steps()
        for name, step in steps:
            if not self.check(name, step) and self.machine.process.poll() is not None:
                print("FAIL the machine is gone: %s" % self.machine.qemu_log(), flush=True)
                self.failed += 1
                break

    def x_steps(self):
        return [
            ("boot to the panel", self.boot),
            ("X runs as %s" % USER, self.x_as_user),
            ("the unit holds X, the session and the launcher", self.unit_holds_processes),
            ("the launcher's lines in `%s`" % self.journal,
             lambda: self.expect_lines(0, *LAUNCHER_DRAWN)),
            ("only the cookie's holders on the display, no TCP", self.display_closed),
            ("a switch to tty2 and back: the panel back, no restart", self.vt_switch),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("systemctl stop: prompt, BYE and 143, nothing left", self.stop),
            ("a login prompt on tty1 after the stop", self.login_prompt),
            ("systemctl start: the panel back", self.start),
            ("X frozen: systemctl stop bounded, nothing left", self.frozen_server_stop),
            ("a start after a frozen server and stale X files", self.stale_leftovers_start),
            ("every process killed: the unit starts it again", self.unit_killed),
            ("X killed: the lost-display line, the panel back", self.x_killed_restarts),
            ("ten restarts: no login prompt, no cookie on a command line, no pile of files",
             self.restarts_leave_nothing),
            ("the screen stays on: no screen saver, no DPMS, no console blanking", self.screen_stays_on),
            ("X's arguments changed through systemctl edit, then reverted", self.x_arguments),
            ("X's output turned left: the panel at 15,10 of the portrait screen", self.rotated),
            ("a full root file system: a restart still gives the panel", self.full_disk),
            ("an instance for a user that does not exist: given up once, one line, tty1's prompt",
             self.missing_user),
            ("upgrade: systemd reloaded, the instance restarted on the new unit", self.upgrade),
            ("downgrade: systemd reloaded, the instance restarted on the old unit", self.downgrade),
            ("removal: the instance stopped, not retried, tty1's prompt back", self.removal),
            ("purge: nothing of the package or its instance left", self.purge),
            ("installed on the running machine: its display device there at once", self.install_running),
        ]

    def close(self):
        self.machine.close()


class SpeedRun(Run):
    """Boots of one image, each timed from the VM's start to the first
    screendump that shows what the boot shows last: the same pixels as once
    the machine has settled (the prompt's blinking cursor gives two such
    pictures). A screendump every SPEED_LOOK s, from the moment QEMU takes
    QMP, while the control shell is waited for apart."""

    def __init__(self, image_dir, work_dir, accel):
        super().__init__(image_dir, work_dir, accel, X_UNIT, mode="speed")
        self.rounds = int(os.environ.get("PINVOLTA_BOOT_SPEED_ROUNDS", "2"))
        self.seen = collections.defaultdict(list)

    def watch(self, looks, done):
        path = os.path.join(self.work, "look.ppm")
        while not done.is_set():
            taken = time.monotonic() - self.machine.started
            try:
                _, _, pixels = self.machine.screendump(path)
            except (MachineError, OSError):
                return
            looks.append((taken, hashlib.sha1(pixels).digest()))
            done.wait(SPEED_LOOK)

    def start_machine(self, append=""):
        return None  # each boot starts its own

    def ready(self, unit):
        """Whether the guest has started what the boot shows: UNIT's launcher
        has drawn its screen, or without one, getty runs on tty1."""
        if unit is None:
            return self.sh("systemctl is-active -q getty@tty1.service")[0] == 0
        journal = self.journal_since(0).splitlines()
        return all(line in journal for line in LAUNCHER_DRAWN)

    def time_boot(self, kind, screen, append, unit):
        if unit:
            self.use_unit(unit)
        self.machine = Machine(self.image_dir, self.work, accel=self.accel, append=append)
        looks, done = [], threading.Event()
        watcher = threading.Thread(target=self.watch, args=(looks, done))
        watcher.start()
        try:
            self.machine.wait_for_shell(BOOT_LIMIT)
            self.wait_for(kind, lambda: self.ready(unit), PANEL_LIMIT)
            started = time.monotonic() - self.machine.started

            def settled():
                end = looks[-1][0]
                return end - started >= SPEED_SETTLED and \
                    len({digest for taken, digest in looks if taken >= end - SPEED_SETTLED}) <= 2
            self.wait_for("the screen settled", settled, PANEL_LIMIT)
            done.set()
            watcher.join()
            end = looks[-1][0]
            last = {digest for taken, digest in looks if taken >= end - SPEED_SETTLED}
            first = next(taken for taken, digest in looks if digest in last)
            self.expect_screen(screen, self.shot())
            units = self.out("systemctl show -P ActiveState %s %s" % (X_UNIT, CONSOLE_UNIT)).split()
            self.release = self.out(". /etc/os-release && echo \"Debian $VERSION_ID\"").strip()
        finally:
            done.set()
            watcher.join()
            self.machine.close()
        self.seen[kind].append(first)
        return "%.1f s after the VM's start; units %s" % (first, "/".join(units))

    def run(self):
        for round in range(self.rounds):
            for kind, screen, append, unit in SPEED_BOOTS:
                self.check("round %d: boot to the %s" % (round + 1, kind),
                           lambda: self.time_boot(kind, screen, append, unit))
        prompt = self.seen.get(SPEED_BOOTS[0][0])
        if not prompt:
            return
        base = statistics.mean(prompt)
        for kind, *_ in SPEED_BOOTS:
            if self.seen.get(kind):
                mean = statistics.mean(self.seen[kind])
                self.info("%s, VM start to the %s: %s s, mean %.1f s, %.2fx the login prompt"
                          % (self.release, kind, ", ".join("%.1f" % t for t in self.seen[kind]), mean, mean / base))

    def close(self):
        pass


def main():
    global BOOT_LIMIT, PANEL_LIMIT, STOP_LIMIT, FROZEN_STOP_LIMIT
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["x"], ["console"], ["display"], ["cabinet"], ["speed"]):
        print(__doc__, file=sys.stderr)
        return 2
    image_dir, work_dir = sys.argv[1:3]
    slower = SLOWER[image_arch(image_dir)]
    BOOT_LIMIT, PANEL_LIMIT, STOP_LIMIT, FROZEN_STOP_LIMIT = (
        limit * slower for limit in (BOOT_LIMIT, PANEL_LIMIT, STOP_LIMIT, FROZEN_STOP_LIMIT))
    accel = os.environ.get("PINVOLTA_BOOT_ACCEL", "tcg")
    if sys.argv[3:] == ["console"]:
        run = Run(image_dir, work_dir, accel, CONSOLE_UNIT, CONSOLE_BOOT)
    elif sys.argv[3:] == ["speed"]:
        run = SpeedRun(image_dir, work_dir, accel)
    elif sys.argv[3:] == ["display"]:
        run = Run(image_dir, work_dir, accel, X_UNIT, "modprobe.blacklist=%s" % LATE_DRIVER, mode="display")
    elif sys.argv[3:] == ["cabinet"]:
        run = Run(image_dir, work_dir, accel, X_UNIT, mode="cabinet")
    else:
        run = Run(image_dir, work_dir, accel, X_UNIT)
    try:
        run.run()
    finally:
        run.close()
    print("%d passed, %d failed" % (run.passed, run.failed))
    return 0 if run.failed == 0 and run.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
