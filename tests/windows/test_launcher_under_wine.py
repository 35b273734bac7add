"""TellvanLauncher.exe under Wine, on the real Windows calls: the gate, the command line, the
registry's opt-in, the Windows name, the log file's bytes, standard output, the debugger and the
remote collector. Where the Linux build's tests have the same cases, they come from there, and
the two builds' outputs are compared byte for byte."""
import re
import shutil
import socket
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "gate"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))

from harness import (FILE_LINE, LINE_FEED_CASES, PATH_LINE, REPETITION_LINE, DriveC, read_records,  # noqa: E402
                     run_launcher)
from machine import end, wait_for  # noqa: E402
from wine import WinePrefix, windows_program  # noqa: E402

import os  # noqa: E402

LINUX_LOOPBACK = os.environ["LINUX_LAUNCHER_LOOPBACK"]
LINUX_COLLECTOR_PORT = int(os.environ["LINUX_COLLECTOR_PORT"])
WINDOWS_COLLECTOR_PORT = int(os.environ["WINDOWS_COLLECTOR_PORT"])
LAUNCHER = windows_program("TellvanLauncher.exe")
LOOPBACK = windows_program("TellvanLauncher_loopback.exe")
# A fresh prefix reports Windows 7 (6.1.7601).
START_LINE = "QuillonLauncher v.23.7.7.0 starting on {os} through command [{command}]"
KEY = "HKLM\\SOFTWARE\\Quillon\\Quillon"
VALUE = "joinedimprovementprogram"
SYSLOG_HEADER = re.compile(rb"^<134>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d\d:\d\d:\d\d ")

wine = None


def setUpModule():
    global wine
    wine = WinePrefix()


def tearDownModule():
    wine.close()


