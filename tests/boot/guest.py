"""A run of checks on a booted cabinet: the facts the checks share, the
bounds of a hang, and Run, which holds the machine, reports each check, and
gives the scenarios (boot_test.py's SCENARIOS: x_boot, console_boot,
display_boot, cabinet_boot, growth_boot, fleet_boot, speed_boot,
by_hand_boot) the guest's shell, its journal, its screen and the steps that
more than one of them takes."""

import collections
import json
import os
import signal
import subprocess
import time

from machine import Machine, MachineError, firmwares, image_arch

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = os.path.join(HERE, "screen.sh")
# The programs' console lines, exit keys and panel as their headers give them,
# by cmake/cabinet_facts.cmake's names; the exit keys by QEMU's names for them.
FACTS = dict(line.split("=", 1) for line in subprocess.run(
    ["cmake", "-P", os.path.join(HERE, "..", "..", "cmake", "cabinet_facts.cmake")],
    check=True, capture_output=True, encoding="utf-8").stdout.splitlines())
EXIT_KEYS = [{"SDLK_ESCAPE": "esc"}.get(key, key[len("SDLK_"):].lower()) for key in FACTS["EXIT_KEYS"].split()]
LAUNCHER_DRAWN = [FACTS["SCREEN_NAME"], FACTS["PANEL"].split()[0]]
# The status of a launcher, and of its session, that systemctl stop ended.
STOPPED_BY_TERM = int(FACTS["EXIT_STOPPED_BASE"]) + signal.SIGTERM
USER = "arcade"
X_UNIT = "pinvolta@arcade.service"
CONSOLE_UNIT = "pinvolta-console@arcade.service"
# A root client of the unit's display, with the cookie the unit makes.
XAUTHORITY = "/run/pinvolta/Xauthority"
X_CLIENT = "DISPLAY=:0 XAUTHORITY=%s" % XAUTHORITY

# The kernel words of a boot into the console unit in place of the X unit
# the image enables.
CONSOLE_BOOT = "systemd.mask=%s systemd.wants=%s" % (X_UNIT, CONSOLE_UNIT)

# A burst of restarts, as the attack asked for them: systemd's default start
# limit (5 in 10 s) failed the unit for good after some 6.
RESTART_BURST = 50

# The display the units wait for (the package's udev rule names it).
DISPLAY_DEVICE = "sys-subsystem-drm-pinvolta_display.device"

# The X unit's compiled keymaps (keymap-cache, in the unit's CacheDirectory=)
# and the beginnings of the lines each X start writes about them.
KEYMAPS = "/var/cache/pinvolta/keymaps/%s" % USER
KEYMAP_FROM_CACHE = "pinvolta: keymap from the cache, "
KEYMAP_COMPILED = "pinvolta: keymap compiled by xkbcomp, kept for the next start in "
KEYMAP_NOT_KEPT = "pinvolta: keymap compiled by xkbcomp, not kept in "
KEYMAP_NOT_WHOLE = "pinvolta: the cached keymap "

# Bounds that only a hang exceeds, under TCG on a loaded 2-core machine: to
# the control shell, to the panel, and for a stop, with X running and with X
# frozen. An emulated arm64 processor is some two times slower again.
Limits = collections.namedtuple("Limits", "boot panel stop frozen_stop")
TCG_LIMITS = Limits(boot=300, panel=120, stop=15, frozen_stop=30)
SLOWER = {"amd64": 1, "arm64": 2}
# A guest's whole shutdown, to QEMU's end.
POWEROFF_LIMIT = 120


def limits_for(arch):
    """The hang bounds for a machine of ARCH."""
    return Limits(*(limit * SLOWER[arch] for limit in TCG_LIMITS))


class CheckFailed(Exception):
    pass


