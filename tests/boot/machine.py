"""A booted test machine under QEMU: its screen through QMP's screendump, its
keyboard through send-key, and a root control shell on a console of its own
(the test image's boot-test-shell). Nothing here knows about pinvolta."""

import base64
import json
import os
import re
import signal
import socket
import subprocess
import time


class MachineError(Exception):
    pass


class GuestPanicked(MachineError):
    """The guest's kernel panicked before its control shell answered."""


# A row per architecture (the image's IMAGE_DIR/arch): QEMU, its machine, the
# display and keyboard a cabinet of that kind has, the serial console the
# kernel writes to, the devices of the control shell's console, a socket
# given as CTL, and its name in the guest (tests/boot/test-image.sh reads
# both names from here), the options TCG runs it with, and the firmwares a
# whole disk boots through, by kind: QEMU's own SeaBIOS and OVMF's UEFI
# (Debian's ovmf) for a PC, the UEFI of Debian's qemu-efi-aarch64 for virt.
# arm64's machine, virt, has one serial port: the control shell is on a
# virtio console.
#
# An amd64 guest's two vCPUs share one host thread: with a thread each
# (QEMU 7.2's default), one vCPU now and then runs code the other has just
# patched live as it was before. Linux flips its static keys that way, and
# its sched_clock's, flipped at 3 s of every boot, took 1 boot in 15 down
# with "Oops: int3" and a panic. Booted two at a time on 2 cores, such
# machines also reach their shell sooner in all than one at a time with a
# thread per vCPU (85 s against 104 s for four boots). arm64 patches one
# instruction at a time, which either form of it may run.
MACHINES = {
    "amd64": {
        "qemu": "qemu-system-x86_64",
        "tcg": "tcg,thread=single",
        "machine": ["-machine", "q35"],
        "devices": ["-vga", "std"],
        "console": "ttyS0",
        "control": ["-serial", "unix:CTL,server=on,wait=off"],
        "control_tty": "ttyS1",
        "firmware": {"bios": [], "uefi": ["-bios", "/usr/share/ovmf/OVMF.fd"]},
    },
    "arm64": {
        "qemu": "qemu-system-aarch64",
        "tcg": "tcg",
        "machine": ["-machine", "virt", "-cpu", "cortex-a72"],
        "devices": ["-device", "virtio-gpu-pci", "-device", "qemu-xhci", "-device", "usb-kbd"],
        "console": "ttyAMA0",
        "control": ["-device", "virtio-serial-pci", "-chardev", "socket,id=ctl,path=CTL,server=on,wait=off",
                    "-device", "virtconsole,chardev=ctl"],
        "control_tty": "hvc0",
        "firmware": {"uefi": ["-bios", "/usr/share/qemu-efi-aarch64/QEMU_EFI.fd"]},
    },
}


def kernel_root(image_dir):
    """The root words of the image's kernel command line: IMAGE_DIR/cmdline
    where the image has a partition table, else the whole disk."""
    path = os.path.join(image_dir, "cmdline")
    if not os.path.exists(path):
        return "root=/dev/vda rw"
    with open(path) as cmdline:
        return cmdline.read().strip()


def image_arch(image_dir):
    with open(os.path.join(image_dir, "arch")) as arch:
        return arch.read().strip()


def firmwares(arch):
    """The firmwares a whole disk of ARCH boots through, the one a machine
    of that kind comes with first."""
    return list(MACHINES[arch]["firmware"])


# Every machine started, so that a run stopped from outside ends them all
# (close_all): each QEMU is in a session of its own, which no signal to the
# run reaches.
STARTED = []


def close_all():
    """Ends every machine started that is still running, as a power cut."""
    for machine in STARTED:
        if machine.process.poll() is None:
            machine.close()


# The guest's address of the servers that a test with a network starts on
# this machine's loopback. QEMU's user network reaches nothing else
# (restrict=on): each connection to GUEST_SERVER:PORT is handed to socat,
# which passes it on to 127.0.0.1 at the port the test gives; DNS and every
# other packet stay inside QEMU.
GUEST_SERVER = "10.0.2.100"


