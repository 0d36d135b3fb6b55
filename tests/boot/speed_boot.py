"""The speed run: the image's kernel booted again and again, interleaved, to
tty1's login prompt with neither unit, to the X unit's panel and to the
console unit's, each boot timed to what it shows last."""

import collections
import hashlib
import os
import statistics
import threading
import time

from guest import CONSOLE_BOOT, CONSOLE_UNIT, LAUNCHER_DRAWN, Run, X_UNIT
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
# How often the screen is looked at while a machine boots, and for how long
# it must stay as it is to count as what the boot shows last.
SPEED_LOOK = 0.2
SPEED_SETTLED = 5
# The speed run times a 2-core cabinet, each vCPU on a host thread of its own
# (the other runs share one, machine.py): a boot that the emulator's
# stale-code fault takes down is booted again, up to this many times in all.
SPEED_THREADS = "tcg,thread=multi"
SPEED_TRIES = 3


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
        for tries in range(1, SPEED_TRIES + 1):
            try:
                return self.timed_boot(kind, screen, append, unit)
            except GuestPanicked as panic:
                if tries == SPEED_TRIES:
                    raise
                self.info("the boot to the %s again, the last one lost: %s" % (kind, panic))

    def timed_boot(self, kind, screen, append, unit):
        accel = SPEED_THREADS if self.accel == "tcg" else self.accel
        self.machine = Machine(self.image_dir, self.work, accel=accel, append=append)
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
