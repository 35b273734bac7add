"""The real elevation machinery of a Debian machine for a test: the system bus, polkitd,
an ordinary user who is an administrator, polkit actions and rules. Everything that changes
the machine happens while the machine lock is held (other test runs on the same machine take
it too), and is undone: only what was started here is ended, by its pid.

A system bus started here is seen only by the test's own processes: the test runs in a mount
namespace of its own (unshare --mount) and the bus's socket directory is a private tmpfs there.
Otherwise every WebKit web process on the machine would attach to it (they look for UPower on
the system bus) and die with it when the test ends it."""
import os
import re
import tempfile
import pwd
import grp
import socket
import subprocess
from pathlib import Path

from support.machine import end, wait_for
BUS_SOCKET = Path("/run/dbus/system_bus_socket")
POLKITD = "/usr/lib/polkit-1/polkitd"
MACHINE_IDS = (Path("/etc/machine-id"), Path("/var/lib/dbus/machine-id"))
STOCK_BUS_CONFIG = Path("/usr/share/dbus-1/system.conf")
ACTIONS = Path("/usr/share/polkit-1/actions")
RULES = Path("/etc/polkit-1/rules.d")
USER_IN_USE = 8  # userdel's exit code


def bus_answers():
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(str(BUS_SOCKET))
            return True
        except OSError:
            return False


def polkit_is_on_the_bus():
    reply = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1"],
                           capture_output=True, text=True, timeout=30)
    return reply.returncode == 0 and "boolean true" in reply.stdout


def bus_config():
    """The stock system bus configuration without service activation (nothing is started on
    the test's behalf that it would not end), in the foreground, without a pid file."""
    text = STOCK_BUS_CONFIG.read_text()
    for element in ("standard_system_servicedirs", "fork", "syslog"):
        text = text.replace(f"<{element}/>", "")
    for element in ("servicehelper", "pidfile", "user"):
        text = re.sub(rf"<{element}>[^<]*</{element}>", "", text)
    text = text.replace("<includedir>system.d</includedir>",
                        f"<includedir>{STOCK_BUS_CONFIG.parent / 'system.d'}</includedir>")
    return re.sub(r"<include if_selinux_enabled[^>]*>[^<]*</include>", "", text)


def in_private_mount_namespace():
    return os.readlink("/proc/self/ns/mnt") != os.readlink(f"/proc/{os.getppid()}/ns/mnt")


class Polkit:
    """A system bus and polkitd: those already running are used, missing ones started."""

    def __init__(self):
        self.started = []
        self.made_machine_id = None
        self.private_bus_directory = False
        try:
            if not bus_answers():
                self.start_private_bus()
            if not polkit_is_on_the_bus():
                self.started.append(subprocess.Popen([POLKITD, "--no-debug"], stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL))
                wait_for(polkit_is_on_the_bus, "polkitd on the system bus")
        except BaseException:
            self.stop()
            raise

    def start_private_bus(self):
        assert in_private_mount_namespace(), "run this test under unshare --mount: it may start a system bus"
        BUS_SOCKET.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", str(BUS_SOCKET.parent)], check=True)
        self.private_bus_directory = True
        if not any(path.exists() for path in MACHINE_IDS):  # a bare container has none; the bus needs one
            subprocess.run(["dbus-uuidgen", "--ensure"], check=True)
            self.made_machine_id = MACHINE_IDS[1]
        self.config = tempfile.NamedTemporaryFile("w", prefix="system-bus-", suffix=".conf")
        self.config.write(bus_config())
        self.config.flush()
        self.started.append(subprocess.Popen(["dbus-daemon", f"--config-file={self.config.name}", "--nofork",
                                              "--nopidfile"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(bus_answers, "the system bus")

    def stop(self):
        for process in reversed(self.started):
            end(process)
        self.started = []
        if self.private_bus_directory:
            subprocess.run(["umount", str(BUS_SOCKET.parent)], check=False)
            self.private_bus_directory = False
        if self.made_machine_id:
            self.made_machine_id.unlink(missing_ok=True)
            self.made_machine_id = None


class AdminUser:
    """An ordinary user with a password, a member of the group polkit asks on Debian (sudo)."""

    def __init__(self, name, password):
        self.name, self.password = name, password
        subprocess.run(["useradd", "--create-home", "--groups", "sudo", "--shell", "/bin/sh", name], check=True)
        try:
            subprocess.run(["chpasswd"], input=f"{name}:{password}\n", text=True, check=True)
            entry = pwd.getpwnam(name)
        except BaseException:
            self.remove()
            raise
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, entry.pw_dir
        self.groups = [self.gid, grp.getgrnam("sudo").gr_gid]

    def remove(self):
        """userdel refuses (8) while a process of the user's runs: the launcher's web processes end a
        moment after it, pkexec once polkit has answered, a stand-in Tellvan when released or after its
        minute. A user left behind would be one more administrator for the next run's agent to offer."""
        def removed():
            userdel = subprocess.run(["userdel", "--remove", self.name], stderr=subprocess.DEVNULL)
            return userdel.returncode != USER_IN_USE

        wait_for(removed, f"{self.name}'s processes to end, so that the user can be removed", timeout=90)

    def popen_args(self):
        """What subprocess.Popen needs to run a program as this user."""
        return dict(user=self.uid, group=self.gid, extra_groups=self.groups)

    def env(self, **extra):
        env = {"HOME": self.home, "USER": self.name, "LOGNAME": self.name, "SHELL": "/bin/sh",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
        env.update(extra)
        return env


class InstalledFile:
    """A file written into the machine's polkit configuration, removed again."""

    def __init__(self, path, text):
        self.path = Path(path)
        self.path.write_text(text)
        self.path.chmod(0o644)

    def remove(self):
        self.path.unlink(missing_ok=True)


def action_is_known(action_id):
    return subprocess.run(["pkaction", "--action-id", action_id], capture_output=True, timeout=30).returncode == 0


def authorization(action_id, pid):
    """pkcheck's answer for that process without interaction: 0 yes, 1 no, 2 authentication needed."""
    return subprocess.run(["pkcheck", "--action-id", action_id, "--process", str(pid)], capture_output=True,
                          timeout=30).returncode
