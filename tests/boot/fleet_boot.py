"""A cabinet of a fleet kept current: the image's network, clock and apt
sources; its unattended upgrades from the package's own repository
(scripts/repo.sh), which install a later version and refuse a repository
signed by another key, a tampered package and a repository that is away; a
power cut in the middle of an upgrade's dpkg run; a clock years behind at
boot; the read-only cabinet's route to an upgrade; and its journal at a
central systemd-journal-remote. One copy of the disk, booted five times,
keeps what each boot wrote. The cabinet's network reaches only the servers
this run starts on this machine's loopback (machine.user_network)."""

import glob
import os
import re
import shutil
import socket
import subprocess
import threading
import time

from guest import CheckFailed, LAUNCHER_DRAWN, Run, X_UNIT
from machine import GUEST_SERVER, Machine, MachineError

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
# The guest's ports of the repository's web server and of the journal's
# server, which the image was made with (tests/boot/CMakeLists.txt).
REPO_PORT = 80
JOURNAL_PORT = 19532
# The package's own source, and apt-get update of it alone.
REPO_SOURCES = "/etc/apt/sources.list.d/cabinet-repository.sources"
REPO_UPDATE = "apt-get update -o Dir::Etc::SourceList=%s -o Dir::Etc::SourceParts=-" % REPO_SOURCES
# The clock a cabinet without a battery may start with: years behind. The
# clock that timesyncd saved (every 60 s) sets it forward, to within the
# time the cabinet was off: off for TIME_OFF s at least, it is far enough
# behind for apt to refuse lists published once it is back (dated more than
# 10 s ahead of its clock).
CLOCK_BEHIND = "2015-01-01"
TIME_OFF = 30
SAVED_CLOCK_LAG = 600
# How long an unattended run may take before it counts as hung (TCG, a
# python start and apt's caches on an emulated processor).
RUN_LIMIT = 900


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Servers:
    """The run's servers on this machine's loopback: a static web server of
    the folder that serve() names (the repository as it is published, or a
    bad one), and systemd-journal-remote, which writes what cabinets send to
    a journal file of the run's own."""

    def __init__(self, work):
        self.work = work
        self.served = os.path.join(work, "served")
        self.web_port, self.journal_port = free_port(), free_port()
        self.web = None
        self.remote = os.path.join(work, "remote", "cabinets.journal")
        os.makedirs(os.path.dirname(self.remote), exist_ok=True)
        for name in os.listdir(os.path.dirname(self.remote)):
            os.unlink(os.path.join(os.path.dirname(self.remote), name))
        self.journal = subprocess.Popen(
            ["/lib/systemd/systemd-journal-remote", "--listen-http=127.0.0.1:%d" % self.journal_port,
             "--split-mode=none", "--output=" + self.remote],
            stdout=open(os.path.join(work, "journal-remote.log"), "w"), stderr=subprocess.STDOUT)

    def forwards(self):
        return {REPO_PORT: self.web_port, JOURNAL_PORT: self.journal_port}

    def serve(self, folder):
        link = self.served + ".new"
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(folder, link)
        os.replace(link, self.served)
        if self.web is None:
            self.web = subprocess.Popen(
                ["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", self.served,
                 str(self.web_port)],
                stdout=open(os.path.join(self.work, "web.log"), "a"), stderr=subprocess.STDOUT)

    def stop_web(self):
        if self.web is not None:
            self.web.terminate()
            self.web.wait(10)
            self.web = None

    def close(self):
        self.stop_web()
        self.journal.terminate()
        try:
            self.journal.wait(10)
        except subprocess.TimeoutExpired:
            self.journal.kill()
            self.journal.wait()


