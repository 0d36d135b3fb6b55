#!/usr/bin/env python3
"""The cabinet as it boots: a disk of the read-only cabinet image of amd64
or arm64 (scripts/cabinet-image.sh --read-only with tests/boot/test-image.sh),
booted under QEMU with a real systemd, Xorg
on tty1 and the package's unit, checked through screendumps, key presses
and the image's control shell.

    boot_test.py IMAGE_DIR WORK_DIR [x|console|display|cabinet|growth|speed|byhand|fleet]

x (the default) starts the image's kernel (with the read-only overlay off)
into the X unit the image enables, pinvolta@arcade; console masks it and
boots pinvolta-console@arcade instead (through the kernel command line);
display boots the X unit with the display driver held back (an amd64
image's bochs, blacklisted on the kernel command line) and loads it by hand
later. cabinet boots the image whole, as a builder's disk larger than the
image, with no kernel given: through SeaBIOS, then after power cuts through
UEFI, the last time with read-only taken off. growth boots it whole with
read-only taken off, cuts its first boot off as it writes the grown
partition table, and boots it again through SeaBIOS; then once more on a
larger disk, the next boot through UEFI. speed boots the image's kernel
again and again, interleaved: to tty1's login prompt with neither unit, to
the X unit's panel and to the console unit's, and prints how much later
than the prompt each unit shows its panel. byhand boots
docs/set-up-by-hand.md on a Debian with its own GRUB and a display manager. fleet boots a
copy of the image with a network that reaches only the test's own servers:
its unattended upgrades from the package's repository (IMAGE_DIR-repo,
signed with the key in IMAGE_DIR-repo-key), what they refuse, a power cut
in one, a clock behind, the read-only route and the journal sent away. Each check
prints "ok" or "FAIL" with what it saw, the times seen are printed as
information, and the run ends with "N passed, N failed". Only the bounds that tell a hang from a
slow machine are asserted, larger on an emulated processor (arm64)."""


import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from by_hand_boot import ByHandRun  # noqa: E402
from cabinet_boot import CabinetRun  # noqa: E402
from console_boot import ConsoleRun  # noqa: E402
from display_boot import DisplayRun  # noqa: E402
from fleet_boot import FleetRun  # noqa: E402
from growth_boot import GrowthRun  # noqa: E402
from guest import limits_for  # noqa: E402
from machine import close_all, image_arch  # noqa: E402
from speed_boot import SpeedRun  # noqa: E402
from x_boot import XRun  # noqa: E402

# The scenarios by the name the command line gives, the first the default.
SCENARIOS = {"x": XRun, "console": ConsoleRun, "display": DisplayRun, "cabinet": CabinetRun, "growth": GrowthRun,
             "speed": SpeedRun, "byhand": ByHandRun, "fleet": FleetRun}


def main():
    name = sys.argv[3] if len(sys.argv) == 4 else "x"
    if len(sys.argv) not in (3, 4) or name not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    image_dir, work_dir = sys.argv[1:3]
    limits = limits_for(image_arch(image_dir))
    accel = os.environ.get("PINVOLTA_BOOT_ACCEL", "tcg")
    # A stop from outside (ctest's timeout, a Ctrl+C) ends the run through
    # its machines' ends too, rather than leaving them running unseen.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, frame: sys.exit(128 + number))
    try:
        run = SCENARIOS[name](image_dir, work_dir, accel, limits)
        run.run()
    finally:
        close_all()
    print("%d passed, %d failed" % (run.passed, run.failed))
    return 0 if run.failed == 0 and run.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
