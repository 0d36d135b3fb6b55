"""The X boot: the image's kernel started into the X unit the image enables,
pinvolta@arcade, and the unit, X and the launcher checked as a cabinet
meets them, then the package's maintainer scripts (package_steps) on the
running machine."""

import collections
import os
import re
import shlex
import time

import package_steps
from guest import (FACTS, KEYMAP_COMPILED, KEYMAP_FROM_CACHE, KEYMAP_NOT_KEPT, KEYMAP_NOT_WHOLE, KEYMAPS,
                   LAUNCHER_DRAWN, RESTART_BURST, CheckFailed, Run, USER, X_CLIENT, X_UNIT, XAUTHORITY)

# The set-up page's rotation of the X screen (docs/set-up-by-hand.md).
ROTATION_CONF = "/etc/X11/xorg.conf.d/10-rotate.conf"
# Where a turned X output shows nothing, as the set-up page says: (Debian's major
# release, the kernel's driver of the display card). Debian 12's Xorg
# 21.1.7 flushes only the unturned screen to a display that must be told
# what changed (DRM's dirty framebuffer call), never the turned copy it
# shows in its place: virtio-gpu's host never gets the picture.
TURNED_BLACK = {("12", "virtio-pci")}
# A restart on a full root file system, as long as a restart takes.
FULL_DISK_PANEL_LIMIT = 20
# A keyboard layout of the cabinet's, as X's configuration gives it to every
# keyboard; and the key whose symbol tells it from the image's (us: q, fr: a).
KEYBOARD_CONF = "/etc/X11/xorg.conf.d/10-keyboard.conf"
KEYBOARD_FR = ('Section "InputClass"\n  Identifier "cabinet keyboard"\n  MatchIsKeyboard "on"\n'
               '  Option "XkbLayout" "fr"\nEndSection\n')
# Where the cache's entries wait while a step has the folder empty.
KEYMAPS_ASIDE = "/run/keymaps-aside"


# A unit's private /tmp or /var/tmp folder: systemd-private-BOOTID-UNIT-RANDOM.
PRIVATE_FOLDER = re.compile(r"systemd-private-[0-9a-f]+-([^/]+?)-[^-/]+(?=/|$)")


def files(listing):
    """[(path, size)] of "PATH SIZE" lines. A unit's private temporary
    folder is made anew at each of its starts and removed at each stop: the
    package's units' are named by the unit alone, and what they hold is left
    aside. Other units' come and go on their own (the journal's upload,
    which has one as a DynamicUser= service, at each of its retries while
    the central server is away): they are left out."""
    found = []
    for line in listing.splitlines():
        path, size = line.rsplit(" ", 1)
        private = PRIVATE_FOLDER.search(path)
        if private:
            if not private.group(1).startswith("pinvolta"):
                continue
            path = PRIVATE_FOLDER.sub(r"systemd-private-\1", path)
            if re.search(r"systemd-private-[^/]+/tmp/", path):
                continue
        found.append((path, int(size)))
    return found


