"""TellvanLauncher.exe under Wine, on the real Windows calls: the gate, the command line, the
Windows name, the log file's bytes, standard output and the debugger. Where the Linux build's
tests have the same cases, they come from there, and the two builds' outputs are compared byte
for byte."""
import os
import shutil
import subprocess
import unittest

from support.drive import FILE_LINE, LINE_FEED_CASES, REPETITION_LINE, DriveC, read_records, run_launcher
from support.machine import end, wait_for
from windows.wine import (COMMAND_LINE_CASES, LAUNCHER, PRODUCT_LAUNCHER, WINE32, WineTestCase, crlf_lines,
                         start_lines, windows_program)

LINUX_LAUNCHER = os.environ["LAUNCHER"]


class Gate(WineTestCase):
    def test_marker_present_and_deletable_opens_the_gate_once_then_repetition(self):
        self.marker.write_bytes(b"")
        first = subprocess.Popen([WINE32, str(LAUNCHER)], env=self.wine.env(), stdout=subprocess.DEVNULL,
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

    def test_without_standard_output_the_log_file_is_complete(self):
        """As a windowed program started from the shell: it has no standard output."""
        result = subprocess.run(["sh", "-c", 'exec "$0" "$1" >&- 2>&-', WINE32, str(LAUNCHER)], env=self.wine.env(),
                                timeout=120)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.file_messages(), start_lines(self.command(LAUNCHER)) + [REPETITION_LINE])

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

    def test_marker_held_open_by_another_program_ends_silently(self):
        self.marker.write_bytes(b"")
        holder = subprocess.Popen([WINE32, str(windows_program("hold_file.exe")), "C:\\Quillon\\LauncherNeverRan.flag"],
                                  env=self.wine.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(end, holder)
        self.assertEqual(holder.stdout.readline().rstrip(), b"held")
        result = self.run_launcher()
        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=120), 0)
        self.assertTrue(self.marker.exists())
        self.assertEqual(result.stdout, crlf_lines(start_lines(self.command(LAUNCHER))))
        self.assertEqual(self.file_messages(), start_lines(self.command(LAUNCHER)))


class CommandLine(WineTestCase):
    """The options and the argument tail as the real parser reads them from GetCommandLineW and
    GetModuleFileNameW (a probe program of ours prints them)."""

    def probe(self, program, command_line):
        result = self.wine.run_with_command_line(program, command_line)
        self.assertEqual(result.returncode, 0)
        serial, path, tail, rest = result.stdout.decode("utf-8").split("\r\n")
        self.assertEqual(rest, "")
        return serial, path, tail

    def test_options_and_tail(self):
        program = self.wine.unix_path(PRODUCT_LAUNCHER)
        shutil.copy2(windows_program("command_line_probe.exe"), program)
        for name, command_line, expected in COMMAND_LINE_CASES:
            with self.subTest(name):
                self.assertEqual(self.probe(program, command_line), expected)

    def test_module_path_of_260_units_or_more_is_not_found(self):
        """GetModuleFileNameW cuts such a path to its buffer: the tail is then the whole line.
        (CreateProcessW refuses such a program, so Wine starts it from its Unix path.)"""
        for length, tail in {259: " /X", 260: None, 300: None}.items():
            with self.subTest(length=length):
                folder = self.wine.drive_c / "L"
                shutil.rmtree(folder, ignore_errors=True)
                # C:\L\ + two folders + \p.exe = length units.
                inner = folder / ("d" * 100) / ("e" * (length - len("C:\\L\\") - 101 - len("\\p.exe")))
                inner.mkdir(parents=True)
                program = inner / "p.exe"
                shutil.copy2(windows_program("command_line_probe.exe"), program)
                self.assertEqual(len(self.wine.windows_path(program)), length)
                result = self.wine.run(program, ["/X"])
                self.assertEqual(result.returncode, 0)
                command_line = f'"{self.wine.windows_path(program)}" /X'
                self.assertEqual(result.stdout.decode().split("\r\n")[2], tail or command_line)

    def test_start_line_shows_the_command_line_as_windows_gives_it(self):
        command_line = f'"{self.wine.windows_path(LAUNCHER)}"  a\\"b "c d" /TELLVANPATH "e\\"'
        result = self.wine.run_with_command_line(LAUNCHER, command_line)
        self.assertEqual(result.returncode, 0)
        expected = start_lines(command_line, 'e\\') + [REPETITION_LINE]
        self.assertEqual(result.stdout, crlf_lines(expected))