def user_network(forwards):
    """-nic options of a network whose only way out is FORWARDS, {guest
    port: port on 127.0.0.1}."""
    rules = ["guestfwd=tcp:%s:%d-cmd:socat STDIO TCP:127.0.0.1:%d" % (GUEST_SERVER, guest, host)
             for guest, host in sorted(forwards.items())]
    return ["-nic", ",".join(["user", "restrict=on", "model=virtio-net-pci", *rules])]


class Machine:
    """With firmware None, QEMU starts IMAGE_DIR's kernel and initramfs on
    disk (IMAGE_DIR/disk.raw unless given), appending append to the kernel's
    command line, and drops what the guest writes to it unless keep is set.
    With firmware "bios" or "uefi", the machine boots the disk given as disk
    through that firmware's own boot, and keeps what the guest writes to
    it. Without forwards the machine has no network device; with them,
    user_network's. rtc, when given, is the date its clock starts at (QEMU's
    -rtc base=)."""

    def __init__(self, image_dir, work_dir, accel="tcg", memory=2048, cpus=2, append="", firmware=None,
                 disk=None, keep=False, forwards=None, rtc=None):
        self.work = work_dir
        os.makedirs(work_dir, exist_ok=True)
        self.qmp_path = os.path.join(work_dir, "qmp.sock")
        self.ctl_path = os.path.join(work_dir, "ctl.sock")
        self.console_log = os.path.join(work_dir, "console.log")
        for path in (self.qmp_path, self.ctl_path):
            if os.path.exists(path):
                os.unlink(path)
        kind = MACHINES[image_arch(image_dir)]
        if firmware is None:
            boot = ["-kernel", os.path.join(image_dir, "vmlinuz"),
                    "-initrd", os.path.join(image_dir, "initrd.img"),
                    "-append", ("%s console=%s %s" % (kernel_root(image_dir), kind["console"], append)).strip(),
                    "-drive", "file=%s,if=virtio,format=raw%s"
                    % (disk or os.path.join(image_dir, "disk.raw"), "" if keep else ",snapshot=on")]
        else:
            boot = [*kind["firmware"][firmware], "-drive", "file=%s,if=virtio,format=raw" % disk]
        command = [
            kind["qemu"], "-accel", kind["tcg"] if accel == "tcg" else accel, *kind["machine"], "-m", str(memory), "-smp", str(cpus), *boot,
            *kind["devices"], "-display", "none", *(user_network(forwards) if forwards else ["-nic", "none"]),
            *(["-rtc", "base=" + rtc] if rtc else []),
            "-serial", "file:" + self.console_log,
            *[argument.replace("CTL", self.ctl_path) for argument in kind["control"]],
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
        ]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(work_dir, "qemu.log"), "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)
        STARTED.append(self)
        self.qmp = self._connect(self.qmp_path)
        self.qmp_buffer = b""
        self._qmp_read()  # the greeting
        self.qmp_command("qmp_capabilities")
        self.ctl = self._connect(self.ctl_path)
        self.ctl_buffer = b""
        self.next_id = 0

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise MachineError("QEMU ended with %s: %s" % (self.process.returncode, self.qemu_log()))
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(path)
                return sock
            except OSError:
                sock.close()
                time.sleep(0.1)
        raise MachineError("no QEMU socket %s" % path)

    def qemu_log(self):
        with open(os.path.join(self.work, "qemu.log"), errors="replace") as log:
            return log.read()[-2000:]

    def _qmp_read(self):
        while b"\n" not in self.qmp_buffer:
            self.qmp.settimeout(60)
            data = self.qmp.recv(65536)
            if not data:
                raise MachineError("QMP connection closed")
            self.qmp_buffer += data
        line, self.qmp_buffer = self.qmp_buffer.split(b"\n", 1)
        return json.loads(line)

    def qmp_command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.qmp.sendall(json.dumps(request).encode() + b"\n")
        while True:
            reply = self._qmp_read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise MachineError("QMP %s: %s" % (name, reply["error"]))

    def screendump(self, path):
        """The screen as (width, height, RGB bytes); also saved to path (PPM)."""
        self.qmp_command("screendump", filename=path)
        with open(path, "rb") as image:
            data = image.read()
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position)
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise MachineError("screendump is not an 8-bit PPM: %r" % fields)
        width, height = int(fields[1]), int(fields[2])
        return width, height, data[position + 1:]

    def send_key(self, *qcodes):
        """Presses the keys together and lets them go (QMP's send-key)."""
        self.qmp_command("send-key", keys=[{"type": "qcode", "data": code} for code in qcodes])

    def _ctl_send(self, command):
        self.next_id += 1
        encoded = base64.b64encode(command.encode()).decode()
        # The guest reads its console only once its shell runs: until then
        # QEMU may take no more.
        self.ctl.settimeout(30)
        try:
            self.ctl.sendall(("%d %s\n" % (self.next_id, encoded)).encode())
        except socket.timeout:
            raise MachineError("the guest's control console takes no more input")
        return self.next_id

    def _ctl_until(self, marker, deadline):
        while marker not in self.ctl_buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.ctl.settimeout(min(left, 1.0))
            try:
                data = self.ctl.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise MachineError("control shell connection closed")
            self.ctl_buffer += data
        before, self.ctl_buffer = self.ctl_buffer.split(marker, 1)
        return before

    def kernel_panic(self):
        """The guest kernel's first oops and its panic, from the kernel's
        console, or None while it has not panicked."""
        with open(self.console_log, errors="replace") as log:
            lines = log.read().splitlines()
        if not any("Kernel panic - not syncing" in line for line in lines):
            return None
        told = [line for line in lines if re.search(r"\] (Oops|BUG|Kernel panic)", line)]
        return " / ".join(dict.fromkeys(told[:1] + told[-1:]))

    def wait_for_shell(self, timeout):
        """Until the control shell answers, which it does once the machine
        has booted into multi-user."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise MachineError("QEMU ended with %s" % self.process.returncode)
            panic = self.kernel_panic()
            if panic:
                raise GuestPanicked("the guest's kernel panicked as it booted: " + panic)
            try:
                ident = self._ctl_send("true")
            except MachineError:
                continue
            if self._ctl_until(b"@@DONE %d " % ident, min(deadline, time.monotonic() + 3)) is not None:
                self._ctl_until(b"\n", time.monotonic() + 5)
                self.ctl_buffer = b""
                return
        raise MachineError("the control shell did not answer within %d s" % timeout)

    def sh(self, command, timeout=60):
        """Runs command as root in the guest: (status, output)."""
        ident = self._ctl_send(command)
        marker = b"@@DONE %d " % ident
        output = self._ctl_until(marker, time.monotonic() + timeout)
        if output is None:
            raise MachineError("no answer from the guest to %r within %d s" % (command, timeout))
        status = self._ctl_until(b"\n", time.monotonic() + 5)
        return int(status), output.decode(errors="replace")

    def out(self, command, timeout=60):
        """The output of a command that must succeed."""
        status, output = self.sh(command, timeout)
        if status != 0:
            raise MachineError("%r ended with %d: %s" % (command, status, output))
        return output

    def close(self):
        """Ends the machine as a power cut would."""
        try:
            self.qmp_command("quit")
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        for sock in (getattr(self, "qmp", None), getattr(self, "ctl", None)):
            if sock is not None:
                sock.close()


if __name__ == "__main__":
    # machine.py ARCH: the guest's names of the kernel's serial console and
    # of the control shell's console, for the image that boots there.
    import sys
    print(MACHINES[sys.argv[1]]["console"], MACHINES[sys.argv[1]]["control_tty"])
