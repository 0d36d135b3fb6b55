"""The console boot: the X unit masked and pinvolta-console@arcade booted in
its place (through the kernel command line), the launcher on tty1 with no
X, and tty1 as an operator finds it after each end."""

import time

from guest import CONSOLE_BOOT, CONSOLE_UNIT, RESTART_BURST, CheckFailed, EXIT_KEYS, FACTS, LAUNCHER_DRAWN, Run, USER

# The console's modes, as the kernel's KDGETMODE and KDGKBMODE give them:
# text, and a keyboard that translates keys (K_XLATE or K_UNICODE).
CONSOLE_MODES = ("perl -e 'open(my $t, \"<\", \"/dev/tty1\") or die; my $m = pack(\"L\", 0); "
                 "ioctl($t, 0x4B3B, $m) or die; my $k = pack(\"L\", 0); ioctl($t, 0x4B44, $k) or die; "
                 "print unpack(\"L\", $m), \" \", unpack(\"L\", $k), \"\\n\"'")


# The later look for tty1's prompt that an end of the unit leaves
# (packaging/tty1-prompt.sh), by its name.
PROMPT_LOOK = "pinvolta-tty1-prompt-pinvolta-console-arcade.timer"


class ConsoleRun(Run):
    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, CONSOLE_UNIT, CONSOLE_BOOT)

    def other_terminal_keys(self):
        """tty2 shown (Ctrl+Alt+F2, as the README tells an operator): Esc, 0
        and letters typed there do nothing to the launcher, which leaves
        tty2's screen alone; a launcher started while tty2 is shown says that
        it waits, and draws nothing; Ctrl+Alt+F1 brings its panel back."""
        pid = self.launcher_pid()
        since = self.now()
        self.machine.send_key("ctrl", "alt", "f2")
        self.wait_screen("console", 30)
        for keys in ([EXIT_KEYS[0]], [EXIT_KEYS[1]], ["a"], ["ret"]):
            self.machine.send_key(*keys)
            time.sleep(0.3)
        time.sleep(3)
        if self.launcher_pid() != pid or FACTS["EXIT_KEY_LINE"] in self.journal_since(since):
            raise CheckFailed("keys typed on tty2 ended the launcher")
        # Return at tty2's login prompt has its getty clear the screen and
        # write its prompt again, seconds later on an emulated processor.
        self.wait_screen("console", 30)
        killed = self.now()
        self.out("kill -KILL %s" % pid)
        waiting = FACTS["TERMINAL_HIDDEN_FORMAT"] % 1
        self.wait_lines(since, [waiting], self.limits.panel)
        time.sleep(3)
        self.wait_screen("console", 30)
        drawn = [line for line in self.journal_since(killed).splitlines() if line in LAUNCHER_DRAWN]
        if drawn:
            raise CheckFailed("the launcher started while tty2 was shown drew its screen: %s" % drawn)
        self.machine.send_key("ctrl", "alt", "f1")
        back = self.wait_screen("panel", 10)
        self.expect_launcher_screen()
        return "the panel %.1f s after Ctrl+Alt+F1" % back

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
        self.wait_screen("panel", self.limits.panel)

    def look_pending(self):
        return self.sh("systemctl -q is-active %s" % PROMPT_LOOK)[0] == 0

    def exit_leaves_look(self):
        """An exit key's end leaves its later look for the prompt while the
        unit starts again."""
        since = self.now()
        self.machine.send_key(EXIT_KEYS[0])
        self.wait_for("the look for the prompt %s" % PROMPT_LOOK, self.look_pending, 10)
        self.drawn_again(since)

    def no_look_left(self):
        """An operator's stop takes the pending look away: left, it would come
        during a start soon after and put the prompt in the unit's place."""
        if self.look_pending():
            raise CheckFailed("%s is still pending after the stop" % PROMPT_LOOK)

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
        self.out("systemctl stop %s" % self.unit, timeout=self.limits.stop * 4)
        self.nothing_left()
        self.console_back()

    def steps(self):
        return [
            ("boot to the panel on the console", self.boot),
            ("no X; the launcher runs as %s" % USER, self.no_x),
            ("the launcher's lines in `%s`" % self.journal,
             lambda: self.expect_lines(0, *LAUNCHER_DRAWN)),
            ("the unit's journal is text, no terminal codes", self.journal_text),
            ("other keys, the keypad's 0 and Ctrl+C do nothing", self.other_keys_ignored),
            ("Ctrl+Alt+F2, then Ctrl+Alt+F1: the panel back, no restart", self.vt_switch),
            ("keys typed on tty2 do nothing, a start waits for tty1, Ctrl+Alt+F1 brings the panel",
             self.other_terminal_keys),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("the main 0 ends it too", lambda: self.exit_key(EXIT_KEYS[1])),
            ("Shift+Esc ends it too", lambda: self.exit_key("shift", EXIT_KEYS[0])),
            ("Ctrl+0 ends it too", lambda: self.exit_key("ctrl", EXIT_KEYS[1])),
            ("Esc: a later look for the prompt while the unit starts again", self.exit_leaves_look),
            ("systemctl stop: BYE and its SIGTERM status, a usable console with its prompt", self.console_stop),
            ("the stop takes the restart's look for the prompt away", self.no_look_left),
            ("systemctl start: the panel back", self.start),
            ("the launcher killed: the panel back", self.launcher_killed),
            ("every process killed, then stopped: a usable console with its prompt", self.killed_then_stopped),
            ("systemctl start: the panel back", self.start),
            ("every process killed: the unit starts it again", self.unit_killed),
            ("%d restarts in a row: none refused, the panel" % RESTART_BURST, self.restart_burst),
            ("systemctl stop after the kills and restarts: a usable console", self.console_stop),
        ]
