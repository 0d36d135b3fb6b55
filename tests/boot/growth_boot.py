"""The root's growth cut short: the cabinet image as make image makes it
without READ_ONLY (the read-only setting taken off the disk before its first
boot), written to a larger disk, is cut off by a power cut the moment its
first boot writes the grown partition table, as the attack aimed it, and
booted again through SeaBIOS; then the disk is made larger once more, and a
boot through SeaBIOS is cut at the same write before one through UEFI. Each
next boot shows the panel on the grown root, with the primary table written
anew, and no power cut after a boot through SeaBIOS leaves the EFI system
partition marked dirty."""

import json
import os
import struct
import subprocess
import time

from guest import CheckFailed, WholeDiskRun

SECTOR = 512
# The disk's first sectors that the growth rewrites: the protective MBR, the
# primary GPT header, and the first sector of entries, which holds the root's.
MBR, HEADER = 0, 1
# The disk as a builder writes it, then the larger one it is moved to.
GROWTH_LARGER = 2 << 30
ONCE_MORE = 1 << 30
# What Linux says when it takes the backup table at the disk's end.
BACKUP_TABLE_LINE = "Primary GPT is invalid, using alternate GPT"
ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"


class GrowthRun(WholeDiskRun):
    def __init__(self, image_dir, work_dir, accel, limits):
        super().__init__(image_dir, work_dir, accel, limits, GROWTH_LARGER)

    # --- the disk, read and written on this machine

    def partitions(self):
        layout = subprocess.run(["sfdisk", "-J", self.disk], check=True, capture_output=True, encoding="utf-8")
        return json.loads(layout.stdout)["partitiontable"]["partitions"]

    def read(self, lba, count=1):
        with open(self.disk, "rb") as disk:
            disk.seek(lba * SECTOR)
            return disk.read(count * SECTOR)

    def write(self, lba, data):
        with open(self.disk, "r+b") as disk:
            disk.seek(lba * SECTOR)
            disk.write(data)

    def entries_lba(self):
        """Where the primary header says its entries begin."""
        return struct.unpack_from("<Q", self.read(HEADER), 72)[0]

    def disk_written(self):
        """The image made writable, as make image without READ_ONLY makes it:
        its one difference, overlayroot's local setting, taken off."""
        root = self.partitions()[-1]
        root_fs = "%s?offset=%d" % (self.disk, root["start"] * SECTOR)
        subprocess.run(["debugfs", "-w", "-R", "rm /etc/overlayroot.local.conf", root_fs],
                       check=True, capture_output=True)
        listing = subprocess.run(["debugfs", "-R", "ls /etc", root_fs], check=True, capture_output=True,
                                 encoding="utf-8", errors="replace").stdout
        if "overlayroot.local.conf" in listing:
            raise CheckFailed("the read-only setting is still on the disk")

    # --- the steps

    def cut_at_table_write(self):
        """The booting machine (self.machine) cut off as the growth writes the
        primary table's entries: paused the moment they reach the disk, then
        ended as a power cut ends it. The writes are milliseconds apart; where
        the header came in the same instant, it and the protective MBR are
        put back as they were, which is what a cut a moment earlier leaves."""
        entries = self.entries_lba()
        before = {lba: self.read(lba) for lba in (MBR, HEADER, entries)}
        deadline = time.monotonic() + self.limits.boot
        while self.read(entries) == before[entries]:
            if time.monotonic() > deadline or self.machine.process.poll() is not None:
                self.machine.close()
                raise CheckFailed("the partition table was not written within %d s: %s"
                                  % (self.limits.boot, self.machine.kernel_panic() or self.console_tail()))
            time.sleep(0.0003)
        self.machine.qmp_command("stop")
        taken = time.monotonic() - self.machine.started
        self.machine.close()
        if self.read(HEADER) == before[HEADER]:
            how = "between the entries' write and the header's"
        else:
            self.write(MBR, before[MBR])
            self.write(HEADER, before[HEADER])
            how = "after the header's: the header and the protective MBR put back as a moment earlier"
        return "cut %.1f s into the boot, %s" % (taken, how)

    def booted_after_cut(self, firmware):
        """FIRMWARE's boot of the cut disk: the panel, on the disk's own root,
        no unit failed; through SeaBIOS, Linux took the backup table."""
        self.switch_on(firmware)
        kind = self.out("findmnt -no FSTYPE /").strip()
        if kind != "ext4":
            raise CheckFailed("/ is %s, not the disk's ext4" % kind)
        cmdline = self.booted_by_firmware()
        backup = BACKUP_TABLE_LINE in self.out("dmesg")
        if firmware == "bios" and not backup:
            raise CheckFailed("Linux did not say it took the backup table: the cut left no torn table")
        return "%s; %s" % ("on the backup table" if backup else "on the primary table", cmdline)

    def console_tail(self):
        with open(self.machine.console_log, errors="replace") as log:
            return " / ".join(log.read().splitlines()[-3:])

    def table_whole(self):
        """The primary partition table is valid: sfdisk reads it without
        falling back to the backup."""
        read = subprocess.run(["sfdisk", "--dump", self.disk], capture_output=True, encoding="utf-8",
                              env=dict(os.environ, LC_ALL="C"))
        if "primary GPT table is corrupt" in read.stderr:
            raise CheckFailed("the primary partition table is still broken: " + read.stderr.strip())

    def cut_after_boot(self):
        """A power cut of the booted machine: the primary partition table is
        whole again (written anew from the backup at that boot), and the EFI
        system partition's FAT is not marked dirty, as nothing wrote to it."""
        self.machine.close()
        self.table_whole()
        esp = next(part for part in self.partitions() if part["type"].upper() == ESP_TYPE)
        boot = self.read(esp["start"])
        fat32 = struct.unpack_from("<H", boot, 22)[0] == 0
        state = boot[0x41 if fat32 else 0x25]
        if state & 1:
            raise CheckFailed("the EFI system partition's FAT is marked dirty (state byte %#x)" % state)
        return "the primary table whole; the ESP's state byte %#x" % state

    def grown_again_cut(self):
        """The disk moved to a larger one, then its boot through SeaBIOS cut
        at the table's write."""
        os.truncate(self.disk, os.path.getsize(self.disk) + ONCE_MORE)
        self.firmware = "bios"
        self.machine = self.start_machine()
        return self.cut_at_table_write()

    def steps(self):
        return [
            ("a power cut as the first boot (bios) writes the grown partition table", self.cut_at_table_write),
            ("then bios: the panel, the disk's root, no unit failed", lambda: self.booted_after_cut("bios")),
            ("the root grown to the disk", self.root_grown),
            ("a power cut: the primary table whole again, the EFI system partition not marked dirty",
             self.cut_after_boot),
            ("the disk larger again: a power cut as a boot (bios) writes the table", self.grown_again_cut),
            ("then uefi: the panel, the disk's root, no unit failed", lambda: self.booted_after_cut("uefi")),
            ("the root grown to the larger disk", self.root_grown),
        ]
