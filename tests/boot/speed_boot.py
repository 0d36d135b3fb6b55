"""The speed run: the image's kernel booted again and again, interleaved, to
tty1's login prompt with neither unit, to the X unit's panel and to the
console unit's, each boot timed to what it shows last; each from the disk as
the image makes it (a cabinet's first boot) and from a copy of it that has
booted once (every later boot)."""

import collections
import hashlib
import os
import re
import statistics
import subprocess
import threading
import time

from guest import CONSOLE_BOOT, CONSOLE_UNIT, LAUNCHER_DRAWN, Run, USER, X_UNIT
from machine import GuestPanicked, Machine, MachineError

# The kernel words of a boot into tty1's login prompt with neither unit.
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
# The disks each round boots them from: the image's own, whose boot is a
# cabinet's first (its machine id made, its root grown, nothing kept from an
# earlier start), and a copy that has booted once into the X unit and been
# shut down, whose boots are the ones a cabinet has every day. Each boot
# drops what it writes, so that every settled boot is a second one.
DISKS = ("first", "settled")
# How often the screen is looked at while a machine boots, and for how long
# it must stay as it is to count as what the boot shows last.
SPEED_LOOK = 0.2
SPEED_SETTLED = 5
# The speed run times a 2-core cabinet, each vCPU on a host thread of its own
# (the other runs share one, machine.py): a boot that the emulator's
# stale-code fault takes down is booted again, up to this many times in all.
SPEED_THREADS = "tcg,thread=multi"
SPEED_TRIES = 3
# Where a boot's time goes, from the guest's own clock (seconds since its
# kernel started): each mark the first line that matches, in the journal or
# in X's log, for the boots that have it; its time the line's, or the one its
# group gives (the start that the display line names). Printed as
# information.
MARKS = [
    ("the console on the display", "journal", r"kernel: fbcon: .* is primary device"),
    ("the display's device", "journal", r"Found device sys-subsystem-drm-pinvolta_display\.device"),
    ("getty", "journal", r"Started getty@tty1\.service"),
    ("the user's check", "journal", r"Finished pinvolta-user@%s\.service" % USER),
    ("the unit's start", "journal", r"Start(?:ing|ed) pinvolta(?:-console)?@%s\.service" % USER),
    ("the unit's first command", "journal", r": pinvolta: (?:no )?display.*; starting (?:without one )?at ([\d.]+) s$"),
    ("X's first line", "xlog", r"."),
    ("X's screens", "xlog", r"before:config/udev: Adding input device"),
    ("X's keymap", "xlog", r"config/udev: Adding input device"),
    ("the launcher's first line", "journal", r": %s$" % re.escape(LAUNCHER_DRAWN[0])),
]