def crlf_lines(lines):
    """Standard output in the C runtime's text mode: each line ends in CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def start_lines(command_line, tellvan_path="", os_name="Windows 7"):
    return [START_LINE.format(os=os_name, command=command_line), PATH_LINE.format(tellvan_path)]


class Receiver:
    """A UDP receiver on loopback that keeps every datagram."""

    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", port))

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


class WineTestCase(unittest.TestCase):
    """Each test starts on an empty product directory and ends with the registry as it found it."""

    def setUp(self):
        self.product = wine.drive_c / "Quillon"
        self.marker = self.product / "LauncherNeverRan.flag"
        self.logs = self.product / "logs"
        self.reset()
        self.addCleanup(self.reset)

    def reset(self):
        """An empty product directory, no product key in either view."""
        subprocess.run(["chmod", "-R", "u+rwX", str(self.product)], check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.product, ignore_errors=True)
        self.product.mkdir()
        wine.reg_delete(KEY, 32)
        wine.reg_delete(KEY, 64)

    def log_files(self):
        return sorted(self.logs.glob("launcher-*.log")) if self.logs.is_dir() else []

    def file_records(self):
        return [record for path in self.log_files() for record in read_records(path)]

    def file_messages(self):
        return [message for _, _, message in self.file_records()]

    def run_launcher(self, args=(), program=LAUNCHER, **kwargs):
        result = wine.run(program, args, **kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def command(self, program, *args):
        """The command line Wine gives a program started with these arguments (none need quotes)."""
        return f'"{wine.windows_path(program)}"' + "".join(" " + arg for arg in args)


class Gate(WineTestCase):
    def test_marker_present_and_deletable_opens_the_gate_once_then_repetition(self):
        self.marker.write_bytes(b"")
        first = subprocess.Popen(["/usr/lib/wine/wine", str(LAUNCHER)], env=wine.env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(end, first)
        wait_for(lambda: not self.marker.exists(), "the marker to be deleted", timeout=120)
        wait_for(lambda: len(self.file_messages()) >= 2, "the start-up lines", timeout=60)
        # The window run follows; whatever it does, it writes no repetition line.
        self.assertEqual(self.file_messages()[:2], start_lines(self.command(LAUNCHER)))
        end(first)
        self.assertNotIn(REPETITION_LINE, self.file_messages())

        for path in self.log_files():
            path.unlink()
        second = self.run_launcher()
        expected = start_lines(self.command(LAUNCHER)) + [REPETITION_LINE]
        self.assertEqual(second.stdout, crlf_lines(expected))
        self.assertEqual(self.file_messages(), expected)

    def test_marker_absent_logs_repetition(self):
        result = self.run_launcher(["/QLNXSERIAL", "42"])
        expected = start_lines(self.command(LAUNCHER, "/QLNXSERIAL", "42")) + [REPETITION_LINE]
        self.assertEqual(result.stdout, crlf_lines(expected))
        self.assertEqual([(s, m) for _, s, m in self.file_records()], [("info", line) for line in expected])
        self.assertEqual(len(self.log_files()), 1)
        self.assertRegex(self.log_files()[0].name, r"^launcher-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$")

    def test_marker_that_cannot_be_deleted_ends_silently(self):
        cases = {
            "read-only attribute": lambda: (self.marker.write_bytes(b""), self.marker.chmod(0o444)),
            "a directory": lambda: self.marker.mkdir(),
        }
        for name, arrange in cases.items():
            with self.subTest(name):
                self.reset()
                arrange()
                result = self.run_launcher()
                self.assertTrue(self.marker.exists())
                self.assertEqual(result.stdout, crlf_lines(start_lines(self.command(LAUNCHER))))
                self.assertEqual(self.file_messages(), start_lines(self.command(LAUNCHER)))


class CommandLine(WineTestCase):
    """The options and the argument tail as the real parser reads them from GetCommandLineW and
    GetModuleFileNameW (a probe program of ours prints them)."""

    def probe(self, program, command_line):
        result = wine.run_with_command_line(program, command_line)
        self.assertEqual(result.returncode, 0)
        serial, path, tail, rest = result.stdout.decode("utf-8").split("\r\n")
        self.assertEqual(rest, "")
        return serial, path, tail

    def test_options_and_tail(self):
        program = self.product / "TellvanLauncher.exe"
        shutil.copy2(windows_program("command_line_probe.exe"), program)
        exe = "C:\\Quillon\\TellvanLauncher.exe"
        cases = [
            ("both options", f'"{exe}" /QLNXSERIAL 42 /TELLVANPATH "C:\\Program Files\\Quillon\\Tellvan.exe"',
             ("42", "C:\\Program Files\\Quillon\\Tellvan.exe",
              ' /QLNXSERIAL 42 /TELLVANPATH "C:\\Program Files\\Quillon\\Tellvan.exe"')),
            ("path before serial", f'"{exe}" /TELLVANPATH "C:\\T.exe" /QLNXSERIAL 42',
             ("42", 'C:\\T.exe" /QLNXSERIAL 42', ' /TELLVANPATH "C:\\T.exe" /QLNXSERIAL 42')),
            ("names in any case", f'"{exe}" /QlnxSerial Ab /tellvanpath C:\\x', ("Ab", "C:\\x", " /QlnxSerial Ab /tellvanpath C:\\x")),
            ("quoted serial keeps its quote", f'"{exe}" /QLNXSERIAL "A B"', ('"A', "", ' /QLNXSERIAL "A B"')),
            ("backslashes before quotes stay", f'"{exe}" a\\\\"b\\" c\\', ("", "", ' a\\\\"b\\" c\\')),
            ("no quotes around the path", f"{exe} /X", ("", "", " /X")),
            ("path in other letter case", f'"c:\\quillon\\tellvanlauncher.EXE" /X', ("", "", " /X")),
            ("forward slashes throughout", '"C:/Quillon/TellvanLauncher.exe" /X', ("", "", " /X")),
            ("relative name: the whole line", "TellvanLauncher.exe /X", ("", "", "TellvanLauncher.exe /X")),
            ("no options", f'"{exe}"', ("", "", "")),
        ]
        for name, command_line, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.probe(program, command_line), expected)

    def test_module_path_of_260_units_or_more_is_not_found(self):
        """GetModuleFileNameW cuts such a path to its buffer: the tail is then the whole line.
        (CreateProcessW refuses such a program, so Wine starts it from its Unix path.)"""
        for length, tail in {259: " /X", 260: None, 300: None}.items():
            with self.subTest(length=length):
                folder = wine.drive_c / "L"
                shutil.rmtree(folder, ignore_errors=True)
                # C:\L\ + two folders + \p.exe = length units.
                inner = folder / ("d" * 100) / ("e" * (length - len("C:\\L\\") - 101 - len("\\p.exe")))
                inner.mkdir(parents=True)
                program = inner / "p.exe"
                shutil.copy2(windows_program("command_line_probe.exe"), program)
                self.assertEqual(len(wine.windows_path(program)), length)
                result = wine.run(program, ["/X"])
                self.assertEqual(result.returncode, 0)
                command_line = f'"{wine.windows_path(program)}" /X'
                self.assertEqual(result.stdout.decode().split("\r\n")[2], tail or command_line)

    def test_start_line_shows_the_command_line_as_windows_gives_it(self):
        command_line = f'"{wine.windows_path(LAUNCHER)}"  a\\"b "c d" /TELLVANPATH "e\\"'
        result = wine.run_with_command_line(LAUNCHER, command_line)
        self.assertEqual(result.returncode, 0)
        expected = start_lines(command_line, 'e\\') + [REPETITION_LINE]
        self.assertEqual(result.stdout, crlf_lines(expected))


class LogFileBytes(WineTestCase):
    def test_every_line_feed_of_a_message_reaches_the_file_as_cr_lf(self):
        """The same bytes as the Linux build writes, from the C runtime's text mode."""
        for name, (argument, written) in LINE_FEED_CASES.items():
            with self.subTest(name):
                self.reset()
                command_line = f'"{wine.windows_path(LAUNCHER)}" /TELLVANPATH {argument}'
                result = wine.run_with_command_line(LAUNCHER, command_line)
                self.assertEqual(result.returncode, 0)
                data = self.log_files()[0].read_bytes()
                path_line = b"] info Tellvan path in args is detected at [" + written + b"]\r\n"
                self.assertIn(path_line, data)
                self.assertIn(b" /TELLVANPATH " + written + b"]\r\n[", data)
                # Standard output is in text mode as well.
                self.assertIn(b"/TELLVANPATH " + written + b"]\r\n", result.stdout)

    def test_same_inputs_same_bytes_as_the_linux_build_but_the_start_line(self):
        cases = {
            "marker absent": ([], False),
            "marker is a directory": ([], True),
            "a Tellvan path with wide characters": (["/TELLVANPATH", "caf\u00e9\u4e2d\u00ff\u0100"], False),
        }
        for name, (args, marker_directory) in cases.items():
            with self.subTest(name):
                self.reset()
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                if marker_directory:
                    self.marker.mkdir()
                    drive.marker.mkdir()
                windows = self.run_launcher(args)
                linux = run_launcher(drive, args, binary=LINUX_LOOPBACK)
                self.assertEqual(linux.returncode, 0)
                windows_lines = self.log_files()[0].read_bytes().split(b"\r\n")
                linux_lines = drive.log_files()[0].read_bytes().split(b"\r\n")
                # Line 1 names the OS and the program's path; the rest match once the time
                # stamps are set aside.
                self.assertEqual([without_time(line) for line in windows_lines[1:]],
                                 [without_time(line) for line in linux_lines[1:]])
                self.assertEqual(len(windows_lines), 3 if marker_directory else 4)
                # Standard output: the same lines, ended by CR LF instead of LF.
                self.assertEqual(windows.stdout.split(b"\r\n")[1:], linux.stdout.split(b"\n")[1:])


