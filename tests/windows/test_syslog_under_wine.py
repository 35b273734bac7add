"""The Windows program's opt-in from the real registry and its remote sink under Wine: the
datagrams a loopback receiver gets, compared byte for byte with the Linux build's."""
import os
import re
import socket
import unittest

from support.drive import DriveC, run_launcher
from support.product import VERSION
from windows.wine import KEY, VALUE, Receiver, WineTestCase, windows_program

LINUX_LOOPBACK = os.environ["LINUX_LAUNCHER_LOOPBACK"]
LINUX_COLLECTOR_PORT = int(os.environ["LINUX_COLLECTOR_PORT"])
WINDOWS_COLLECTOR_PORT = int(os.environ["WINDOWS_COLLECTOR_PORT"])
LOOPBACK = windows_program("TellvanLauncher_loopback.exe")
SYSLOG_HEADER = re.compile(rb"^<134>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d\d:\d\d:\d\d ")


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
                    self.wine.reg_add(KEY, VALUE, data, kind=kind, view=view)
                self.run_launcher(program=LOOPBACK)
                self.assertEqual(len(self.receiver.pending()), 3 if joined else 0)


class RemoteCollector(WineTestCase):
    def setUp(self):
        super().setUp()
        self.windows = Receiver(WINDOWS_COLLECTOR_PORT)
        self.addCleanup(self.windows.close)

    def test_datagrams_match_the_linux_build_but_the_start_line(self):
        self.wine.reg_add(KEY, VALUE, "true")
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
            self.assertTrue(SYSLOG_HEADER.sub(b"", datagram).startswith(
                host + f" TellvanLauncher-{VERSION}-ABC123: info - ".encode()))
        self.assertIn(f": info - QuillonLauncher v.{VERSION} starting on Windows 7 through command [".encode(),
                      from_windows[0])
        # The path line is cut at 1024 bytes of datagram, like every line.
        self.assertEqual(len(from_windows[1]), 1024)
        self.assertEqual([SYSLOG_HEADER.sub(b"", d) for d in from_windows[1:]],
                         [SYSLOG_HEADER.sub(b"", d) for d in from_linux[1:]])


if __name__ == "__main__":
    unittest.main()
