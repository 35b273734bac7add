"""A fresh Wine prefix for the Windows program's tests: 64-bit Windows, where the 32-bit program
runs as it does on a 64-bit Windows (WoW64: its own registry view, syswow64). Its drive_c is
drive C:. The prefix is made by the test run and removed by it, with its own wineserver."""
import os
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path, PureWindowsPath

from support.drive import PATH_LINE, ProductLogs
from support.machine import bind_when_free
from support.product import VERSION

WINE32 = "/usr/lib/wine/wine"      # the loader of 32-bit programs, as the 'wine' command picks it
WINE64 = "/usr/lib/wine/wine64"    # 64-bit programs: reg.exe in the 64-bit view, wineboot
WINESERVER = "/usr/lib/wine/wineserver64"
WINDOWS_BIN = Path(os.environ["WINDOWS_BIN"])
# The product's registry key, in both views of a 64-bit Windows.
KEY = "HKLM\\SOFTWARE\\Quillon\\Quillon"
VALUE = "joinedimprovementprogram"
# A fresh prefix reports Windows 7 (6.1.7601).
START_LINE = "QuillonLauncher v." + VERSION + " starting on {os} through command [{command}]"


# The launcher where the product directory holds it, and command lines Windows may give it, with
# the options and the argument tail the launcher reads from each: (name, command line,
# (serial, Tellvan path, tail)).
PRODUCT_LAUNCHER = "C:\\Quillon\\TellvanLauncher.exe"
COMMAND_LINE_CASES = [
    ("both options", f'"{PRODUCT_LAUNCHER}" /QLNXSERIAL 42 /TELLVANPATH "C:\\Program Files\\Quillon\\Tellvan.exe"',
     ("42", "C:\\Program Files\\Quillon\\Tellvan.exe",
      ' /QLNXSERIAL 42 /TELLVANPATH "C:\\Program Files\\Quillon\\Tellvan.exe"')),
    ("path before serial", f'"{PRODUCT_LAUNCHER}" /TELLVANPATH "C:\\T.exe" /QLNXSERIAL 42',
     ("42", 'C:\\T.exe" /QLNXSERIAL 42', ' /TELLVANPATH "C:\\T.exe" /QLNXSERIAL 42')),
    ("names in any case", f'"{PRODUCT_LAUNCHER}" /QlnxSerial Ab /tellvanpath C:\\x',
     ("Ab", "C:\\x", " /QlnxSerial Ab /tellvanpath C:\\x")),
    ("quoted serial keeps its quote", f'"{PRODUCT_LAUNCHER}" /QLNXSERIAL "A B"', ('"A', "", ' /QLNXSERIAL "A B"')),
    ("backslashes before quotes stay", f'"{PRODUCT_LAUNCHER}" a\\\\"b\\" c\\', ("", "", ' a\\\\"b\\" c\\')),
    ("no quotes around the path", f"{PRODUCT_LAUNCHER} /X", ("", "", " /X")),
    ("path in other letter case", '"c:\\quillon\\tellvanlauncher.EXE" /X', ("", "", " /X")),
    ("forward slashes throughout", '"C:/Quillon/TellvanLauncher.exe" /X', ("", "", " /X")),
    ("relative name: the whole line", "TellvanLauncher.exe /X", ("", "", "TellvanLauncher.exe /X")),
    ("no options", f'"{PRODUCT_LAUNCHER}"', ("", "", "")),
]


def runas_command_line(file, parameters):
    """The command line ShellExecuteExW gives the program it starts: the file in quotes, then the
    parameters after a blank."""
    return f'"{file}"' + (" " + parameters if parameters else "")


def windows_program(name):
    return WINDOWS_BIN / name


LAUNCHER = windows_program("TellvanLauncher.exe")


