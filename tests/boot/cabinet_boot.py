"""The cabinet image booted whole, as a builder's disk larger than the image,
with no kernel given: through the machine's own firmware (a PC's SeaBIOS,
arm64's UEFI), then after power cuts through UEFI, the last time with
read-only taken off."""

import hashlib
import os

from guest import CheckFailed, USER, WholeDiskRun

# The cabinet image is written to a disk this much larger than itself.
IMAGE_DISK_LARGER = 2 << 30


class CabinetRun(WholeDiskRun):
    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, IMAGE_DISK_LARGER)

    def disk_written(self):
        self.written_digest = self.disk_digest()

    def accounts(self):
        with open(os.path.join(self.image_dir, "root-hash")) as given:
            expected = given.read().strip()
        hashes = dict(line.split(":")[:2] for line in self.out("getent shadow root %s" % USER).splitlines())
        if hashes.get("root") != expected:
            raise CheckFailed("root's hash is %r, not the one given" % hashes.get("root"))
        if not hashes.get(USER, "").startswith(("!", "*")):
            raise CheckFailed("%s's account is not locked: %r" % (USER, hashes.get(USER)))

    def disk_digest(self):
        digest = hashlib.sha256()
        with open(self.disk, "rb") as disk:
            for block in iter(lambda: disk.read(1 << 24), b""):
                digest.update(block)
        return digest.hexdigest()

    def root_in_ram(self):
        kind = self.out("findmnt -no FSTYPE /").strip()
        lower = self.out("findmnt -no SOURCE,OPTIONS /media/root-ro || true").split()
        if kind != "overlay" or not lower or not lower[1].startswith("ro,"):
            raise CheckFailed("/ is %s, the disk under it %s" % (kind, lower))
        self.out("echo written >/root/marker && sync")
        return "the disk %s %s under it" % tuple(lower)

    def written_nothing(self):
        self.machine.close()
        if self.disk_digest() != self.written_digest:
            raise CheckFailed("the disk changed during the read-only boot")
        self.switch_on("uefi")
        if self.sh("test -e /root/marker")[0] == 0:
            raise CheckFailed("/root/marker outlived the power cut")
        return self.booted_by_firmware()

    def read_only_off(self):
        """The set-up page's way to change the disk for good, then a power cut:
        the root of the disk itself, written and grown."""
        self.out("overlayroot-chroot rm /etc/overlayroot.local.conf && sync", timeout=120)
        self.power_cut("uefi")
        kind = self.out("findmnt -no FSTYPE /").strip()
        if kind != "ext4":
            raise CheckFailed("/ is %s after the setting went" % kind)
        return self.booted_by_firmware()

    def steps(self):
        """The read-only image boots through the machine's own firmware, then
        after power cuts through UEFI, the last time with its setting taken
        off: one disk, every firmware, three boots."""
        return [
            ("boot through %s to the panel" % self.firmware, self.boot),
            ("booted by its firmware, no unit failed", self.booted_by_firmware),
            ("the root in RAM over the disk read-only; root writes a file", self.root_in_ram),
            ("X's keymap at the first start from the image's cache, on the read-only root", self.keymap_from_image),
            ("X runs as %s" % USER, self.x_as_user),
            ("root's password hash as given, %s's account locked" % USER, self.accounts),
            ("Esc: the panel goes, the unit starts it again", self.escape_restarts),
            ("a power cut, then uefi: the panel, the file gone, the disk as it was, no unit failed",
             self.written_nothing),
            ("read-only taken off with overlayroot-chroot, a power cut: the panel, the disk's root",
             self.read_only_off),
            ("the root grown to the disk", self.root_grown),
        ]