class Run:
    """A scenario's machine and its checks: steps() names them in order,
    run() takes them one by one, each reported by check()."""

    def __init__(self, image_dir, work_dir, accel, limits, unit, append=""):
        self.image_dir = image_dir
        self.work = work_dir
        self.accel = accel
        self.limits = limits
        self.use_unit(unit)
        self.passed = 0
        self.failed = 0
        self.shots = 0
        os.makedirs(work_dir, exist_ok=True)
        for name in os.listdir(work_dir):
            if name.startswith("screen-"):
                os.unlink(os.path.join(work_dir, name))
        self.machine = self.start_machine(append)

    def use_unit(self, unit):
        self.unit = unit
        # What the README tells the operator to run to read the launcher's lines.
        self.journal = "journalctl -u " + unit.replace(".service", "")

    def start_machine(self, append=""):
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

    def power_off(self):
        """The guest shut down as systemctl poweroff does, to its QEMU's
        end; the machine itself is left to close."""
        try:
            self.sh("systemctl poweroff", timeout=10)
        except MachineError:
            pass  # the shell may go before it answers
        try:
            self.machine.process.wait(POWEROFF_LIMIT)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the guest did not power off within %d s" % POWEROFF_LIMIT)

    def out(self, command, timeout=60):
        return self.machine.out(command, timeout)

    def now(self):
        return self.out("date +%s.%N").strip()

    def journal_since(self, since):
        return self.out("%s -o cat --no-pager --since @%s" % (self.journal, since))

    def journal_text(self):
        """The unit's journal holds text only: journald keeps a line with
        control codes (a terminal clear's) as binary data, which journalctl
        shows as a blob."""
        entries = [json.loads(line) for line in self.out("SYSTEMD_COLORS=0 %s -o json --no-pager" % self.journal).split("\n") if line]
        binary = [entry["MESSAGE"] for entry in entries if isinstance(entry.get("MESSAGE"), list)]
        if binary:
            raise CheckFailed("%d lines of binary data in `%s`, as %r" % (len(binary), self.journal,
                                                                        bytes(binary[0][:40])))
        return "%d lines" % len(entries)

    def processes(self, selector):
        status, output = self.sh("pgrep %s" % selector)
        return output.split() if status == 0 else []

    def launcher_pids(self):
        return self.processes("-x -u %s pinvolta" % USER)

    def launcher_pid(self):
        pids = self.launcher_pids()
        if len(pids) != 1:
            raise CheckFailed("not one launcher: %s" % pids)
        return pids[0]

    def wait_launcher_running(self):
        self.wait_for("the launcher running", lambda: bool(self.launcher_pids()), self.limits.panel)

    def restarts(self):
        return self.out("systemctl show -P NRestarts %s" % self.unit).strip()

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

    # --- the steps of more than one scenario

    def boot(self):
        self.machine.wait_for_shell(self.limits.boot)
        self.wait_screen("panel", self.limits.panel)
        self.info("VM start to panel: %.1f s" % (time.monotonic() - self.machine.started))
        self.expect_launcher_screen()

    def x_as_user(self):
        users = self.out("ps -C Xorg -o user=").split()
        if users != [USER]:
            raise CheckFailed("Xorg runs as %s, not %s" % (users, USER))

    def escape_restarts(self):
        since = self.now()
        self.machine.send_key(EXIT_KEYS[0])
        pressed = time.monotonic()
        self.wait_screen("panel", 20, negate=True)
        self.wait_lines(since, [FACTS["EXIT_KEY_LINE"], FACTS["FAREWELL_LINE"]], 20)
        self.wait_screen("panel", self.limits.panel)
        self.info("Esc to panel back (RestartSec=5 included): %.1f s" % (time.monotonic() - pressed))
        self.expect_launcher_screen()

    def vt_switch(self):
        """A switch to tty2 and back, as an operator switches (Ctrl+Alt+F2,
        then Ctrl+Alt+F1): the panel back within 10 s, drawn by the same
        launcher (no restart)."""
        pid = self.launcher_pid()
        restarts = self.restarts()
        self.machine.send_key("ctrl", "alt", "f2")
        self.wait_screen("panel", 30, negate=True)
        time.sleep(2)
        self.machine.send_key("ctrl", "alt", "f1")
        back = self.wait_screen("panel", 10)
        self.info("Ctrl+Alt+F1 to the panel back: %.1f s" % back)
        self.expect_launcher_screen()
        if self.launcher_pid() != pid or self.restarts() != restarts:
            raise CheckFailed("the launcher was started again (pid %s, then %s)" % (pid, self.launcher_pid()))
        return "back after %.1f s" % back

    def stop_within(self, limit, frozen=False):
        """systemctl stop of the unit, within LIMIT s. With X frozen only the
        time is judged, not how the stop ended."""
        how = " with X frozen" if frozen else ""
        start = time.monotonic()
        if frozen:
            self.sh("systemctl stop %s" % self.unit, timeout=limit * 3)
        else:
            self.out("systemctl stop %s" % self.unit, timeout=limit * 4)
        took = time.monotonic() - start
        self.info("systemctl stop%s: %.1f s" % (how, took))
        if took > limit:
            raise CheckFailed("systemctl stop took %.1f s%s" % (took, how))

    def stop(self):
        since = self.now()
        self.stop_within(self.limits.stop)
        self.expect_lines(since, FACTS["FAREWELL_LINE"], "pinvolta session: pinvolta was stopped (status %d)"
                          % STOPPED_BY_TERM)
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
        self.wait_screen("panel", self.limits.panel)
        self.info("unit start to panel: %.1f s" % (time.monotonic() - start))
        self.expect_launcher_screen()

    def drawn_again(self, since):
        """The next launcher has drawn its screen: a killed one leaves its
        picture on the console until then."""
        self.wait_lines(since, LAUNCHER_DRAWN, self.limits.panel)
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()

    def kill_unit(self):
        self.out("systemctl kill -s KILL %s" % self.unit)
        self.wait_for("the unit's processes gone", lambda: not self.processes("-u %s" % USER), 10)

    def unit_killed(self):
        since = self.now()
        self.kill_unit()
        self.drawn_again(since)

    def restart_burst(self):
        """RESTART_BURST restarts in a row, each as soon as the one before has
        returned, as an operator's loop or a flapping display asks for them:
        every one is taken (no start limit fails the unit, nor its user's
        check), and the last one's panel comes."""
        start = time.monotonic()
        self.out("for i in $(seq %d); do systemctl restart %s || exit; done" % (RESTART_BURST, self.unit),
                 timeout=600)
        took = time.monotonic() - start
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()
        state = [self.out("systemctl show -P %s %s" % (name, self.unit)).strip() for name in ("ActiveState", "Result")]
        if state != ["active", "success"]:
            raise CheckFailed("after the restarts the unit is %s" % " ".join(state))
        return "%d restarts in %.0f s" % (RESTART_BURST, took)

    def keymap_lines(self, since):
        return [line for line in self.journal_since(since).splitlines()
                if line.startswith("pinvolta: ") and "keymap" in line]

    def keymap_entries(self):
        return self.out("find %s -mindepth 1 -printf '%%p\\n' 2>/dev/null | sort" % KEYMAPS).split()

    def keymap_from_image(self):
        """X's keymap at the unit's first start (the boot's): taken from the
        cache that the image was made with (the cabinet image's), nothing
        compiled; from a disk made without one (arm64's), compiled and kept."""
        entries = self.keymap_entries()
        made = self.out("find %s -mindepth 1 ! -newermt @$(awk '/^btime/ {print $2}' /proc/stat) 2>/dev/null"
                        " || true" % KEYMAPS).split()
        lines = self.keymap_lines(0)
        expected = KEYMAP_FROM_CACHE if made else KEYMAP_COMPILED
        if len(entries) != 1 or lines != [expected + entries[0]]:
            raise CheckFailed("the first start's keymap lines are %s, with %s in the cache (%s made with the disk)"
                              % (lines, entries, made))
        return "%s %s" % ("from the image's" if made else "compiled into the empty", entries[0])

    def booted_by_firmware(self):
        """Booted whole through self.firmware ("bios" or "uefi"), with no unit
        failed: the kernel's command line."""
        efi = self.sh("test -d /sys/firmware/efi")[0] == 0
        if efi != (self.firmware == "uefi"):
            raise CheckFailed("booted %s UEFI" % ("through" if efi else "without"))
        failed = self.out("systemctl --failed --no-legend --plain").strip()
        if failed:
            raise CheckFailed("failed units:\n" + failed)
        return self.out("cat /proc/cmdline").strip()

    # --- the run

    def steps(self):
        """[(name, step)]: the scenario's checks in order; a step returns
        what it saw, or None, and fails with CheckFailed."""
        raise NotImplementedError

    def run(self):
        for name, step in self.steps():
            if not self.check(name, step) and self.machine.process.poll() is not None:
                print("FAIL the machine is gone: %s" % self.machine.qemu_log(), flush=True)
                self.failed += 1
                break

    def close(self):
        self.machine.close()