class SpeedRun(Run):
    """Boots of one image, each timed from the VM's start to the first
    screendump that shows what the boot shows last: the same pixels as once
    the machine has settled (the prompt's blinking cursor gives two such
    pictures). A screendump every SPEED_LOOK s, from the moment QEMU takes
    QMP, while the control shell is waited for apart."""

    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, X_UNIT)
        self.rounds = int(os.environ.get("PINVOLTA_BOOT_SPEED_ROUNDS", "2"))
        self.seen = collections.defaultdict(list)
        self.marked = collections.defaultdict(list)
        self.disks = {"first": None, "settled": os.path.join(self.work, "settled.raw")}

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
        return None  # no machine of the run's own: each boot starts one

    def speed_machine(self, append="", disk=None, keep=False):
        accel = SPEED_THREADS if self.accel == "tcg" else self.accel
        return Machine(self.image_dir, self.work, accel=accel, append=append, disk=disk, keep=keep)

    def ready(self, unit):
        """Whether the guest has started what the boot shows: UNIT's launcher
        has drawn its screen, or without one, getty runs on tty1."""
        if unit is None:
            return self.sh("systemctl is-active -q getty@tty1.service")[0] == 0
        journal = self.journal_since(0).splitlines()
        return all(line in journal for line in LAUNCHER_DRAWN)

    def marks(self, unit):
        """{mark: guest seconds} of MARKS that this boot's journal and, for
        the X unit, X's log have."""
        lines = {"journal": self.out("journalctl -b -o short-monotonic --no-pager"),
                 "xlog": self.sh("cat /var/log/pinvolta/Xorg.0.log")[1] if unit == X_UNIT else ""}
        found = {}
        for name, source, pattern in MARKS:
            timed = [(float(stamp), text) for stamp, text in
                     re.findall(r"^\[\s*([\d.]+)\]\s*(.*)$", lines[source], re.M)]
            before = pattern.startswith("before:")
            pattern = pattern[len("before:"):] if before else pattern
            for at, (stamp, text) in enumerate(timed):
                matched = re.search(pattern, text)
                if matched:
                    if matched.groups():
                        found[name] = float(matched.group(1))
                    elif not before:
                        found[name] = stamp
                    elif at > 0:
                        found[name] = timed[at - 1][0]
                    break
        return found

    def settle(self):
        """The settled disk: a copy of the image's booted once into the X
        unit's panel, its boot's jobs done, then shut down."""
        disk = self.disks["settled"]
        subprocess.run(["cp", "--sparse=always", os.path.join(self.image_dir, "disk.raw"), disk], check=True)
        self.use_unit(X_UNIT)
        self.machine = self.speed_machine(disk=disk, keep=True)
        try:
            self.machine.wait_for_shell(self.limits.boot)
            self.wait_for("the X unit's launcher", lambda: self.ready(X_UNIT), self.limits.panel)
            self.sh("systemctl is-system-running --wait", timeout=self.limits.boot)
            self.power_off()
        finally:
            self.machine.close()
        return "booted once and shut down after %.1f s" % (time.monotonic() - self.machine.started)

    def time_boot(self, disk, kind, screen, append, unit):
        if unit:
            self.use_unit(unit)
        for tries in range(1, SPEED_TRIES + 1):
            try:
                return self.timed_boot(disk, kind, screen, append, unit)
            except GuestPanicked as panic:
                if tries == SPEED_TRIES:
                    raise
                self.info("the %s boot to the %s again, the last one lost: %s" % (disk, kind, panic))

    def timed_boot(self, disk, kind, screen, append, unit):
        self.machine = self.speed_machine(append=append, disk=self.disks[disk])
        looks, done = [], threading.Event()
        watcher = threading.Thread(target=self.watch, args=(looks, done))
        watcher.start()
        try:
            self.machine.wait_for_shell(self.limits.boot)
            self.wait_for(kind, lambda: self.ready(unit), self.limits.panel)
            started = time.monotonic() - self.machine.started

            def settled():
                end = looks[-1][0]
                return end - started >= SPEED_SETTLED and \
                    len({digest for taken, digest in looks if taken >= end - SPEED_SETTLED}) <= 2
            self.wait_for("the screen settled", settled, self.limits.panel)
            done.set()
            watcher.join()
            end = looks[-1][0]
            last = {digest for taken, digest in looks if taken >= end - SPEED_SETTLED}
            first = next(taken for taken, digest in looks if digest in last)
            self.expect_screen(screen, self.shot())
            units = self.out("systemctl show -P ActiveState %s %s" % (X_UNIT, CONSOLE_UNIT)).split()
            self.marked[disk, kind].append(self.marks(unit))
            self.release = self.out(". /etc/os-release && echo \"Debian $VERSION_ID\"").strip()
        finally:
            done.set()
            watcher.join()
            self.machine.close()
        self.seen[disk, kind].append(first)
        return "%.1f s after the VM's start; units %s" % (first, "/".join(units))

    def run(self):
        settled = self.check("a copy of the disk settled", self.settle)
        for round in range(self.rounds):
            for disk in DISKS:
                if disk == "settled" and not settled:
                    continue
                for kind, screen, append, unit in SPEED_BOOTS:
                    self.check("round %d: %s boot to the %s" % (round + 1, disk, kind),
                               lambda: self.time_boot(disk, kind, screen, append, unit))
        for disk in DISKS:
            prompt = self.seen.get((disk, SPEED_BOOTS[0][0]))
            if not prompt:
                continue
            base = statistics.mean(prompt)
            for kind, *_ in SPEED_BOOTS:
                times = self.seen.get((disk, kind))
                if times:
                    mean = statistics.mean(times)
                    self.info("%s, %s boots, VM start to the %s: %s s, mean %.1f s, %.2fx the login prompt"
                              % (self.release, disk, kind, ", ".join("%.1f" % t for t in times), mean, mean / base))
                    self.info("%s, %s boots to the %s, guest's clock: %s"
                              % (self.release, disk, kind, self.steps_of(self.marked[disk, kind])))

    @staticmethod
    def steps_of(boots):
        """MARKS as their mean over BOOTS, the first in seconds since the
        guest's kernel started, each later one as the time since the one
        before it."""
        means = []
        for name, *_ in MARKS:
            seen = [marks[name] for marks in boots if name in marks]
            if seen:
                means.append((name, statistics.mean(seen)))
        return ", ".join("%s %s s" % (name, "%+.2f" % (mean - means[at - 1][1]) if at else "at %.2f" % mean)
                         for at, (name, mean) in enumerate(means))

    def close(self):
        if os.path.exists(self.disks["settled"]):
            os.unlink(self.disks["settled"])