class FleetRun(Run):
    def __init__(self, image_dir, work_dir, accel, limits):
        os.makedirs(work_dir, exist_ok=True)
        self.firmware = None
        self.rtc = None
        self.disk = os.path.join(work_dir, "disk.raw")
        subprocess.run(["cp", "--sparse=always", os.path.join(image_dir, "disk.raw"), self.disk], check=True)
        # The repository the image follows, and its key, as the image's
        # making left them: copied, so that every run publishes afresh.
        self.repo = os.path.join(work_dir, "repo")
        self.keys = os.path.join(work_dir, "keys")
        for source, copy in ((image_dir + "-repo", self.repo), (image_dir + "-repo-key", self.keys)):
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(source, copy, symlinks=True, ignore=shutil.ignore_patterns("S.*"))
        public = os.path.join(self.repo, "public")
        self.release = next(name for name in os.listdir(public) if os.path.isdir(os.path.join(public, name)))
        self.debs = os.path.join(work_dir, "debs")
        shutil.rmtree(self.debs, ignore_errors=True)
        os.makedirs(self.debs)
        # The image's own version, which a later one takes out of the pool.
        published = glob.glob(os.path.join(public, self.release, "pool", "main", "p", "pinvolta", "*_amd64.deb"))[0]
        self.base = shutil.copy(published, self.debs)
        self.base_version = self.deb_field(self.base, "Version")
        self.servers = Servers(work_dir)
        self.servers.serve(public)
        self.homes = [self.keys]
        super().__init__(image_dir, work_dir, accel, limits, X_UNIT)

    def start_machine(self, append=""):
        return Machine(self.image_dir, self.work, accel=self.accel, firmware=self.firmware, disk=self.disk,
                       keep=True, forwards=self.servers.forwards(), rtc=self.rtc)

    # --- the repository, on this machine

    @staticmethod
    def deb_field(deb, field):
        return subprocess.run(["dpkg-deb", "-f", deb, field], check=True, capture_output=True,
                              encoding="utf-8").stdout.strip()

    def version_name(self, n):
        return "%s+fleet%d" % (self.base_version, n)

    def version(self, n):
        """The package as a later version, BASE+fleetN, for the test."""
        version = self.version_name(n)
        tree = os.path.join(self.debs, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-R", self.base, tree], check=True)
        control = os.path.join(tree, "DEBIAN", "control")
        with open(control) as read:
            text = re.sub(r"(?m)^Version: .*$", "Version: " + version, read.read())
        with open(control, "w") as write:
            write.write(text)
        deb = os.path.join(self.debs, "pinvolta_%s_amd64.deb" % version)
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(tree)
        return version, deb

    def publish(self, deb, repo=None, keys=None):
        """The one command that publishes a version (repo.sh publish)."""
        env = dict(os.environ, PINVOLTA_REPO_GNUPGHOME=keys or self.keys)
        env.pop("REPO_KEY", None)
        result = subprocess.run([os.path.join(SCRIPTS, "repo.sh"), "publish", repo or self.repo, self.release, deb],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, encoding="utf-8")
        if result.returncode != 0:
            raise CheckFailed("repo.sh publish failed:\n" + result.stdout)
        return os.path.join(repo or self.repo, "public")

    # --- the cabinet

    def installed(self):
        return self.out("dpkg-query -W -f='${Version}' pinvolta").strip()

    def main_pid(self):
        return self.out("systemctl show -P MainPID %s" % self.unit).strip()

    def audit_clean(self):
        audit = self.out("dpkg --audit").strip()
        if audit:
            raise CheckFailed("dpkg --audit:\n" + audit)

    def daily_run(self):
        """The cabinet's unattended run, as its timers start it (apt-daily's
        update and download, apt-daily-upgrade's install), a day after the
        last one: (seconds, what apt and unattended-upgrades wrote)."""
        since = self.now()
        self.out("rm -f /var/lib/apt/periodic/*-stamp")
        start = time.monotonic()
        services = ["apt-daily.service", "apt-daily-upgrade.service"]
        for service in services:
            self.sh("systemctl start %s" % service, timeout=RUN_LIMIT)
        took = time.monotonic() - start
        told = self.out("journalctl -o cat --no-pager --since @%s -u apt-daily.service -u apt-daily-upgrade.service; "
                        "cat /var/log/unattended-upgrades/unattended-upgrades.log 2>/dev/null | tail -n 40" % since)
        self.info("unattended run (%s): %.1f s" % (" and ".join(services), took))
        return took, told

    def refused(self, told_pattern, asked=REPO_UPDATE, asked_first=False):
        """A run that installs nothing: the version it had, the same
        launcher (the unit not restarted), dpkg clean, and the reason in
        what the run wrote, or, where the daily run keeps apt's words to
        itself, in what apt says when ASKED again, after the run (first,
        where what apt refuses would no longer hold by then)."""
        version, pid = self.installed(), self.main_pid()
        told = self.sh(asked + " 2>&1", timeout=300)[1] if asked_first else ""
        told += self.daily_run()[1]
        if not asked_first:
            told += self.sh(asked + " 2>&1", timeout=300)[1]
        if self.installed() != version or self.main_pid() != pid:
            raise CheckFailed("the run installed %s (unit's process %s, then %s)" % (self.installed(), pid,
                                                                                   self.main_pid()))
        self.audit_clean()
        self.expect_launcher_screen()
        reason = re.search(told_pattern, told)
        if not reason:
            raise CheckFailed("no /%s/ in what the run wrote:\n%s" % (
                told_pattern, "\n".join(line for line in told.splitlines() if " INFO " not in line)[-3000:]))
        return "%s kept: %s" % (version, reason.group(0))

    def running_version(self, version, before_pid):
        """The unit back under VERSION with its panel: a new session,
        whose launcher runs the installed program (not the one dpkg
        replaced)."""
        if self.installed() != version:
            raise CheckFailed("installed: %s, not %s" % (self.installed(), version))
        self.audit_clean()
        self.wait_launcher_running()
        pid = self.main_pid()
        if pid in ("0", before_pid):
            raise CheckFailed("the unit was not started again (MainPID %s)" % pid)
        exe = self.out("readlink /proc/%s/exe" % self.launcher_pid()).strip()
        if exe.endswith("(deleted)"):
            raise CheckFailed("the launcher runs the replaced program %s" % exe)
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()

    # --- the checks

    def sources(self):
        """Debian's three suites from this machine's archives, the
        repository's source trusted with its key alone."""
        mirrors = subprocess.run(["bash", "-c", '. "$0"/debian-root-lib.sh && apt_mirror && apt_security_mirror',
                                  SCRIPTS], check=True, capture_output=True, encoding="utf-8").stdout.split()
        stanzas = [dict(re.findall(r"(?m)^([A-Za-z-]+): *(.*)$", stanza))
                   for stanza in self.out("cat /etc/apt/sources.list.d/debian.sources").split("\n\n")]
        seen = [(stanza.get("URIs"), stanza.get("Suites")) for stanza in stanzas]
        wanted = [(mirrors[0], "%s %s-updates" % (self.release, self.release)),
                  (mirrors[1], "%s-security" % self.release)]
        if seen != wanted:
            raise CheckFailed("debian.sources has %s, not %s" % (seen, wanted))
        if self.sh("test -e /etc/apt/sources.list")[0] == 0:
            raise CheckFailed("/etc/apt/sources.list is there beside debian.sources")
        repo = dict(re.findall(r"(?m)^([A-Za-z-]+): *(.*)$", self.out("cat " + REPO_SOURCES)))
        if repo.get("URIs") != "http://%s/%s" % (GUEST_SERVER, self.release) or \
                self.sh("test -s '%s'" % repo.get("Signed-By", "/nonexistent"))[0] != 0:
            raise CheckFailed("the repository's source is %s" % repo)
        # A new kernel's reboot at the image's time (04:00 unless given).
        reboot = self.out("apt-config dump Unattended-Upgrade::Automatic-Reboot "
                          "Unattended-Upgrade::Automatic-Reboot-Time")
        if 'Automatic-Reboot "true"' not in reboot or 'Automatic-Reboot-Time "04:00"' not in reboot:
            raise CheckFailed("unattended-upgrades' reboot settings: %s" % reboot)
        return "; ".join("%s %s" % pair for pair in seen)

    def network_and_clock(self):
        """systemd-networkd's DHCP address, systemd-resolved and timesyncd,
        the daily timers on, and no wait for the network in the boot."""
        self.wait_for("an address by DHCP", lambda: "10.0.2.15" in self.out(
            "networkctl status --no-pager 2>/dev/null || true"), 60)
        for unit in ("systemd-networkd.service", "systemd-resolved.service", "systemd-timesyncd.service",
                     "apt-daily.timer", "apt-daily-upgrade.timer"):
            if self.sh("systemctl is-active -q %s" % unit)[0] != 0:
                raise CheckFailed("%s is not active" % unit)
        wait = self.out("systemctl is-enabled systemd-networkd-wait-online.service || true; "
                        "systemctl show -P ExecMainStartTimestampMonotonic systemd-networkd-wait-online.service").split()
        if wait != ["disabled", "0"]:
            raise CheckFailed("systemd-networkd-wait-online is %s" % wait)
        return self.out("networkctl status --no-pager | grep -m 1 'Address:'").strip()

    def journal_remote(self):
        """The launcher's lines from the cabinet's unit in the journal that
        systemd-journal-remote wrote on this machine."""
        def arrived():
            if not os.path.exists(self.servers.remote):
                return False
            lines = subprocess.run(["journalctl", "--file", self.servers.remote, "-o", "cat", "--no-pager",
                                    "_SYSTEMD_UNIT=%s" % self.unit], capture_output=True,
                                   encoding="utf-8").stdout.splitlines()
            return all(line in lines for line in LAUNCHER_DRAWN)
        took = self.wait_for("the launcher's lines at journal-remote", arrived, 120)
        return "after %.1f s" % took

    def clean_update(self):
        """apt-get update of the repository alone: no error, no warning
        (Debian 13's apt verifies with sqv)."""
        status, output = self.sh(REPO_UPDATE + " 2>&1", timeout=300)
        complaints = [line for line in output.splitlines() if re.match(r"(W|E|N):", line)]
        if status != 0 or complaints:
            raise CheckFailed("apt-get update ended with %d:\n%s" % (status, output))
        return "verified by %s" % self.out("command -v sqv || command -v gpgv").strip()

    def other_key(self):
        _, deb = self.version(1)
        other = os.path.join(self.work, "other-repo")
        shutil.rmtree(other, ignore_errors=True)
        keys = os.path.join(self.work, "other-keys")
        shutil.rmtree(keys, ignore_errors=True)
        self.homes.append(keys)
        self.servers.serve(self.publish(deb, other, keys))
        return self.refused(r"NO_PUBKEY \w+|[Mm]issing key \w+|signatures? (couldn't|could not) be verified.*|"
                            r"is not signed.*")

    def tampered(self):
        _, deb = self.version(1)
        public = self.publish(deb)
        bad = os.path.join(self.work, "tampered")
        shutil.rmtree(bad, ignore_errors=True)
        shutil.copytree(public, bad)
        pool = glob.glob(os.path.join(bad, self.release, "pool", "main", "p", "pinvolta", "*+fleet1_amd64.deb"))[0]
        with open(pool, "r+b") as package:
            package.seek(-64, os.SEEK_END)
            tail = package.read()
            package.seek(-64, os.SEEK_END)
            package.write(bytes(byte ^ 0xFF for byte in tail))
        self.servers.serve(bad)
        return self.refused(r"Hash Sum mismatch|[Hh]ashes? (do not|don't) match|unexpected size.*",
                            "apt-get -y --download-only install pinvolta")

    def unreachable(self):
        self.servers.stop_web()
        try:
            return self.refused(r"(Could not connect|Connection failed|Unable to connect|connection closed|"
                                r"Connection reset|Failed to fetch)[^\n]*")
        finally:
            self.servers.serve(os.path.join(self.repo, "public"))

    def upgrade(self):
        """The next run installs the later version; what a player sees
        meanwhile: the screendumps of the run, and tty1's login prompt
        never started."""
        version = self.version_name(1)
        pid = self.main_pid()
        since = self.now()
        shown, done = [], threading.Event()

        def watch():
            while not done.is_set():
                try:
                    shown.append((time.monotonic(), self.screen_is("panel", self.shot()).returncode == 0))
                except (MachineError, OSError, subprocess.SubprocessError):
                    return
                done.wait(0.5)
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            took, _ = self.daily_run()
            self.running_version(version, pid)
        finally:
            done.set()
            watcher.join()
        prompts = self.out("journalctl -u getty@tty1.service -o cat --no-pager --since @%s" % since)
        if "Started" in prompts:
            raise CheckFailed("tty1's login prompt was started during the upgrade:\n" + prompts)
        gap, longest, begun = 0.0, 0.0, None
        for when, panel in shown:
            if not panel and begun is None:
                begun = when
            if panel and begun is not None:
                longest, begun = max(longest, when - begun), None
        self.info("the upgrade's run %.1f s; the panel away for %.1f s at most" % (took, longest or gap))
        return "%s, its unit started again, the panel back" % version

    def power_cut(self):
        """A power cut while dpkg installs the next version: the unit's
        state in dpkg's database when the power went."""
        _, deb = self.version(2)
        self.publish(deb)
        self.out("rm -f /var/lib/apt/periodic/*-stamp && "
                 "systemctl start --no-block apt-daily.service apt-daily-upgrade.service")
        start = time.monotonic()
        while time.monotonic() - start < RUN_LIMIT:
            state = self.out("dpkg-query -W -f='${db:Status-Abbrev}${Version}' pinvolta").strip()
            if not state.startswith("ii"):
                self.machine.close()
                return "cut with pinvolta %s" % state
            if state.endswith(self.version_name(2)):
                raise CheckFailed("the upgrade to %s was over before the cut" % self.version_name(2))
            time.sleep(0.1)
        raise CheckFailed("no dpkg run on pinvolta within %d s" % RUN_LIMIT)

    def after_cut(self):
        """The next boot after the cut: the panel, and pinvolta's state."""
        self.machine.close()
        self.machine = self.start_machine()
        self.boot()
        return "pinvolta %s" % self.out("dpkg-query -W -f='${db:Status-Abbrev}${Version}' pinvolta")

    def clock_behind(self):
        """Off for a while, then a boot with a clock years behind (-rtc
        base=): the panel, and a clock that the image's saved one set
        forward."""
        self.machine.close()
        time.sleep(TIME_OFF)
        self.rtc = CLOCK_BEHIND
        self.machine = self.start_machine()
        self.boot()
        behind = time.time() - float(self.now())
        if behind < TIME_OFF:
            raise CheckFailed("the clock is %.0f s behind, less than the time off" % behind)
        if behind > SAVED_CLOCK_LAG:
            raise CheckFailed("the clock is still %.0f days behind: %s" % (behind / 86400, self.out("date")))
        return "the clock %.0f s behind, from timesyncd's saved clock" % behind

    def cut_completed(self):
        """The next run finishes the cut upgrade (dpkg --configure -a)."""
        pid = self.main_pid()
        self.daily_run()
        self.running_version(self.version_name(2), pid)
        return self.version_name(2)

    def clock_refused(self):
        _, deb = self.version(3)
        self.publish(deb)
        # apt 2.6: the lists' date; Debian 13's sqv: the signature's.
        return self.refused(r"not valid yet[^\n]*|[Ss]ignature [^\n]* created after the --not-after date",
                            asked_first=True)

    def clock_set(self):
        self.out("date -s @%d >/dev/null" % time.time())
        pid = self.main_pid()
        self.daily_run()
        self.running_version(self.version_name(3), pid)
        return self.version_name(3)

    def read_only(self):
        """The image booted whole, as a builder writes it, read-only: the
        root in memory, the daily runs skipped there."""
        self.machine.close()
        self.rtc = None
        self.firmware = "bios"
        self.machine = self.start_machine()
        self.boot()
        if self.out("findmnt -no FSTYPE /").strip() != "overlay":
            raise CheckFailed("/ is not overlayroot's")
        self.out("systemctl start apt-daily.service apt-daily-upgrade.service", timeout=120)
        ran = self.out("systemctl show -P ConditionResult apt-daily.service apt-daily-upgrade.service").split()
        if ran != ["no", "no"]:
            raise CheckFailed("the daily runs were not skipped under the overlay: %s" % ran)

    def read_only_route(self):
        """cabinet-upgrade: a maintenance boot with the setting held aside
        installs the later version, then the cabinet is read-only again."""
        version, deb = self.version(4)
        self.publish(deb)
        self.out("(setsid cabinet-upgrade >/dev/null 2>&1 &)")
        start = time.monotonic()
        state = None
        while time.monotonic() - start < RUN_LIMIT + 2 * self.limits.boot:
            try:
                self.machine.wait_for_shell(self.limits.boot)
                state = self.sh("findmnt -no FSTYPE /; dpkg-query -W -f='${Version}\\n' pinvolta; "
                                "journalctl --list-boots --no-pager | wc -l", timeout=20)[1].split()
            except MachineError:
                continue
            if state[:2] == ["overlay", version]:
                break
            time.sleep(5)
        else:
            raise CheckFailed("not read-only again with %s: %s" % (version, state))
        self.wait_screen("panel", self.limits.panel)
        self.expect_launcher_screen()
        disk = self.out("ls /media/root-ro/etc/ | grep overlayroot.local || true").split()
        if disk != ["overlayroot.local.conf"]:
            raise CheckFailed("the disk's setting is %s" % disk)
        ran = self.out("journalctl -b -1 -u cabinet-upgrade.service -o cat --no-pager")
        if version not in ran and "pinvolta" not in ran:
            raise CheckFailed("the maintenance boot's journal does not show the upgrade:\n" + ran[-2000:])
        return "%s, read-only again (%s boots in the journal)" % (version, state[2])

    def steps(self):
        return [
            ("boot to the panel with a network", self.boot),
            ("the release, its updates and its security suite; the repository with its key; the reboot time",
             self.sources),
            ("DHCP, resolved and timesyncd, the daily timers; nothing waits for the network", self.network_and_clock),
            ("the journal at journal-remote on this machine", self.journal_remote),
            ("apt-get update of the repository: no error, no warning", self.clean_update),
            ("refused: a repository signed by another key", self.other_key),
            ("refused: a tampered package", self.tampered),
            ("refused: a repository that is away", self.unreachable),
            ("the next run installs the later version, the panel back", self.upgrade),
            ("a power cut during the next upgrade's dpkg run", self.power_cut),
            ("the next boot: the panel", self.after_cut),
            ("the next run finishes the cut upgrade, dpkg --audit clean", self.cut_completed),
            ("off, then a boot with its clock years behind: the panel", self.clock_behind),
            ("refused while the clock is behind", self.clock_refused),
            ("the clock set: the next run installs it", self.clock_set),
            ("read-only, booted whole: the daily runs skipped", self.read_only),
            ("cabinet-upgrade: upgraded through a maintenance boot, read-only again", self.read_only_route),
        ]

    def close(self):
        try:
            super().close()
        finally:
            self.servers.close()
            for home in self.homes:
                subprocess.run(["gpgconf", "--homedir", home, "--kill", "gpg-agent"], capture_output=True)
