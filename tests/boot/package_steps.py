"""The package's maintainer scripts on the running X cabinet, from the
package and a later version of it that the image keeps in /root: an upgrade
and a downgrade, the removal, the purge and an install again. The X
scenario takes them last, on its own machine."""

import functools

from guest import CheckFailed, DISPLAY_DEVICE


def main_pid(run):
    return run.out("systemctl show -P MainPID %s" % run.unit).strip()


def next_unit_runs(run):
    """Whether the running session has the environment of the later
    version's unit."""
    return run.sh("tr '\\0' '\\n' </proc/%s/environ | grep -qx PINVOLTA_BOOT_TEST_NEXT=1"
                  % main_pid(run))[0] == 0


def no_reload_needed(run):
    need = run.out("systemctl show -P NeedDaemonReload %s" % run.unit).strip()
    status = run.sh("systemctl status --no-pager %s" % run.unit)[1]
    if need != "no" or "changed on disk" in status:
        raise CheckFailed("systemd was not reloaded (NeedDaemonReload=%s):\n%s" % (need, status))


def install_restarts(run, package, next_unit):
    run.wait_launcher_running()
    before = main_pid(run)
    status, output = run.sh("DEBIAN_FRONTEND=noninteractive dpkg -i %s" % package, timeout=180)
    if status != 0:
        raise CheckFailed("dpkg -i %s failed:\n%s" % (package, output))
    no_reload_needed(run)
    after = main_pid(run)
    if after in ("0", before) or run.out("systemctl is-active %s || true" % run.unit).strip() != "active":
        raise CheckFailed("the running instance was not restarted (MainPID %s, then %s)" % (before, after))
    if next_unit_runs(run) != next_unit:
        raise CheckFailed("the instance runs on the %s unit" % ("earlier" if next_unit else "later"))
    # The maintainer scripts reload udev's rules and apply them again:
    # the display device stays.
    if run.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] != 0:
        raise CheckFailed("the display device is gone after the install")
    fragment = run.out("systemctl show -P FragmentPath %s" % run.unit).strip()
    if not fragment or run.sh("test -f %s" % fragment)[0] != 0:
        raise CheckFailed("the unit file %r is gone" % fragment)
    run.wait_screen("panel", run.limits.panel)
    run.expect_launcher_screen()
    return "%s, %s" % (run.out("dpkg-query -W -f='${Version}' pinvolta"), fragment)


def upgrade(run):
    return install_restarts(run, "/root/pinvolta-next.deb", True)


def downgrade(run):
    return install_restarts(run, "/root/pinvolta.deb", False)


def removal(run):
    # A drop-in of the builder's, which the removal keeps and the purge
    # takes, as it would one that systemctl edit made.
    run.out("mkdir -p /etc/systemd/system/%s.d && printf '[Service]\\nEnvironment=X=1\\n'"
            " >/etc/systemd/system/%s.d/override.conf && systemctl daemon-reload" % (run.unit, run.unit))
    status, output = run.sh("DEBIAN_FRONTEND=noninteractive dpkg -r pinvolta", timeout=120)
    if status != 0:
        raise CheckFailed("dpkg -r failed:\n" + output)
    state = run.out("systemctl show --value -p LoadState -p ActiveState -p SubState %s" % run.unit).split()
    if state[1:] != ["inactive", "dead"]:
        raise CheckFailed("after the removal the instance is %s" % " ".join(state))
    no_reload_needed(run)
    run.nothing_left()
    run.login_prompt()
    # Without the package's rule udev names no display device any more.
    run.wait_for("the display device gone with the rule",
                 lambda: run.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] != 0, 20)
    return " ".join(state)


def purge(run):
    status, output = run.sh("DEBIAN_FRONTEND=noninteractive dpkg -P pinvolta", timeout=120)
    if status != 0:
        raise CheckFailed("dpkg -P failed:\n" + output)
    left = run.out("find / /run -xdev -path /root -prune -o -path /proc -prune -o -name '*pinvolta*' -print")
    if left.strip():
        raise CheckFailed("the purge left:\n" + left)
    state = run.out("systemctl show -P LoadState %s" % run.unit).strip()
    if state != "not-found":
        raise CheckFailed("systemd still finds the unit: %s" % state)


def install_running(run):
    status, output = run.sh("DEBIAN_FRONTEND=noninteractive dpkg -i /root/pinvolta.deb", timeout=180)
    if status != 0:
        raise CheckFailed("dpkg -i failed:\n" + output)
    run.wait_for("the display device", lambda: run.sh("systemctl is-active -q %s" % DISPLAY_DEVICE)[0] == 0, 20)


STEPS = [
    ("upgrade: systemd reloaded, the instance restarted on the new unit", upgrade),
    ("downgrade: systemd reloaded, the instance restarted on the old unit", downgrade),
    ("removal: the instance stopped, not retried, tty1's prompt back", removal),
    ("purge: nothing of the package or its instance left", purge),
    ("installed on the running machine: its display device there at once", install_running),
]


def steps(run):
    """STEPS on RUN's machine."""
    return [(name, functools.partial(step, run)) for name, step in STEPS]
