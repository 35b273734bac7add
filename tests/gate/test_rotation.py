"""Rotation of the log file by day and by size, with the clock moved between records."""
import os
import subprocess
import unittest

from support.drive import LIBFAKETIME, DriveC, DriveTestCase, read_records

LOG_PROBE = os.environ["LOG_PROBE"]
ROTATION_SIZE = 10 * 1024 * 1024


class Probe:
    """The program's logging configuration, fed one record at a time under a clock we set."""

    def __init__(self, drive):
        self.clock = drive.root / "clock"
        env = drive.env(LD_PRELOAD=LIBFAKETIME, FAKETIME_TIMESTAMP_FILE=str(self.clock), FAKETIME_NO_CACHE="1",
                        FAKETIME_DONT_FAKE_MONOTONIC="1")
        self.set_clock("2026-12-20 12:00:00")
        self.process = subprocess.Popen([LOG_PROBE, str(drive.product / "logs" / "launcher")], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def set_clock(self, timestamp):
        self.clock.write_text(timestamp + "\n")

    def send(self, command, at=None):
        if at:
            self.set_clock(at)
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        assert self.process.stderr.readline() == b"ok\n"

    def close(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=60) == 0
        self.process.stderr.close()


class Rotation(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.probe = Probe(self.drive)

    def files(self):
        self.probe.close()
        return {path.name: [message for _, _, message in read_records(path)] for path in self.drive.log_files()}

    def test_midnight(self):
        self.probe.send("info a", at="2026-12-20 23:59:59")
        self.probe.send("info b", at="2026-12-21 00:00:01")   # only sets the daily reference time
        self.probe.send("info c", at="2026-12-21 23:59:59")
        self.probe.send("info d", at="2026-12-22 00:00:00")   # the first record at or after the next midnight
        self.probe.send("info e", at="2026-12-22 00:00:05")
        self.assertEqual(self.files(), {"launcher-2026-12-20_23-59-59.log": ["a", "b", "c"],
                                        "launcher-2026-12-22_00-00-00.log": ["d", "e"]})

    def test_size_rotation_into_a_new_second(self):
        self.probe.send("info first", at="2026-12-20 12:00:00")
        self.probe.send(f"big {ROTATION_SIZE}", at="2026-12-20 12:00:01")
        files = self.files()
        self.assertEqual(files["launcher-2026-12-20_12-00-00.log"], ["first"])
        self.assertEqual(files["launcher-2026-12-20_12-00-01.log"], ["x" * ROTATION_SIZE])

    def test_size_rotation_in_the_second_the_file_was_opened_loses_nothing(self):
        self.probe.send("info first", at="2026-12-20 12:00:00")
        self.probe.send(f"big {ROTATION_SIZE}")
        self.probe.send("info after")
        self.assertEqual(self.files(), {"launcher-2026-12-20_12-00-00.log": ["first", "x" * ROTATION_SIZE, "after"]})

    def test_size_rule_counts_each_earlier_line_as_its_text_and_one(self):
        # "[2026-12-20 12:00:00.000000] info " before each text; "first" makes a line of 39, counted 40.
        prefix = 34
        self.probe.close()  # each case takes a drive of its own
        cases = {10485758: [2], 10485759: [2], 10485760: [1, 1]}  # earlier lines + the new text
        for total, lines_per_file in cases.items():
            with self.subTest(total=total):
                drive = DriveC()
                self.addCleanup(drive.cleanup)
                probe = Probe(drive)
                probe.send("info first", at="2026-12-20 12:00:00")
                probe.send(f"big {total - 40 - prefix}", at="2026-12-20 12:00:01")
                probe.close()
                self.assertEqual([len(read_records(path)) for path in drive.log_files()], lines_per_file)

    def test_severities_and_empty_message(self):
        self.probe.send("debug hidden")
        self.probe.send("error went wrong")
        self.probe.send("info")
        self.probe.close()
        self.assertEqual([(severity, message) for _, severity, message in self.drive.file_records()],
                         [("error", "went wrong"), ("info", "")])
        raw = self.drive.log_files()[0].read_bytes()
        self.assertTrue(raw.endswith(b"] info \r\n"), raw)


if __name__ == "__main__":
    unittest.main()
