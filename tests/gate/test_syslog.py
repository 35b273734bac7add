"""The remote sink against a real collector: rsyslog on loopback, behind a receiver that keeps the raw bytes."""
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from support.machine import bind_when_free
from support.product import VERSION

from support.drive import REPETITION_LINE, DriveTestCase, faketime_env, run_launcher, start_lines

LOOPBACK = os.environ["LAUNCHER_LOOPBACK"]
UNRESOLVABLE = os.environ["LAUNCHER_UNRESOLVABLE"]
BROADCAST = os.environ["LAUNCHER_BROADCAST"]
COLLECTOR_PORT = int(os.environ["COLLECTOR_PORT"])
HOST = socket.gethostname()
HEADER = re.compile(rb"^<134>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d\d:\d\d:\d\d ")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Collector:
    """Receives on the launcher's collector port, keeps each datagram and hands it on to rsyslog."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="collector-"))
        self.parsed_file = self.dir / "parsed"
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        bind_when_free(self.socket, COLLECTOR_PORT)
        self.rsyslog_port = free_udp_port()
        config = self.dir / "rsyslog.conf"
        config.write_text(f'''global(workDirectory="{self.dir}")
module(load="imudp")
input(type="imudp" address="127.0.0.1" port="{self.rsyslog_port}")
template(name="props" type="string"
         string="%pri%|%syslogfacility-text%|%syslogseverity-text%|%hostname%|%syslogtag%|%msg%\\n")
*.* action(type="omfile" file="{self.parsed_file}" template="props")
''')
        self.rsyslog = subprocess.Popen(["rsyslogd", "-n", "-f", str(config), "-i", str(self.dir / "pid")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_until_rsyslog_listens()

    def wait_until_rsyslog_listens(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            for _ in range(100):
                sender.sendto(b"<134>Jan  1 00:00:00 h ready: up", ("127.0.0.1", self.rsyslog_port))
                time.sleep(0.1)
                if self.parsed():
                    self.skip = len(self.parsed())
                    self.forwarded = 0
                    return
        raise AssertionError("rsyslog did not start")

    def receive(self, count, timeout=10.0):
        datagrams = []
        self.socket.settimeout(timeout)
        while len(datagrams) < count:
            data, _ = self.socket.recvfrom(65536)
            datagrams.append(data)
            self.socket.sendto(data, ("127.0.0.1", self.rsyslog_port))
            self.forwarded += 1
        return datagrams

    def nothing_arrives(self, within=0.5):
        self.socket.settimeout(within)
        try:
            self.socket.recvfrom(65536)
            return False
        except socket.timeout:
            return True

    def parsed(self):
        return self.parsed_file.read_text(errors="replace").splitlines() if self.parsed_file.exists() else []

    def settle(self, timeout=10.0):
        """Waits for rsyslog to parse what earlier tests handed on, and drops it."""
        deadline = time.monotonic() + timeout
        while len(self.parsed()) < self.skip + self.forwarded and time.monotonic() < deadline:
            time.sleep(0.05)
        self.skip = len(self.parsed())
        self.forwarded = 0
        while not self.nothing_arrives(within=0.05):
            pass

    def parsed_records(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            records = self.parsed()[self.skip:]
            if len(records) >= count:
                return [line.split("|", 5) for line in records[:count]]
            time.sleep(0.05)
        raise AssertionError(f"rsyslog parsed {self.parsed()[self.skip:]}")

    def close(self):
        self.rsyslog.terminate()
        self.rsyslog.wait(timeout=30)
        self.socket.close()
        subprocess.run(["rm", "-rf", str(self.dir)], check=False)


class RemoteSink(DriveTestCase):
    @classmethod
    def setUpClass(cls):
        cls.collector = Collector()

    @classmethod
    def tearDownClass(cls):
        cls.collector.close()

    def setUp(self):
        super().setUp()
        self.collector.settle()

    def run_opted_in(self, args=(), binary=LOOPBACK, env=None):
        self.drive.join_improvement_program()
        result = run_launcher(self.drive, args, binary=binary, env=env)
        self.assertEqual(result.returncode, 0)
        return result

    def test_every_line_reaches_rsyslog_as_local0_info(self):
        self.run_opted_in(["/QLNXSERIAL", "ABC123"])
        lines = start_lines(f"{LOOPBACK} /QLNXSERIAL ABC123") + [REPETITION_LINE]
        datagrams = self.collector.receive(3)
        for datagram, line in zip(datagrams, lines):
            self.assertRegex(datagram, HEADER)
            self.assertEqual(HEADER.sub(b"", datagram),
                             f"{HOST} TellvanLauncher-{VERSION}-ABC123: info - {line}".encode())
            self.assertNotIn(b"\0", datagram)
        for record, line in zip(self.collector.parsed_records(3), lines):
            self.assertEqual(record, ["134", "local0", "info", HOST, f"TellvanLauncher-{VERSION}-ABC123:",
                                      f" info - {line}"])

    def test_serial_option_found_through_the_system_upper_case_of_each_unit(self):
        # Dotless i upper-cases to I and long s to S; the serial is cut out of the line as written.
        for args, serial in ((["/QLNXSER\u0131AL", "42"], "42"), (["/qlnx\u017ferial", "43x"], "43x")):
            with self.subTest(serial=serial):
                self.run_opted_in(args)
                first = self.collector.receive(3)[0]
                self.assertIn(f" TellvanLauncher-{VERSION}-{serial}: info - ".encode(), first)

    def test_a_failed_file_is_reported_after_the_line_that_met_it_at_the_same_priority(self):
        self.drive.logs.write_bytes(b"")  # the file sink fails at the first line and reports it
        self.run_opted_in()
        start, path = start_lines(LOOPBACK)
        messages = [HEADER.sub(b"", d).decode("latin-1") for d in self.collector.receive(4)]
        tag = f"{HOST} TellvanLauncher-{VERSION}-: "
        self.assertEqual(messages[0], f"{tag}info - {start}")
        self.assertTrue(messages[1].startswith(f"{tag}error - The log file could not be written: "), messages)
        self.assertEqual(messages[2:], [f"{tag}info - {path}", f"{tag}info - {REPETITION_LINE}"])
        records = self.collector.parsed_records(4)
        self.assertEqual([record[:3] for record in records], 4 * [["134", "local0", "info"]])
        self.assertEqual([record[5].split(" - ", 1)[0] for record in records], [" info", " error", " info", " info"])

    def test_long_line_is_cut_at_1024_bytes(self):
        self.run_opted_in(["y" * 2000])
        first = self.collector.receive(3)[0]
        self.assertEqual(len(first), 1024)
        expected = (f"{HOST} TellvanLauncher-{VERSION}-: info - " + start_lines(f"{LOOPBACK} {'y' * 2000}")[0]).encode()
        self.assertEqual(HEADER.sub(b"", first), expected[:1024 - len(HEADER.match(first).group(0))])

    def test_single_digit_day_is_padded_with_a_blank(self):
        self.drive.join_improvement_program()
        run_launcher(self.drive, binary=LOOPBACK, env=faketime_env(self.drive, "2026-11-05 09:07:03"))
        first = self.collector.receive(3)[0]
        self.assertTrue(first.startswith(f"<134>Nov  5 09:07:03 {HOST} TellvanLauncher-{VERSION}-: info - ".encode()),
                        first)

    def test_opted_out_sends_nothing_and_resolves_nothing(self):
        for hive in (None, "True"):
            with self.subTest(hive=hive):
                if hive:
                    self.drive.join_improvement_program(hive)
                trace = self.drive.root / "trace"
                result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=socket,connect,sendto", "-o", str(trace),
                                         LOOPBACK], env=self.drive.env(), capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(self.collector.nothing_arrives())
                self.assertNotIn("AF_INET", trace.read_text())

    def test_collector_faults_leave_one_error_line_and_the_local_sinks(self):
        cases = [(UNRESOLVABLE, "Remote syslog collector collector.invalid:514 could not be reached: "),
                 (BROADCAST, f"Remote syslog collector 255.255.255.255:{COLLECTOR_PORT} could not be reached: ")]
        for binary, headline in cases:
            with self.subTest(binary=os.path.basename(binary)):
                started = time.monotonic()
                result = self.run_opted_in(binary=binary)
                print(f"\n{os.path.basename(binary)} ran in {time.monotonic() - started:.3f} s")
                lines = result.stdout.decode("latin-1").splitlines()
                errors = [line for line in lines if line.startswith(headline)]
                self.assertEqual(len(errors), 1, lines)
                self.assertGreater(len(errors[0]), len(headline))  # the reason follows
                rest = [line for line in lines if line not in errors]
                self.assertEqual(rest, start_lines(binary) + [REPETITION_LINE])
                self.assertEqual([m for m in self.drive.file_messages() if not m.startswith(headline)][-3:], rest)


if __name__ == "__main__":
    unittest.main()
