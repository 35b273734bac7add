"""The ordinary user a desktop test runs its session and the launcher as, as people run it: one
made for the run, with a home and a runtime directory of its own, removed afterwards."""
import os
import pwd
import shutil
import subprocess
import tempfile
import time
from pathlib import Path


class TestUser:
    """An ordinary user for one test run, with a home and a runtime directory (0700, its own)."""

    def __init__(self, prefix="tlway"):
        self.name = f"{prefix}{os.getpid()}"
        self.home = Path(tempfile.mkdtemp(prefix=f"{self.name}-home-"))
        self.runtime_dir = Path(tempfile.mkdtemp(prefix=f"{self.name}-run-"))
        subprocess.run(["useradd", "--no-create-home", "--user-group", "--home-dir", str(self.home),
                        "--shell", "/usr/sbin/nologin", self.name], check=True, timeout=60)
        for folder in (self.home, self.runtime_dir):
            shutil.chown(folder, self.name, self.name)
            folder.chmod(0o700)

    def own(self, path):
        """Hands a folder (and everything in it) to the user."""
        subprocess.run(["chown", "-R", f"{self.name}:{self.name}", str(path)], check=True, timeout=60)

    def env(self, **extra):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": str(self.home), "USER": self.name,
               "LOGNAME": self.name, "XDG_RUNTIME_DIR": str(self.runtime_dir), "LANG": "C.UTF-8"}
        env.update(extra)
        return env

    def popen(self, argv, env, **options):
        return subprocess.Popen(argv, user=self.name, group=self.name, extra_groups=[], env=env, **options)

    def run(self, argv, env, timeout=30):
        return subprocess.run(argv, user=self.name, group=self.name, extra_groups=[], env=env, capture_output=True,
                              timeout=timeout)

    def remove(self):
        # The user's processes were ended by whoever started them; a web process may take a moment.
        for _ in range(50):
            if subprocess.run(["userdel", self.name], capture_output=True, timeout=60).returncode == 0:
                break
            time.sleep(0.2)
        else:
            subprocess.run(["userdel", "--force", self.name], capture_output=True, timeout=60)
        for folder in (self.home, self.runtime_dir):
            shutil.rmtree(folder, ignore_errors=True)


def desktop_user():
    """The user an X desktop's test runs the session and the launcher as: one made for the run when
    the tests run as root, as nobody runs the launcher; None when they run as an ordinary user
    already, who is then the desktop's user."""
    return TestUser("tldesk") if os.geteuid() == 0 else None


def name_of(user):
    """The name of the user a desktop test's programs run as: the user's, or the runner's."""
    return user.name if user is not None else pwd.getpwuid(os.geteuid()).pw_name


def session_env(user, **extra):
    """A desktop session's environment: the user's own, or the runner's without the displays and
    the session bus it may have been started in."""
    if user is not None:
        return user.env(**extra)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(extra)
    return env


def popen_as(user, argv, env, **options):
    """The program started as the user, or as the runner when there is none."""
    return user.popen(argv, env, **options) if user is not None else subprocess.Popen(argv, env=env, **options)


def run_as(user, argv, env, timeout=30):
    """The program run to its end as the user, or as the runner when there is none; its output kept."""
    if user is not None:
        return user.run(argv, env, timeout=timeout)
    return subprocess.run(argv, env=env, capture_output=True, timeout=timeout)


def own(user, path):
    """Hands the folder to the user, when there is one (the runner has it already)."""
    if user is not None:
        user.own(path)


def remove(user):
    if user is not None:
        user.remove()


def session_of(user, start):
    """The session `start` makes for the user; the user removed again when it fails."""
    try:
        return start()
    except BaseException:
        remove(user)
        raise