def crlf_lines(lines):
    """Standard output in the C runtime's text mode: each line ends in CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def start_lines(command_line, tellvan_path="", os_name="Windows 7"):
    return [START_LINE.format(os=os_name, command=command_line), PATH_LINE.format(tellvan_path)]


class WinePrefix:
    """A prefix of its own for each test, or, given a directory, the template booted there."""

    def __init__(self, directory=None):
        self.dir = Path(directory) if directory else Path(tempfile.mkdtemp(prefix="wine-prefix-"))
        self.drive_c = self.dir / "drive_c"
        self.base_env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k != "DISPLAY"}
        self.base_env.update({
            "WINEPREFIX": str(self.dir),
            "WINEARCH": "win64",
            # No Mono or Gecko installers: neither is packaged, and the tests need neither.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
        })
        # A copy of a prefix that this ctest run booted and nothing has used (the fixture
        # windows.prefix_template) is as fresh as a new one, and takes a second, not half a minute.
        template = os.environ.get("WINE_PREFIX_TEMPLATE")
        if directory is None and template and (Path(template) / "system.reg").exists():
            subprocess.run(["cp", "-a", f"{template}/.", str(self.dir)], check=True)
        else:
            self.boot()

    def boot(self):
        self.run_wine64("wineboot", "--init")
        self.wait_for_server()

    def env(self, **extra):
        env = dict(self.base_env)
        env.update(extra)
        return env

    def run_wine64(self, *args, check=True):
        """A 64-bit program alone on the prefix: it starts once the wineserver of the programs
        before it has ended (a server ends with its last program), never joining one that is
        ending, and its own has ended when it returns, its registry changes on disk. With
        check, a failure shows the program's output."""
        self.wait_for_server()
        result = subprocess.run([WINE64, *args], env=self.env(), capture_output=True, timeout=300)
        self.wait_for_server()
        if check and result.returncode != 0:
            output = (result.stdout + result.stderr).decode("utf-8", "replace")
            raise AssertionError(f"wine64 {' '.join(args)} ended with {result.returncode}:\n{output}")
        return result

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

    def reg_delete(self, key, view=32, value=None):
        """The key, or only its value of that name; nothing if there is none."""
        named = ("/v", value) if value is not None else ()
        self.run_wine64("reg", "delete", key, *named, f"/reg:{view}", "/f", check=False)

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
        file = self.command_line_file(command_line)
        try:
            return self.run(windows_program("run_command_line.exe"),
                            [self.windows_path(program), self.windows_path(file)], env=env, timeout=timeout)
        finally:
            file.unlink()

    def start_with_command_line(self, program, command_line, env=None, **popen):
        """As run_with_command_line, while the test goes on: the starter's Popen, whose exit code
        is the program's. The command line's file goes with the prefix."""
        file = self.command_line_file(command_line)
        return subprocess.Popen([WINE32, str(windows_program("run_command_line.exe")), self.windows_path(program),
                                 self.windows_path(file)], env=env or self.env(), **popen)

    def command_line_file(self, command_line):
        file = Path(tempfile.mkstemp(prefix="command-line-", dir=self.drive_c)[1])
        file.write_text(command_line, encoding="utf-8")
        return file


class FreshPrefixTestCase(unittest.TestCase):
    """A fresh prefix for the class (a ctest entry runs one method: one prefix per run)."""

    @classmethod
    def setUpClass(cls):
        cls.wine = WinePrefix()

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()


class WineTestCase(FreshPrefixTestCase, ProductLogs):
    """Each test starts on an empty product directory and ends with the registry as it found it."""

    def setUp(self):
        self.product = self.wine.drive_c / "Quillon"
        self.marker = self.product / "LauncherNeverRan.flag"
        self.logs = self.product / "logs"
        self.reset()
        self.addCleanup(self.reset)

    def reset(self):
        """An empty product directory, no product key in either view."""
        subprocess.run(["chmod", "-R", "u+rwX", str(self.product)], check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.product, ignore_errors=True)
        self.product.mkdir()
        self.wine.reg_delete(KEY, 32)
        self.wine.reg_delete(KEY, 64)

    def run_launcher(self, args=(), program=LAUNCHER, **kwargs):
        result = self.wine.run(program, args, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def command(self, program, *args):
        """The command line Wine gives a program started with these arguments (none need quotes)."""
        return f'"{self.wine.windows_path(program)}"' + "".join(" " + arg for arg in args)


class Receiver:
    """A UDP receiver on loopback that keeps every datagram."""

    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        bind_when_free(self.socket, port)

    def receive(self, count, timeout=30.0):
        datagrams = []
        self.socket.settimeout(timeout)
        while len(datagrams) < count:
            datagrams.append(self.socket.recvfrom(65536)[0])
        return datagrams

    def pending(self):
        """What arrived and was not received yet; a program that has ended has sent everything."""
        self.socket.setblocking(False)
        datagrams = []
        try:
            while True:
                datagrams.append(self.socket.recvfrom(65536)[0])
        except BlockingIOError:
            return datagrams

    def close(self):
        self.socket.close()


if __name__ == "__main__":
    # python3 -m windows.wine DIR: boots the template into DIR (emptied first).
    import sys
    shutil.rmtree(sys.argv[1], ignore_errors=True)
    WinePrefix(sys.argv[1])
