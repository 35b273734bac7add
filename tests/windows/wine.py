"""A fresh Wine prefix for the Windows program's tests: 64-bit Windows, where the 32-bit program
runs as it does on a 64-bit Windows (WoW64: its own registry view, syswow64). Its drive_c is
drive C:. The prefix is made by the test run and removed by it, with its own wineserver."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path, PureWindowsPath

WINE32 = "/usr/lib/wine/wine"      # the loader of 32-bit programs, as the 'wine' command picks it
WINE64 = "/usr/lib/wine/wine64"    # 64-bit programs: reg.exe in the 64-bit view, wineboot
WINESERVER = "/usr/lib/wine/wineserver64"
WINDOWS_BIN = Path(os.environ["WINDOWS_BIN"])


def windows_program(name):
    return WINDOWS_BIN / name


class WinePrefix:
    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="wine-prefix-"))
        self.drive_c = self.dir / "drive_c"
        self.base_env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k != "DISPLAY"}
        self.base_env.update({
            "WINEPREFIX": str(self.dir),
            "WINEARCH": "win64",
            # No Mono or Gecko installers: neither is packaged, and the tests need neither.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
        })
        self.run_wine64("wineboot", "--init")
        self.wait_for_server()

    def env(self, **extra):
        env = dict(self.base_env)
        env.update(extra)
        return env

    def run_wine64(self, *args):
        subprocess.run([WINE64, *args], env=self.env(), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def wait_for_server(self):
        """Waits until the prefix's wineserver has ended: every registry change is on disk."""
        subprocess.run([WINESERVER, "-w"], env=self.env(), check=True, timeout=300)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(), check=False, timeout=60)
        subprocess.run([WINESERVER, "-w"], env=self.env(), check=False, timeout=60)
        subprocess.run(["chmod", "-R", "u+rwX", str(self.dir)], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    # Paths: drive C: is drive_c; the rest of the Unix file system is drive Z:.
    def windows_path(self, path):
        path = Path(path)
        try:
            return str(PureWindowsPath("C:\\", *path.relative_to(self.drive_c).parts))
        except ValueError:
            return "Z:" + str(path).replace("/", "\\")

    def unix_path(self, windows_path):
        windows = PureWindowsPath(windows_path)
        assert windows.drive.upper() == "C:", windows_path
        return self.drive_c.joinpath(*windows.parts[1:])

    # The registry, through Wine's own reg.exe.
    def reg_add(self, key, name, data, kind="REG_SZ", view=32):
        self.run_wine64("reg", "add", key, "/v", name, "/t", kind, "/d", data, f"/reg:{view}", "/f")

    def reg_delete(self, key, view=32):
        subprocess.run([WINE64, "reg", "delete", key, f"/reg:{view}", "/f"], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def set_windows_version(self, version):
        """Wine's own setting of the Windows version it reports (winxp, win7, win10 ...)."""
        self.reg_add("HKCU\\Software\\Wine", "Version", version, view=64)

    def run(self, program, args=(), env=None, timeout=120, **popen):
        """A 32-bit Windows program started by Wine, which builds its command line from args."""
        return subprocess.run([WINE32, str(program), *args], env=env or self.env(),
                              stdout=popen.pop("stdout", subprocess.PIPE), stderr=popen.pop("stderr", subprocess.PIPE),
                              timeout=timeout, **popen)

    def run_with_command_line(self, program, command_line, env=None, timeout=120):
        """The program started by CreateProcessW with exactly this command line."""
        file = Path(tempfile.mkstemp(prefix="command-line-", dir=self.drive_c)[1])
        file.write_text(command_line, encoding="utf-8")
        try:
            return self.run(windows_program("run_command_line.exe"),
                            [self.windows_path(program), self.windows_path(file)], env=env, timeout=timeout)
        finally:
            file.unlink()