class XRun(Run):
    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, X_UNIT)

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

    def frozen_server_stop(self):
        self.out("kill -STOP $(pgrep -x Xorg)")
        self.stop_within(self.limits.frozen_stop, frozen=True)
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
            self.wait_launcher_running()
            cookies += self.out("xauth -f %s list | awk '{print $3}'" % XAUTHORITY).split()
            if round == 0:
                before = self.out(count)
        # The prompt's own check after a restart comes RestartSec and 5 s later.
        time.sleep(15)
        prompts = self.out("journalctl -u getty@tty1.service -o cat --no-pager --since @%s" % since)
        if "Started" in prompts or not self.launcher_pids():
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
        # does not blank either (the set-up page says so).
        blank = self.out("cat /sys/module/kernel/parameters/consoleblank").strip()
        if blank != "0":
            raise CheckFailed("the kernel blanks its console after %s s" % blank)
        return "screen saver timeout 0; %s; consoleblank 0" % dpms.group(1)

    def full_disk(self):
        """The root file system filled to the last block (dd until it fails),
        then a restart, with X's keymap not in the cache: X's socket folder
        and keymaps are on the unit's own /tmp, in memory, the keymap is
        compiled as without the cache, which keeps nothing (no part of an
        entry either), and the panel comes."""
        entry = self.only_keymap()
        self.out("mkdir -p %s && mv %s/* %s/" % (KEYMAPS_ASIDE, KEYMAPS, KEYMAPS_ASIDE))
        self.sh("dd if=/dev/zero of=/fill bs=1M status=none", timeout=300)
        free = self.out("df --output=avail / | tail -n 1").strip()
        try:
            since = self.now()
            start = time.monotonic()
            self.out("systemctl restart %s" % self.unit, timeout=120)
            self.wait_screen("panel", FULL_DISK_PANEL_LIMIT)
            took = time.monotonic() - start
            self.info("restart to panel with the root file system full: %.1f s" % took)
            self.expect_launcher_screen()
            self.expect_keymap_lines(since, KEYMAP_NOT_KEPT + entry + ": No space left on device")
            if self.keymap_entries():
                raise CheckFailed("the full disk's cache holds %s" % self.keymap_entries())
        finally:
            self.out("rm -f /fill; mv %s/* %s/" % (KEYMAPS_ASIDE, KEYMAPS))
        return "%s KiB left; the panel %.1f s after the restart, the keymap compiled" % (free, took)

    # --- the keymap cache

    def only_keymap(self):
        """The cache's one entry: the image's keymap, which every start here
        but those of the layout step takes."""
        entries = self.keymap_entries()
        if len(entries) != 1:
            raise CheckFailed("not one entry in the keymap cache: %s" % entries)
        return entries[0]

    def expect_keymap_lines(self, since, *lines):
        seen = self.keymap_lines(since)
        if seen != list(lines):
            raise CheckFailed("the keymap lines are %s, not %s" % (seen, list(lines)))

    def restarted(self):
        """The unit restarted, its launcher's screen drawn: since when."""
        since = self.now()
        self.out("systemctl restart %s" % self.unit, timeout=120)
        self.drawn_again(since)
        return since

    def keyboard_symbol(self):
        """The first symbol on the key <AD01> in X's keymap once a key of
        the machine's keyboard is pressed (X's core keyboard takes the
        keymap of the keyboard a key comes from; Shift does nothing to the
        launcher)."""
        self.machine.send_key("shift")
        time.sleep(1)
        keymap = self.out("%s xkbcomp -xkb :0 - 2>/dev/null" % X_CLIENT)
        found = re.search(r"key <AD01> \{[^}]*?symbols\[Group1\]= \[\s*(\w+)", keymap)
        if not found:
            raise CheckFailed("no <AD01> in X's keymap")
        return found.group(1)

    def keymap_layout_changed(self):
        """Another keyboard layout for the cabinet (fr, in X's configuration):
        the keyboard's keymap is compiled and kept beside the image's, and is
        the new layout's; the next start takes both from the cache. The
        layout goes again for the steps after."""
        image = self.only_keymap()
        layout = ""
        self.out("mkdir -p %s && printf '%%s' %s >%s" % (os.path.dirname(KEYBOARD_CONF), shlex.quote(KEYBOARD_FR),
                                                       KEYBOARD_CONF))
        try:
            since = self.restarted()
            lines = self.keymap_lines(since)
            if len(lines) != 2 or lines[0] != KEYMAP_FROM_CACHE + image or not lines[1].startswith(KEYMAP_COMPILED):
                raise CheckFailed("the keymap lines of the start with fr are %s" % lines)
            layout = lines[1][len(KEYMAP_COMPILED):]
            symbol = self.keyboard_symbol()
            if symbol != "a":
                raise CheckFailed("the keyboard's <AD01> gives %s under fr, not a" % symbol)
            since = self.restarted()
            self.expect_keymap_lines(since, KEYMAP_FROM_CACHE + image, KEYMAP_FROM_CACHE + layout)
            if self.keyboard_symbol() != "a":
                raise CheckFailed("the keyboard's fr keymap from the cache is not fr's")
        finally:
            self.out("rm -f %s %s" % (KEYBOARD_CONF, layout))
        return "fr's keymap compiled, kept and taken from the cache: %s" % layout

    def keymap_entry_cut_short(self):
        """The image's entry cut to half (a power cut after its rename): the
        next start compiles the keymap again and keeps it whole, and X
        starts."""
        entry = self.only_keymap()
        size = int(self.out("stat -c %%s %s" % entry))
        self.out("truncate -s %d %s" % (size // 2, entry))
        since = self.restarted()
        self.expect_keymap_lines(since, KEYMAP_NOT_WHOLE + entry + " is cut short or not this compile's; compiling it again",
                                 KEYMAP_COMPILED + entry)
        again = int(self.out("stat -c %%s %s" % entry))
        if again != size:
            raise CheckFailed("the entry kept again is %d bytes, not %d" % (again, size))
        return "%s compiled again, %d bytes" % (entry, again)

    def keymap_cache_read_only(self):
        """The cache folder read-only (a mount of it so) and without the
        keymap: X compiles it as without the cache, which keeps nothing,
        and starts."""
        entry = self.only_keymap()
        self.out("mkdir -p %s && mv %s %s/ && mount --bind %s %s && mount -o remount,bind,ro %s"
                 % (KEYMAPS_ASIDE, entry, KEYMAPS_ASIDE, KEYMAPS, KEYMAPS, KEYMAPS))
        try:
            since = self.restarted()
            self.expect_keymap_lines(since, KEYMAP_NOT_KEPT + entry + ": Read-only file system")
        finally:
            self.out("umount %s; mv %s/* %s/" % (KEYMAPS, KEYMAPS_ASIDE, KEYMAPS))
        return "compiled, not kept"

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
        self.out("systemctl stop %s" % self.unit, timeout=self.limits.stop * 4)
        self.login_prompt()
        start = time.monotonic()
        self.sh("systemctl start pinvolta@nosuch.service", timeout=60)
        state = lambda: self.out("systemctl show -P ActiveState pinvolta@nosuch.service").strip()
        self.wait_for("the instance for a missing user inactive", lambda: state() in ("inactive", "failed"), 30)
        self.login_prompt()
        given_up = time.monotonic() - start
        time.sleep(15)
        lines = self.user_check_lines("nosuch", since)
        starts = self.out("journalctl -u pinvolta@nosuch -o cat --no-pager --since @%s | grep -c '^Starting\|USER' || true"
                          % since).strip()
        if lines != 2 or starts != "0" or state() not in ("inactive", "failed"):
            raise CheckFailed("the user's check wrote %s lines for two starts, the instance has %s start lines "
                              "and is %s" % (lines, starts, state()))
        self.start()
        return "given up after %.1f s; tty1's prompt" % given_up

    def user_check_lines(self, user, since):
        """How many times the user's check said that USER does not exist."""
        return int(self.out("journalctl -u pinvolta-user@%s -o cat --no-pager --since @%s | "
                            "grep -c '^pinvolta: there is no user %s:' || true" % (user, since, user)).strip())

    def deleted_user(self):
        """The unit's user deleted while the cabinet runs, then a restart: the
        user's check runs again, says so once, and tty1 gets its login
        prompt; the unit is not tried again. The user made again (the same
        ids, the home kept), a start brings the panel back."""
        _, _, uid, gid, _, home, shell = self.out("getent passwd %s" % USER).strip().split(":")
        since = self.now()
        self.out("userdel -f %s" % USER)
        try:
            self.sh("systemctl restart %s" % self.unit, timeout=120)
            self.wait_for("the user's check's line", lambda: self.user_check_lines(USER, since) == 1, 30)
            self.login_prompt()
            restarts = self.restarts()
            time.sleep(15)
            state = self.out("systemctl show -P ActiveState %s" % self.unit).strip()
            if state not in ("inactive", "failed") or self.restarts() != restarts:
                raise CheckFailed("the unit is %s, restarted %s times, then %s" % (state, restarts, self.restarts()))
            if self.user_check_lines(USER, since) != 1:
                raise CheckFailed("the user's check said %d times that %s is gone"
                                  % (self.user_check_lines(USER, since), USER))
            self.login_prompt()
        finally:
            self.out("getent group %s || groupadd -g %s %s" % (USER, gid, USER))
            self.out("useradd -u %s -g %s -d %s -M -s %s %s" % (uid, gid, home, shell, USER))
        self.start()

    def rotated(self):
        """The set-up page's rotation: the output X names in its log turned left
        in a Monitor section; the launcher's screen as the viewer of the
        turned monitor sees it, the panel at 15,10 of the portrait screen."""
        output = self.out("grep -o 'Output [^ ]* connected' /var/log/pinvolta/Xorg.0.log | head -n 1").split()
        if len(output) != 3:
            raise CheckFailed("X's log names no connected output")
        self.out("mkdir -p /etc/X11/xorg.conf.d && printf 'Section \"Monitor\"\\n  Identifier \"%s\"\\n"
                 "  Option \"Rotate\" \"left\"\\nEndSection\\n' >%s" % (output[1], ROTATION_CONF))
        display = (self.out("cut -d. -f1 /etc/debian_version").strip(),
                   self.out("basename $(readlink /sys/class/drm/card0/device/driver)").strip())
        try:
            self.out("systemctl restart %s" % self.unit, timeout=120)
            if display in TURNED_BLACK:
                # X runs turned, and the screen stays as black as the
                # set-up page says, the launcher's picture never shown.
                self.wait_launcher_running()
                # Longer than the turned panel takes where it shows.
                time.sleep(30)
                size = self.out("%s xdpyinfo | awk '/dimensions:/ {print $2}'" % X_CLIENT).strip()
                if size != "800x1280":
                    raise CheckFailed("X's screen is %s, not turned" % size)
                self.expect_screen("black", self.shot())
                seen = "black, as docs/set-up-by-hand.md says for Debian %s on %s" % display
            else:
                self.wait_screen("left-panel", self.limits.panel)
                self.expect_screen("left-launcher", self.shot())
                size = self.out("%s xdpyinfo | awk '/dimensions:/ {print $2}'" % X_CLIENT).strip()
                seen = size
        finally:
            self.out("rm -f %s" % ROTATION_CONF)
        self.start_again()
        return "%s turned left: %s" % (output[1], seen)

    def x_arguments(self):
        """The set-up page's X arguments: systemctl edit (on a terminal, as it
        wants one) with an editor that writes what the page says to, an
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
            self.wait_screen("panel", self.limits.panel)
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
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()

    def steps(self):
        return [
            ("boot to the panel", self.boot),
            ("X's keymap at the first start from the image's cache (or kept in it, where it has none)",
             self.keymap_from_image),
            ("X runs as %s" % USER, self.x_as_user),
            ("the unit holds X, the session and the launcher", self.unit_holds_processes),
            ("the launcher's lines in `%s`" % self.journal,
             lambda: self.expect_lines(0, *LAUNCHER_DRAWN)),
            ("the unit's journal is text, no terminal codes", self.journal_text),
            ("only the cookie's holders on the display, no TCP", self.display_closed),
            ("a switch to tty2 and back: the panel back, no restart", self.vt_switch),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("systemctl stop: prompt, BYE and its SIGTERM status, nothing left", self.stop),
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
            ("the keymap cache: another layout compiled, kept and in effect, then from the cache",
             self.keymap_layout_changed),
            ("the keymap cache: an entry cut short compiled again, X started", self.keymap_entry_cut_short),
            ("the keymap cache read-only: the keymap compiled, nothing kept, X started", self.keymap_cache_read_only),
            ("a full root file system: a restart still gives the panel, the keymap compiled, nothing kept",
             self.full_disk),
            ("an instance for a user that does not exist: given up once, one line, tty1's prompt",
             self.missing_user),
            ("the user deleted, then a restart: the check's line, tty1's prompt, not tried again",
             self.deleted_user),
            ("%d restarts in a row: none refused, the panel" % RESTART_BURST, self.restart_burst),
        ] + package_steps.steps(self)