# What a cabinet image's disk holds besides its root, which comes last: the
# alignment, GRUB's BIOS boot and the EFI system partition before it (66 MiB)
# and the backup GPT after it, with room to spare.
BEFORE_ROOT = 80 << 20


class WholeDiskRun(Run):
    """A copy of IMAGE_DIR's disk, LARGER bytes more than the image as a
    builder may write it, booted whole through self.firmware (at first the
    one the machine comes with: "bios" on a PC, "uefi" on arm64's virt),
    keeping what the guest writes to it through each boot."""

    def __init__(self, image_dir, work_dir, accel, limits, larger=0):
        self.firmware = firmwares(image_arch(image_dir))[0]
        self.disk = os.path.join(work_dir, "disk.raw")
        os.makedirs(work_dir, exist_ok=True)
        subprocess.run(["cp", "--sparse=always", os.path.join(image_dir, "disk.raw"), self.disk], check=True)
        os.truncate(self.disk, os.path.getsize(self.disk) + larger)
        self.disk_written()
        super().__init__(image_dir, work_dir, accel, limits, X_UNIT)

    def disk_written(self):
        """Called once the disk is written, before its first boot."""

    def start_machine(self, append=""):
        return Machine(self.image_dir, self.work, accel=self.accel, firmware=self.firmware, disk=self.disk)

    def switch_on(self, firmware):
        """The machine started again through FIRMWARE, to the panel (after a
        power cut, QMP's quit)."""
        self.firmware = firmware
        self.machine = self.start_machine()
        self.boot()

    def power_cut(self, firmware):
        self.machine.close()
        self.switch_on(firmware)

    def root_grown(self):
        """The root partition fills the disk but for the partitions before
        it, and its file system fills the partition."""
        disk = int(self.out("lsblk -bdno SIZE /dev/vda"))
        device = self.out("findmnt -no SOURCE /").strip()
        partition = int(self.out("lsblk -bdno SIZE %s" % device))
        size = int(self.out("df -B1 --output=size / | tail -n 1"))
        if disk - partition > BEFORE_ROOT:
            raise CheckFailed("the root %s is %d MiB of a %d MiB disk" % (device, partition >> 20, disk >> 20))
        if size < partition * 9 // 10:
            raise CheckFailed("the root file system is %d MiB on a %d MiB partition" % (size >> 20, partition >> 20))
        image = os.path.getsize(os.path.join(self.image_dir, "disk.raw"))
        return "%s: %d MiB of a %d MiB disk, an image of %d MiB" % (device, size >> 20, disk >> 20, image >> 20)