def without_time(line):
    return FILE_LINE.sub(rb"[time] \2 \3", line + b"\r") if line else line


class WindowsNames(WineTestCase):
    """Wine set to report each Windows it knows; the start line names it as the name table says."""

    CASES = {
        "winxp": "Windows XP",             # 5.1.2600
        "winxp64": "Windows Server 2003",  # 5.2.3790
        "win2k": "Windows 2000",           # 5.0.2195
        "win2003": "Windows Server 2003",  # 5.2.3790
        "vista": "Windows Vista",          # 6.0.6002
        "win2008": "Windows Vista",        # 6.0.6002: the client name of the same numbers
        "win7": "Windows 7",               # 6.1.7601
        "win2008r2": "Windows 7",          # 6.1.7601
        "win8": "Windows 8",               # 6.2.9200
        "win81": "Windows 8.1",            # 6.3.9600
        "win10": "Windows 10 Creators",    # 10.0.18362
        "nt40": "Windows version unknown",  # NT 4.0: below 5
        "win98": "Windows version unknown",  # not NT: GetVersionExW's 4.10 stands
        "win95": "Windows version unknown",
        "winme": "Windows version unknown",
    }

    def tearDown(self):
        subprocess.run(["/usr/lib/wine/wine64", "reg", "delete", "HKCU\\Software\\Wine", "/v", "Version", "/f"],
                       env=wine.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def test_start_line_names_each_windows(self):
        for version, name in self.CASES.items():
            with self.subTest(version):
                wine.set_windows_version(version)
                result = self.run_launcher()
                self.assertEqual(result.stdout.split(b"\r\n")[0].decode(),
                                 start_lines(self.command(LAUNCHER), os_name=name)[0])


class RegistryOptIn(WineTestCase):
    """The opt-in from the real registry, seen through the datagrams it turns on."""

    def setUp(self):
        super().setUp()
        self.receiver = Receiver(WINDOWS_COLLECTOR_PORT)
        self.addCleanup(self.receiver.close)

    def test_only_exactly_true_in_the_32_bit_view_opts_in(self):
        cases = [
            ("true in the 32-bit view", [(32, "true", "REG_SZ")], True),
            ("true only in the 64-bit view", [(64, "true", "REG_SZ")], False),
            ("True", [(32, "True", "REG_SZ")], False),
            ("true and a blank", [(32, "true ", "REG_SZ")], False),
            ("1 as a number", [(32, "1", "REG_DWORD")], False),
            ("no value", [], False),
        ]
        for name, values, joined in cases:
            with self.subTest(name):
                self.reset()
                for view, data, kind in values:
                    wine.reg_add(KEY, VALUE, data, kind=kind, view=view)
                self.run_launcher(program=LOOPBACK)
                self.assertEqual(len(self.receiver.pending()), 3 if joined else 0)


class RemoteCollector(WineTestCase):
    def setUp(self):
        super().setUp()
        self.windows = Receiver(WINDOWS_COLLECTOR_PORT)
        self.addCleanup(self.windows.close)

    def test_datagrams_match_the_linux_build_but_the_start_line(self):
        wine.reg_add(KEY, VALUE, "true")
        linux = Receiver(LINUX_COLLECTOR_PORT)
        self.addCleanup(linux.close)
        drive = DriveC()
        self.addCleanup(drive.cleanup)
        drive.join_improvement_program()
        args = ["/QLNXSERIAL", "ABC123", "/TELLVANPATH", "caf\u00e9 " + "y" * 1100]
        self.run_launcher(args, program=LOOPBACK)
        from_windows = self.windows.receive(3)
        self.assertEqual(run_launcher(drive, args, binary=LINUX_LOOPBACK).returncode, 0)
        from_linux = linux.receive(3)
        host = socket.gethostname().encode()
        for datagram in from_windows:
            self.assertRegex(datagram, SYSLOG_HEADER)
            self.assertTrue(SYSLOG_HEADER.sub(b"", datagram).startswith(host + b" TellvanLauncher-23.7.7.0-ABC123: info - "))
        self.assertIn(b": info - QuillonLauncher v.23.7.7.0 starting on Windows 7 through command [", from_windows[0])
        # The path line is cut at 1024 bytes of datagram, like every line.
        self.assertEqual(len(from_windows[1]), 1024)
        self.assertEqual([SYSLOG_HEADER.sub(b"", d) for d in from_windows[1:]],
                         [SYSLOG_HEADER.sub(b"", d) for d in from_linux[1:]])


class Debugger(WineTestCase):
    def test_each_message_reaches_an_attached_debugger_as_its_text_alone(self):
        output = wine.drive_c / "debug-strings"
        result = wine.run(windows_program("test_debugger.exe"),
                          [wine.windows_path(output), wine.windows_path(LAUNCHER), "two\nlines"])
        self.assertEqual(result.returncode, 0)
        data = output.read_bytes()
        strings = []
        while data:
            header = int.from_bytes(data[:4], "little")
            self.assertFalse(header & 0x80000000, "a wide string")
            strings.append(data[4:4 + header])
            data = data[4 + header:]
        command = f'"{wine.windows_path(LAUNCHER)}" "two\nlines"'
        self.assertEqual(strings, [line.encode() for line in start_lines(command) + [REPETITION_LINE]])


if __name__ == "__main__":
    unittest.main()
