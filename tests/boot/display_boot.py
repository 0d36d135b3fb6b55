"""The display that comes late: the X unit booted with the display driver
(an amd64 image's bochs) held back on the kernel command line, then loaded
by hand, unbound and bound again through sysfs."""

import os
import re
import time

from guest import CheckFailed, DISPLAY_DEVICE, Run, USER, X_UNIT

# The test's shorter bound for the display wait, and the drop-in that sets
# it, as systemctl edit would make it.
SHORT_WAIT = 20
SHORT_WAIT_DROP_IN = "/etc/systemd/system/%s.d/override.conf" % DISPLAY_DEVICE
# The amd64 machine's display driver (-vga std), held back by the display run.
LATE_DRIVER = "bochs"
# How long a cabinet takes to show its panel again once its display device is
# back, as packaging/README.md states it (under TCG a unit's start takes 5-10 s).
DISPLAY_BACK_LIMIT = 60


class DisplayRun(Run):
    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, X_UNIT, "modprobe.blacklist=%s" % LATE_DRIVER)

    def uptime(self):
        return float(self.out("cut -d ' ' -f 1 /proc/uptime"))

    def display_lines(self, since):
        return [line for line in self.journal_since(since).splitlines() if line.startswith("pinvolta: ")
                and (" display " in line or "no display" in line)]

    def waits_without_display(self):
        """Booted with the display driver held back: no display device, no
        X, and the unit's start waiting for the device."""
        self.machine.wait_for_shell(self.limits.boot)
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
        self.wait_screen("panel", self.limits.panel)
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
        restarts = self.restarts()
        if restarts != "0" or self.sh("test -e /var/log/pinvolta/Xorg.0.log.old")[0] == 0:
            raise CheckFailed("X was started more than once (NRestarts=%s, or an earlier X log)" % restarts)
        return lines[0]

    def display_card(self):
        return self.out("basename $(readlink -f /sys/class/drm/card0/device)").strip()

    def no_display_within_bound(self):
        """No display device within a shorter bound: the start waits that
        long, says so and goes on; X fails, and the restarts go on, each
        with its line."""
        self.out("systemctl stop %s" % self.unit, timeout=self.limits.stop * 4)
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
        self.wait_for("the no-display line", lambda: len(no_display_lines()) >= 1, SHORT_WAIT + self.limits.panel)
        first = time.monotonic() - start
        if not SHORT_WAIT - 1 < first < 2 * SHORT_WAIT + 10:
            raise CheckFailed("the start went on after %.1f s, not at the drop-in's %d s bound" % (first, SHORT_WAIT))
        self.wait_for("the no-display lines of two restarts", lambda: len(no_display_lines()) >= 3,
                      2 * (SHORT_WAIT + self.limits.panel))
        self.info("start to the no-display line: %.1f s, then %.1f s to the second restart's"
                  % (first, time.monotonic() - start - first))
        # The line comes before X's own, whose failure it explains.
        journal = self.journal_since(since).splitlines()
        line = journal.index(no_display_lines()[0])
        banner = next((at for at, text in enumerate(journal) if text.startswith("X.Org X Server")), None)
        if banner is None or banner < line:
            raise CheckFailed("X's first start without a display wrote its lines before the no-display line:\n"
                              + "\n".join(journal[:line + 1]))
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
                             self.limits.stop * 2)
        self.nothing_left()
        self.out("echo -n %s >/sys/bus/pci/drivers/%s/bind" % (card, driver))
        start = time.monotonic()
        self.wait_screen("panel", DISPLAY_BACK_LIMIT)
        back = time.monotonic() - start
        self.info("display device back to the panel: %.1f s" % back)
        self.expect_launcher_screen()
        self.x_as_user()
        return "stopped %.1f s after the unbind; the panel %.1f s after the bind" % (gone, back)

    def steps(self):
        return [
            ("no display device: no X, the unit's start waits", self.waits_without_display),
            ("the display's driver loaded: X once, as %s, the line says when it came" % USER,
             self.starts_once_when_display_comes),
            ("no display within a %d s bound: the line, the start goes on, restarts" % SHORT_WAIT,
             self.no_display_within_bound),
            ("the display back: the panel, X's logs bounded after the failed starts", self.display_back),
            ("the display gone while shown, then back: the unit stopped, then the panel by itself",
             self.display_gone_and_back),
            ("systemctl stop: prompt, BYE and its SIGTERM status, nothing left", self.stop),
        ]
