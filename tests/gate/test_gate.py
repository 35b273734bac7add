"""The one-shot gate and the local sinks, on the real binary."""
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import unittest
from pathlib import Path

from support.drive import (LAUNCHER, LINE_FEED_CASES, REPETITION_LINE, DriveC, DriveTestCase, faketime_env,
                           in_private_mounts, run_launcher, start_lines, stdout_of, without_proc)
from support.machine import wait_for
from support.product import VERSION
from support.x_session import XSession

ARGS = ["/QLNXSERIAL", "42", "/TELLVANPATH", "C:\\Program Files\\Quillon\\Tellvan.exe"]
COMMAND = LAUNCHER + ' /QLNXSERIAL 42 /TELLVANPATH "C:\\Program Files\\Quillon\\Tellvan.exe"'
TELLVAN_PATH = "C:\\Program Files\\Quillon\\Tellvan.exe"
# Aimed at a collector that refuses every datagram: an opt-in shows as one error line.
BROADCAST = os.environ["LAUNCHER_BROADCAST"]
COMMAND_LINE_PROBE = os.environ["COMMAND_LINE_PROBE"]


class GatePaths(DriveTestCase):
    def test_marker_present_opens_the_gate_once_then_repetition(self):
        self.drive.place_marker()
        x = XSession()
        self.addCleanup(x.close)
        first = subprocess.Popen([LAUNCHER, *ARGS], env=self.drive.env(DISPLAY=x.display), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        x.find_window("Quillon")
        self.assertFalse(self.drive.marker.exists())
        first.terminate()  # as at a logout: the run ends as a quit does
        output, _ = first.communicate(timeout=60)
        self.assertEqual(first.returncode, 0)
        lines = output.decode("latin-1").splitlines()
        self.assertEqual(lines[:2], start_lines(COMMAND, TELLVAN_PATH))
        self.assertNotIn(REPETITION_LINE, lines)

        second = run_launcher(self.drive, ARGS)
        self.assertEqual(second.returncode, 0)
        expected = start_lines(COMMAND, TELLVAN_PATH) + [REPETITION_LINE]
        self.assertEqual(second.stdout, stdout_of(expected))
        messages = self.drive.file_messages()
        self.assertEqual(messages[:2], expected[:2])
        self.assertEqual(messages[-3:], expected)

    def test_marker_absent_logs_repetition_byte_for_byte(self):
        result = run_launcher(self.drive)
        self.assertEqual(result.returncode, 0)
        expected = start_lines(LAUNCHER) + [REPETITION_LINE]
        self.assertEqual(result.stdout, stdout_of(expected))
        self.assertEqual(result.stderr, b"")
        records = self.drive.file_records()
        self.assertEqual([(severity, message) for _, severity, message in records],
                         [("info", line) for line in expected])
        self.assertEqual(len(self.drive.log_files()), 1)
        self.assertRegex(self.drive.log_files()[0].name, r"^launcher-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$")
        self.assertFalse(self.drive.marker.exists())

    def test_marker_that_cannot_be_deleted_ends_silently(self):
        cases = {
            "directory": lambda drive: drive.marker.mkdir(),
            "read-only product directory": self.make_product_directory_read_only,
        }
        for name, arrange in cases.items():
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                drive.logs.mkdir()
                drive.logs.chmod(0o1777)  # every user may log there, as in the package
                command = arrange(drive)
                result = run_launcher(drive, **(command or {}))
                self.assertEqual(result.returncode, 0)
                self.assertTrue(drive.marker.exists())
                binary = (command or {}).get("args", [LAUNCHER])[-1]
                self.assertEqual(result.stdout, stdout_of(start_lines(binary)))

    @staticmethod
    def make_product_directory_read_only(drive):
        drive.place_marker()
        drive.product.chmod(0o555)
        if os.geteuid() != 0:
            return None
        # Root may delete anywhere: run as an ordinary user instead.
        return {"binary": "setpriv", "args": ["--reuid=65534", "--regid=65534", "--clear-groups", LAUNCHER]}

    def test_two_launchers_at_once_delete_the_marker_exactly_once(self):
        # On a display, so that the run that deleted the marker shows its window and keeps the
        # marker deleted (a run with no window gives it back).
        x = XSession()
        self.addCleanup(x.close)
        for _ in range(10):
            drive = DriveC()
            self.addCleanup(drive.cleanup)
            drive.place_marker()
            traces = [drive.root / f"trace-{n}" for n in range(2)]
            processes = [subprocess.Popen(["strace", "-qq", "-e", "trace=unlink,unlinkat", "-o", str(trace),
                                           LAUNCHER], env=drive.env(DISPLAY=x.display), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL) for trace in traces]
            # The other one ends at once; the window's one ends when asked, as at a logout.
            wait_for(lambda: any(p.poll() is not None for p in processes), "one launcher to end")
            x.find_window("Quillon")
            for process in processes:
                if process.poll() is None:
                    # strace's child is the launcher; strace ends with it.
                    children = Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()
                    os.kill(int(children[0]), signal.SIGTERM)
            self.assertEqual([p.wait(timeout=60) for p in processes], [0, 0])
            deletions = [line for trace in traces for line in trace.read_text().splitlines()
                         if "LauncherNeverRan.flag" in line]
            # The later one finds no marker, or finds it and fails to delete it.
            self.assertEqual(sum(1 for line in deletions if line.rstrip().endswith("= 0")), 1, deletions)
            self.assertFalse(drive.marker.exists())


def unserved_x_display():
    """A display number no X server on this machine has taken."""
    return next(f":{n}" for n in range(4242, 5000)
                if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists())


def silent_display(test, path):
    """A socket at path that takes every connection and never writes a byte, as a stopped server
    does; it ends with the test."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(str(path))
    test.addCleanup(path.unlink)
    test.addCleanup(listener.close)
    listener.listen(8)  # the kernel completes each connection; nobody ever reads or answers it


class NoWindow(DriveTestCase):
    """A run that could not open its window has not used up the one start that shows it: the
    marker is made again, empty as the package makes it, and the run says which display it tried
    and why. The toolkit is asked only for the display the environment names, so nothing but the
    program's own lines is written."""

    def test_the_marker_is_put_back_and_the_next_start_with_a_display_shows_the_window(self):
        runtime = Path(self.drive.root / "runtime")
        runtime.mkdir(mode=0o700)
        silent = unserved_x_display()
        silent_display(self, Path(f"/tmp/.X11-unix/X{silent[1:]}"))
        dead = unserved_x_display()
        silent_display(self, runtime / "tl-silent")
        cases = {
            "no display and no runtime folder": ({}, "(none): neither DISPLAY nor WAYLAND_DISPLAY is set"),
            "an X display no server answers": ({"DISPLAY": dead}, f"{dead}: no X server answers there"),
            "a Wayland display without its runtime folder": (
                {"WAYLAND_DISPLAY": "wayland-0"},
                "wayland-0: XDG_RUNTIME_DIR, the folder of the Wayland display's socket, is not set"),
            "a Wayland display no compositor answers": (
                {"WAYLAND_DISPLAY": "tl-nobody", "XDG_RUNTIME_DIR": str(runtime)},
                "tl-nobody: the Wayland compositor does not answer"),
            "an X display that takes the connection and never answers": (
                {"DISPLAY": silent}, f"{silent}: the display did not answer within 10 seconds"),
            "a Wayland display that takes the connection and never answers": (
                {"WAYLAND_DISPLAY": "tl-silent", "XDG_RUNTIME_DIR": str(runtime)},
                "tl-silent: the Wayland compositor did not answer within 10 seconds"),
        }
        for name, (named, tried) in cases.items():
            with self.subTest(name):
                self.drive.place_marker()
                env = self.drive.env()
                env.pop("XDG_RUNTIME_DIR", None)
                env.update(named)
                result = run_launcher(self.drive, env=env)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, stdout_of(start_lines(LAUNCHER) + [
                    f"The launcher window could not be opened on display {tried}. The marker was put back; the "
                    "launcher will show its window at the next start."]))
                self.assertEqual(result.stderr, b"", "only the program's own lines")
                self.assertEqual(self.drive.marker.read_bytes(), b"")
                self.assertIn(f"could not be opened on display {tried}", self.drive.file_messages()[-1])
        x = XSession()
        self.addCleanup(x.close)
        shown = subprocess.Popen([LAUNCHER], env=self.drive.env(DISPLAY=x.display), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(shown.wait, 60)
        x.find_window("Quillon")
        self.assertFalse(self.drive.marker.exists())
        shown.terminate()


class MissingWindowModule(DriveTestCase):
    def test_the_error_line_names_the_paths_tried(self):
        folder = self.drive.root / "bin"
        folder.mkdir()
        binary = folder / "TellvanLauncher"
        shutil.copy2(LAUNCHER, binary)
        self.drive.place_marker()
        result = run_launcher(self.drive, binary=str(binary))
        self.assertEqual(result.returncode, 0)
        expected = start_lines(str(binary)) + [
            "The launcher window could not be opened on display (none): the window module "
            f"libtellvanlauncher-gtk.so is not installed next to the program: tried {folder}/libtellvanlauncher-gtk.so, "
            f"{folder}/../lib/tellvanlauncher/libtellvanlauncher-gtk.so. The marker was put back; the launcher will "
            "show its window at the next start."]
        self.assertEqual(result.stdout, stdout_of(expected))
        self.assertEqual(self.drive.marker.read_bytes(), b"", "the marker is back, empty")


class CommandLineInLog(DriveTestCase):
    def test_wide_characters_are_narrowed_unit_by_unit(self):
        result = run_launcher(self.drive, ["caf\u00e9", "\u4e2d/TELLVANPATH\u00ff\u0100"])
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.split(b"\n")
        self.assertEqual(lines[0], f"QuillonLauncher v.{VERSION} starting on Windows version unknown through command "
                                   f"[{LAUNCHER} caf\xe9 ?/TELLVANPATH\xff?]".encode("latin-1"))
        self.assertEqual(lines[1], b"Tellvan path in args is detected at [\xff?]")
        self.assertEqual(self.drive.file_messages()[1], "Tellvan path in args is detected at [\xff?]")

    def test_one_byte_per_utf16_unit_in_every_local_sink(self):
        cases = {
            "above U+FFFF: two units": ("\U0001F600".encode(), b"??"),
            "a byte that is no UTF-8": (b"a\xffb", b"a?b"),
            "a sequence cut short": (b"\xe4\xb8x", b"??x"),
        }
        for name, (argument, narrowed) in cases.items():
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                result = run_launcher(drive, [argument])
                line = f"QuillonLauncher v.{VERSION} starting on Windows version unknown through command [".encode() + \
                    LAUNCHER.encode() + b" " + narrowed + b"]"
                self.assertEqual(result.stdout.split(b"\n")[0], line)
                self.assertIn(b"] info " + line + b"\r\n", drive.log_files()[0].read_bytes())


class TextModeFile(DriveTestCase):
    def test_every_line_feed_of_a_message_reaches_the_file_as_cr_lf(self):
        for name, (argument, written) in LINE_FEED_CASES.items():
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                result = run_launcher(drive, [argument])
                self.assertEqual(result.returncode, 0)
                data = drive.log_files()[0].read_bytes()
                expected = (f"] info QuillonLauncher v.{VERSION} starting on Windows version unknown through command [".encode()
                            + LAUNCHER.encode() + b" " + written + b"]\r\n[")
                self.assertRegex(data, rb"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}" + re.escape(expected))
                # Standard output keeps the line feeds as they are.
                self.assertTrue(result.stdout.startswith(b"QuillonLauncher"), result.stdout)
                self.assertIn(b" " + written.replace(b"\r\n", b"\n") + b"]\n", result.stdout)


class WholeRecords(DriveTestCase):
    """Runs that start in the same second append to the same file; no line may land inside another."""

    def test_many_runs_at_once_leave_every_line_whole(self):
        env = faketime_env(self.drive, "2026-12-20 12:00:00")
        expected = []
        for trial in range(3):
            arguments = ["%02d%02d" % (trial, n) + "y" * (1000 + 33 * n) for n in range(16)]
            runs = [subprocess.Popen([LAUNCHER, argument], env=env, stdout=subprocess.DEVNULL) for argument in arguments]
            self.assertEqual([run.wait(timeout=60) for run in runs], 16 * [0])
            expected += [line for argument in arguments for line in start_lines(f"{LAUNCHER} {argument}")]
            expected += 16 * [REPETITION_LINE]
        self.assertEqual(len(self.drive.log_files()), 1)
        # read_records fails on a line that is not whole.
        self.assertEqual(sorted(self.drive.file_messages()), sorted(expected))

    def test_each_record_reaches_the_file_with_its_line_end_in_one_write(self):
        # Short records, one of the stream buffer's size and one larger than it.
        arguments = ["short", "b" * 8192, "c" * 20000]
        trace = self.drive.root / "trace"
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=write,writev", "-e", "signal=none",
                                 "-o", str(trace), LAUNCHER, *arguments], env=self.drive.env(), capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0)
        [log] = self.drive.log_files()
        writes = [int(line.rsplit("= ", 1)[1]) for line in trace.read_text().splitlines()
                  if f"<{log}>" in line.split(",", 1)[0]]
        data = log.read_bytes()
        self.assertEqual(sum(writes), len(data))
        ends, position = [], 0
        for size in writes:
            position += size
            ends.append(position)
        line_ends = {i + 1 for i, byte in enumerate(data) if byte == ord("\n")}
        self.assertLessEqual(set(ends), line_ends, "a write ends inside a line")