class LogFileBytes(WineTestCase):
    def test_every_line_feed_of_a_message_reaches_the_file_as_cr_lf(self):
        """The same bytes as the Linux build writes, from the C runtime's text mode."""
        for name, (argument, written) in LINE_FEED_CASES.items():
            with self.subTest(name):
                self.reset()
                command_line = f'"{self.wine.windows_path(LAUNCHER)}" /TELLVANPATH {argument}'
                result = self.wine.run_with_command_line(LAUNCHER, command_line)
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
                linux = run_launcher(drive, args, binary=LINUX_LAUNCHER)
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


class SizeRotation(WineTestCase):
    """A record that takes the file past 10 MiB closes it and opens the next one (the same name
    when the second has not changed: then appended to). Wine's clock cannot be set, so the
    names' seconds are not controlled; what the rotation must keep holds either way."""

    ROTATION_SIZE = 10 * 1024 * 1024

    def test_a_record_past_the_size_is_written_whole_after_the_rotation_and_nothing_is_lost(self):
        probe = subprocess.Popen([WINE32, str(windows_program("log_probe.exe")), "C:\\Quillon\\logs\\launcher"],
                                 env=self.wine.env(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        self.addCleanup(end, probe)
        for command in ("info first", f"big {self.ROTATION_SIZE}", "info after"):
            probe.stdin.write(command.encode() + b"\n")
            probe.stdin.flush()
            self.assertEqual(probe.stderr.readline(), b"ok\r\n")
        probe.stdin.close()
        self.assertEqual(probe.wait(timeout=120), 0)
        paths = self.log_files()
        records = [read_records(path) for path in paths]
        self.assertEqual([message for file in records for _, _, message in file],
                         ["first", "x" * self.ROTATION_SIZE, "after"])
        # The big record shares a file with the line before it only when the file was reopened
        # under the same name: the big record was then written in the second the name gives.
        for path, file in zip(paths, records):
            if [message for _, _, message in file][:2] == ["first", "x" * self.ROTATION_SIZE]:
                self.assertEqual(file[1][0][:19].replace(" ", "_").replace(":", "-"),
                                 path.stem[len("launcher-"):])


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
        self.wine.reg_delete("HKCU\\Software\\Wine", view=64, value="Version")

    def test_start_line_names_each_windows(self):
        for version, name in self.CASES.items():
            with self.subTest(version):
                self.wine.set_windows_version(version)
                result = self.run_launcher()
                self.assertEqual(result.stdout.split(b"\r\n")[0].decode(),
                                 start_lines(self.command(LAUNCHER), os_name=name)[0])


class Debugger(WineTestCase):
    def test_each_message_reaches_an_attached_debugger_as_its_text_alone(self):
        output = self.wine.drive_c / "debug-strings"
        result = self.wine.run(windows_program("test_debugger.exe"),
                          [self.wine.windows_path(output), self.wine.windows_path(LAUNCHER), "two\nlines"])
        self.assertEqual(result.returncode, 0)
        data = output.read_bytes()
        strings = []
        while data:
            header = int.from_bytes(data[:4], "little")
            self.assertFalse(header & 0x80000000, "a wide string")
            strings.append(data[4:4 + header])
            data = data[4 + header:]
        command = f'"{self.wine.windows_path(LAUNCHER)}" "two\nlines"'
        self.assertEqual(strings, [line.encode() for line in start_lines(command) + [REPETITION_LINE]])


if __name__ == "__main__":
    unittest.main()


if __name__ == "__main__":
    unittest.main()
