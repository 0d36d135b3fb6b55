"""The by-hand set-up booted: docs/set-up-by-hand.md on a disk of a
Debian with its own GRUB (grub-pc) and a display manager (LightDM), the
package's dependencies in and the package itself in /root
(scripts/cabinet-image.sh --not-installed, with tests/boot/test-image.sh).
The disk boots whole through SeaBIOS, first by the GRUB the image was made
with; Debian's own is then put in as its installer does, and the builder's
commands are run through the control shell as that page gives them, each
booted again through Debian's GRUB.

    boot_test.py IMAGE_DIR WORK_DIR byhand"""

import os
import re
import time

from guest import HERE, X_UNIT, CheckFailed, WholeDiskRun

# The page whose commands are run as it gives them.
SET_UP = os.path.join(HERE, "..", "..", "docs", "set-up-by-hand.md")
DISPLAY_MANAGER = "lightdm"
# What Debian's installer does for its bootloader on a BIOS machine.
DEBIAN_BOOTLOADER = "grub-install /dev/vda && update-grub"
# The package as the builder installs it (README.md's "Installing on an
# existing Debian", from the folder the file was copied to), then its unit.
INSTALL = "cd /root && apt-get install ./pinvolta_*.deb"
ENABLE = "systemctl enable --now %s" % X_UNIT
# GRUB's BIOS core, which grub-install writes, in the image's BIOS boot
# partition.
BIOS_BOOT = "/dev/disk/by-partlabel/bios"
# What each kernel word of the page's GRUB commands is seen as in the
# booted system: a file and what it holds, or a command and what it prints.
KERNEL_SETTINGS = {
    "consoleblank=0": ("cat /sys/module/kernel/parameters/consoleblank", "0"),
    "vt.global_cursor_default=0": ("cat /sys/module/vt/parameters/global_cursor_default", "0"),
    "fbcon=rotate:3": ("cat /sys/class/graphics/fbcon/rotate", "3"),
    "systemd.show_status=false": ("systemctl show -P ShowStatus", "no"),
}


def page_command(start):
    """The command of the set-up page's text (a `code` span, written once
    or more) that begins with START, as written there."""
    with open(SET_UP) as page:
        text = re.sub(r"^```.*?^```", "", page.read(), flags=re.S | re.M)
    spans = [re.sub(r"\n\s*", " ", span) for span in re.findall(r"`([^`]+)`", text)]
    found = {span for span in spans if span.startswith(start)}
    if len(found) != 1:
        raise CheckFailed("%s has %d commands that begin with %r: %s"
                          % (os.path.relpath(SET_UP), len(found), start, sorted(found)))
    return found.pop()


def grub_commands():
    """The page's GRUB commands, and the kernel words they add."""
    commands = [page_command("sed -i 's/^GRUB_CMDLINE_LINUX_DEFAULT=\"/&" + first)
                for first in ("consoleblank=", "quiet ", "fbcon=")]
    words = [word for command in commands for word in re.search(r'/&(.*?) /\'', command).group(1).split()]
    return commands, words