class RegistryHiveFile(DriveTestCase):
    HEAD = b"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Quillon]\r\n"
    OPT_IN = b'"joinedimprovementprogram"="true"\r\n'

    def test_a_hive_that_cannot_be_read_reads_as_no_value_and_logs_nothing(self):
        def unreadable(drive):
            drive.hive.write_bytes(self.HEAD + self.OPT_IN)
            drive.hive.chmod(0)
            if os.geteuid() != 0:
                return {}
            # Root may read anything: run as an ordinary user instead.
            drive.logs.mkdir()
            drive.logs.chmod(0o1777)  # every user may log there, as in the package
            return {"binary": "setpriv", "args": ["--reuid=65534", "--regid=65534", "--clear-groups", BROADCAST]}

        cases = {
            "FIFO": lambda drive: os.mkfifo(drive.hive),
            "directory": lambda drive: drive.hive.mkdir(),
            "device": lambda drive: drive.hive.symlink_to("/dev/zero"),
            "unreadable": unreadable,
            "no export": lambda drive: drive.hive.write_bytes(bytes(range(256)) * 64) and None,
        }
        for name, arrange in cases.items():
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                command = arrange(drive) or {}
                # A hang would end in the time-out. No opt-in: the remote sink, whose collector
                # refuses, is never added.
                result = run_launcher(drive, binary=command.get("binary", BROADCAST), args=command.get("args", ()),
                                      timeout=20)
                self.assertEqual(result.returncode, 0)
                expected = start_lines(BROADCAST) + [REPETITION_LINE]
                self.assertEqual(result.stdout, stdout_of(expected))
                self.assertEqual([(s, m) for _, s, m in drive.file_records()], [("info", line) for line in expected])

    def test_no_hive_is_no_failure(self):
        result = run_launcher(self.drive)
        self.assertEqual(result.stdout, stdout_of(start_lines(LAUNCHER) + [REPETITION_LINE]))

    def peak_of_a_run(self, hive):
        """The launcher's peak resident memory in bytes, and its standard output."""
        # GNU time reads the peak of the launcher alone, as its own child.
        result = subprocess.run(["/usr/bin/time", "-f", "%M", BROADCAST], env=self.drive.env(TELLVANLAUNCHER_HKLM=hive),
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0)
        return int(result.stderr.split()[-1]) * 1024, result.stdout

    def test_a_hive_of_64_mib_is_read_to_its_last_line_in_memory_bound_by_its_longest_line(self):
        longest = b"; " + b"c" * (1024 * 1024) + b"\r\n"
        size = 64 * 1024 * 1024
        with open(self.drive.hive, "wb") as hive:
            hive.write(self.HEAD + longest)
            hive.write(b"\r\n" * ((size - len(self.HEAD) - len(longest) - len(self.OPT_IN)) // 2))
            hive.write(self.OPT_IN)
        self.assertGreaterEqual(self.drive.hive.stat().st_size, size - 1)
        without_hive, _ = self.peak_of_a_run(str(self.drive.root / "none.reg"))
        peak, stdout = self.peak_of_a_run(str(self.drive.hive))
        # The opt-in on the last line was read: the collector that refuses datagrams is reported.
        self.assertIn(b"\nRemote syslog collector 255.255.255.255:", stdout)
        self.assertLess(peak - without_hive, 4 * len(longest) + 1024 * 1024)


class WithoutProc(DriveTestCase):
    """Where /proc cannot be read (a sandbox, a chroot), main's arguments stand in for it."""

    def test_the_command_line_and_the_program_file_read_as_with_proc(self):
        folder = Path(COMMAND_LINE_PROBE).parent
        link = self.drive.root / "probe-link"
        link.symlink_to(COMMAND_LINE_PROBE)
        arguments = ["/QLNXSERIAL", "42", "two words", "", b"\xff\xfe", "/TELLVANPATH", 'C:\\a "b"']
        # (name, folder to start in, what it is started as)
        cases = [
            ("absolute path", "/", COMMAND_LINE_PROBE),
            ("relative path", folder, "./" + Path(COMMAND_LINE_PROBE).name),
            ("name found along PATH", "/", Path(COMMAND_LINE_PROBE).name),
            ("through a symbolic link", self.drive.root, "./probe-link"),
        ]
        env = dict(os.environ, PATH=f"/usr/bin:/bin:{folder}")
        for name, start_in, program in cases:
            with self.subTest(name):
                command = [program, *arguments]
                with_proc = subprocess.run(["sh", "-c", 'cd "$1"; shift; exec "$@"', "sh", start_in, *command],
                                           env=env, capture_output=True, timeout=60)
                hidden = subprocess.run(without_proc(start_in, *command), env=env, capture_output=True, timeout=60)
                self.assertEqual(hidden.returncode, 0, hidden.stderr)
                self.assertEqual(hidden.stdout, with_proc.stdout)
                line, module, tail = hidden.stdout.split(b"\n")[:3]
                self.assertEqual(module, os.path.realpath(COMMAND_LINE_PROBE).encode())
                self.assertTrue(line.endswith(b' /QLNXSERIAL 42 "two words" "" \xff\xfe /TELLVANPATH "C:\\a \\"b\\""'),
                                line)
                self.assertTrue(tail.startswith(b" /QLNXSERIAL") if name == "absolute path" else tail == line, tail)

    def test_options_reach_the_log_and_the_window_module_is_found(self):
        self.drive.place_marker()
        command = without_proc("/", LAUNCHER, "/QLNXSERIAL", "42", "/TELLVANPATH", "C:\\T.exe")
        result = subprocess.run(command, env=self.drive.env(), capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode("latin-1").splitlines()
        self.assertEqual(lines[:2], start_lines(f"{LAUNCHER} /QLNXSERIAL 42 /TELLVANPATH C:\\T.exe", "C:\\T.exe"))
        # Found next to the program, the module starts and finds no display.
        self.assertEqual(lines[2:], ["The launcher window could not be opened on display (none): neither DISPLAY nor "
                                     "WAYLAND_DISPLAY is set. The marker was put back; the launcher will show its "
                                     "window at the next start."])


class StandardStreamFaults(DriveTestCase):
    def expect_complete_file(self):
        self.assertEqual(self.drive.file_messages(), start_lines(LAUNCHER) + [REPETITION_LINE])

    def test_closed_standard_output_leaves_the_file_clean(self):
        result = subprocess.run(["sh", "-c", 'exec "$0" >&-', LAUNCHER], env=self.drive.env(), timeout=60)
        self.assertEqual(result.returncode, 0)
        self.expect_complete_file()

    def test_broken_pipe_is_survived(self):
        process = subprocess.Popen([LAUNCHER], env=self.drive.env(), stdout=subprocess.PIPE)
        process.stdout.close()
        self.assertEqual(process.wait(timeout=60), 0)
        self.expect_complete_file()


class LogFileFaults(DriveTestCase):
    def test_a_log_file_that_cannot_be_opened_is_reported_once_with_its_cause_in_words(self):
        def logs_is_a_file(drive):
            drive.logs.write_bytes(b"a file where the folder should be")
            return {}, re.escape(f"the logs folder {drive.logs} is a file, not a folder")

        def product_is_a_file(drive):
            drive.product.rmdir()
            drive.product.write_bytes(b"a file where the folder should be")
            return {}, re.escape(f"{drive.product} is a file, not a folder")

        def logs_the_user_may_not_write(drive):
            if os.geteuid() != 0:
                self.skipTest("needs root to run as another user")
            drive.logs.mkdir()
            run_as_nobody = ["--reuid=65534", "--regid=65534", "--clear-groups", LAUNCHER]
            return ({"binary": "setpriv", "args": run_as_nobody},
                    re.escape(f"{drive.logs}/") + r"launcher-[-_\d]+\.log could not be opened: Permission denied")

        for name, arrange in {"logs is a file": logs_is_a_file, "the product folder is a file": product_is_a_file,
                              "logs the user may not write": logs_the_user_may_not_write}.items():
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                command, reason = arrange(drive)
                result = run_launcher(drive, **command)
                self.assertEqual(result.returncode, 0)
                lines = result.stdout.decode("latin-1").splitlines()
                # Reported once, after the line that met the failure.
                self.assertEqual(len(lines), 4, lines)
                self.assertRegex(lines[1], f"^The log file could not be written: {reason}$")
                self.assertEqual(lines[:1] + lines[2:], start_lines(LAUNCHER) + [REPETITION_LINE])
                self.assertEqual(drive.log_files(), [])

    def test_a_write_that_fails_is_reported_once_and_the_run_goes_on(self):
        lines = start_lines(LAUNCHER) + [REPETITION_LINE]
        first_record = len(f"[2026-12-20 12:00:00.000000] info {lines[0]}\r\n")  # the time stamp has fixed width

        def disk_full(drive):
            # A file system of its own for the logs folder, filled up before the launcher starts.
            script = 'mount -t tmpfs -o size=64k tmpfs "$1"; cat /dev/zero > "$1/filler" 2>/dev/null || true; exec "$2"'
            return {"binary": "unshare", "args": in_private_mounts(script, drive.logs, LAUNCHER)[1:]}

        def size_limit(limit):
            return lambda drive: {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))}

        # (name, arrange, the line after which the failure is met, its reason)
        cases = [
            ("disk full", disk_full, 0, "No space left on device"),
            ("file size limit 0", size_limit(0), 0, "File too large"),
            ("file size limit reached at the second line", size_limit(first_record + 5), 1, "File too large"),
        ]
        for name, arrange, failing, reason in cases:
            with self.subTest(name):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                drive.logs.mkdir()
                result = run_launcher(drive, **arrange(drive))
                self.assertEqual(result.returncode, 0, result.stderr)
                written = result.stdout.decode("latin-1").splitlines()
                self.assertEqual(written[:failing + 1] + written[failing + 2:], lines)
                report = rf"The log file could not be written: {drive.logs}/launcher-[-_\d]+\.log: {reason}"
                self.assertRegex(written[failing + 1], f"^{report}$")

    def test_two_runs_in_the_same_second_keep_both(self):
        env = faketime_env(self.drive, "2026-12-20 12:00:00")
        for _ in range(2):
            self.assertEqual(run_launcher(self.drive, env=env).returncode, 0)
        self.assertEqual([p.name for p in self.drive.log_files()], ["launcher-2026-12-20_12-00-00.log"])
        self.assertEqual(self.drive.file_messages(), 2 * (start_lines(LAUNCHER) + [REPETITION_LINE]))


class DebuggerSink(DriveTestCase):
    def test_lines_reach_standard_error_only_under_a_tracer(self):
        traced = subprocess.run(["strace", "-f", "-o", "/dev/null", LAUNCHER], env=self.drive.env(),
                                capture_output=True, timeout=60)
        self.assertEqual(traced.returncode, 0)
        self.assertEqual(traced.stderr, stdout_of(start_lines(LAUNCHER) + [REPETITION_LINE]))
        plain = run_launcher(self.drive)
        self.assertEqual(plain.stderr, b"")


if __name__ == "__main__":
    unittest.main()