class ByHandRun(WholeDiskRun):
    def run_as_written(self, command, timeout=300):
        status, output = self.sh(command, timeout)
        if status != 0:
            raise CheckFailed("`%s` ended with %d:\n%s" % (command, status, output[-3000:]))
        return output

    def reboot(self):
        """The guest shut down as `reboot` does, then started again through
        its firmware, to its control shell."""
        self.power_off()
        self.machine.close()
        self.machine = self.start_machine()
        self.machine.wait_for_shell(self.limits.boot)
        self.info("VM start to control shell: %.1f s" % (time.monotonic() - self.machine.started))

    def active(self, unit):
        return self.out("systemctl is-active %s || true" % unit).strip()

    def display_manager_runs(self):
        return self.active("display-manager.service") == "active" and \
            self.sh("pgrep -x %s" % DISPLAY_MANAGER)[0] == 0

    def bios_core(self):
        return self.out("sha256sum %s" % BIOS_BOOT).split()[0]

    # --- the steps

    def installed_desktop(self):
        self.machine.wait_for_shell(self.limits.boot)
        self.wait_for("the display manager", self.display_manager_runs, self.limits.panel)
        if self.sh("dpkg-query -W -f='${Status}' pinvolta | grep -q 'install ok installed'")[0] == 0:
            raise CheckFailed("the package is installed already")
        self.made_core = self.bios_core()
        return self.out("systemctl get-default").strip()

    def debian_bootloader(self):
        self.run_as_written(DEBIAN_BOOTLOADER)
        if self.bios_core() == self.made_core:
            raise CheckFailed("grub-install left the BIOS boot partition as it was")

    def installed_offline(self):
        self.run_as_written(INSTALL)
        self.run_as_written(ENABLE)
        return self.out("dpkg-query -W -f='${Version}' pinvolta")

    def display_manager_out(self):
        if not self.display_manager_runs():
            raise CheckFailed("%s is not running before its command" % DISPLAY_MANAGER)
        self.run_as_written(page_command("systemctl disable --now gdm3").replace("gdm3", DISPLAY_MANAGER))
        self.run_as_written(page_command("systemctl restart pinvolta@arcade"))
        if self.display_manager_runs():
            raise CheckFailed("%s still runs" % DISPLAY_MANAGER)
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()
        self.x_as_user()

    def grub_settings(self):
        commands, words = grub_commands()
        for command in commands:
            self.run_as_written(command)
        return self.out("grep ^GRUB_CMDLINE_LINUX_DEFAULT= /etc/default/grub").strip()

    def debian_grub_booted(self):
        """The kernel started by the menu update-grub wrote, with the words."""
        cmdline = self.out("cat /proc/cmdline").strip()
        if not cmdline.startswith("BOOT_IMAGE=/boot/vmlinuz-"):
            raise CheckFailed("not booted by Debian's GRUB menu: %s" % cmdline)
        missing = [word for word in grub_commands()[1] if word not in cmdline.split()]
        if missing:
            raise CheckFailed("%s not on the kernel's command line %s" % (missing, cmdline))
        return cmdline

    def server_default(self):
        """A server install's default target: graphical.target is not
        reached. The unit's display device may start it all the same, but
        not surely (tty1's prompt took tty1 in one Debian 12 run), which is
        why the set-up page gives the command that the next step boots."""
        self.run_as_written("systemctl set-default multi-user.target")
        self.reboot()
        # The boot's jobs done, the unit's among them where the device
        # started it, so that the next step's stop is not overtaken by it.
        state = self.out("systemctl is-system-running --wait || true", timeout=self.limits.panel).strip()
        if self.active("graphical.target") != "inactive":
            raise CheckFailed("graphical.target is %s on a multi-user.target default" % self.active("graphical.target"))
        return "%s, the unit %s; %s" % (state, self.active(X_UNIT), self.debian_grub_booted())

    def turned_prompt(self):
        """The unit stopped: tty1's login prompt, turned by fbcon=rotate:3.
        Started first, where the boot did not start it."""
        self.out("systemctl start %s" % X_UNIT, timeout=120)
        self.wait_screen("panel", self.limits.panel)
        self.out("systemctl stop %s" % X_UNIT, timeout=60)
        self.wait_for("getty@tty1 active",
                      lambda: self.sh("systemctl is-active -q getty@tty1.service")[0] == 0, 30)
        self.wait_screen("left-console", 30)

    def graphical_default(self):
        self.run_as_written(page_command("systemctl set-default graphical.target"))
        self.reboot()
        self.wait_screen("panel", self.limits.panel)
        self.info("VM start to panel: %.1f s" % (time.monotonic() - self.machine.started))
        self.expect_launcher_screen()
        self.x_as_user()
        self.wait_for("graphical.target reached", lambda: self.active("graphical.target") == "active", self.limits.panel)
        if self.display_manager_runs() or self.active(DISPLAY_MANAGER) != "inactive":
            raise CheckFailed("the display manager is back: %s" % self.active(DISPLAY_MANAGER))
        return self.debian_grub_booted()

    def kernel_settings(self):
        seen = {word: self.out(command).strip() for word, (command, expected) in KERNEL_SETTINGS.items()}
        wrong = {word: value for word, value in seen.items() if value != KERNEL_SETTINGS[word][1]}
        if wrong:
            raise CheckFailed("settings not taken: %s" % wrong)
        unset = set(KERNEL_SETTINGS) - set(grub_commands()[1])
        if unset:
            raise CheckFailed("the set-up page's GRUB commands no longer set %s" % sorted(unset))
        return ", ".join("%s %s" % item for item in seen.items())

    def run(self):
        steps = [
            ("boot through bios: the display manager, no package", self.installed_desktop),
            ("Debian's GRUB put in as its installer does: `%s`" % DEBIAN_BOOTLOADER, self.debian_bootloader),
            ("`%s` with no network, then `%s`" % (INSTALL, ENABLE), self.installed_offline),
            ("the display manager disabled --now, the unit restarted: the panel", self.display_manager_out),
            ("the GRUB settings: consoleblank, the quiet boot and cursor, fbcon=rotate:3", self.grub_settings),
            ("multi-user.target default, a reboot by Debian's GRUB: its words, no graphical.target",
             self.server_default),
            ("the unit started and stopped: tty1's login prompt, turned", self.turned_prompt),
            ("set-default graphical.target, a reboot: the panel, graphical.target, no display manager", self.graphical_default),
            ("the kernel's settings taken: no blanking, no cursor, no status, the console turned",
             self.kernel_settings),
            ("booted by its firmware, no unit failed", self.booted_by_firmware),
        ]
        for name, step in steps:
            start = time.monotonic()
            passed = self.check(name, step)
            self.info("the step took %.1f s" % (time.monotonic() - start))
            if not passed:
                # Each step builds on the one before.
                break
