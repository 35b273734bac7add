"""What the tests that run on a shared machine need: waiting for a condition, ending what they
started, skipping what needs root, and the one lock on machine-wide state (users, the system bus
and polkit, the package database) that every checkout's tests take, also outside one ctest run."""
import fcntl
import os
import subprocess
import time
import unittest
from pathlib import Path

MACHINE_LOCK = Path("/run/lock/tellvanlauncher-machine.lock")


def wait_for(condition, what, timeout=30.0):
    """The condition's first true value, polled every tenth of a second."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def bind_when_free(udp_socket, port, timeout=300.0):
    """Binds the UDP socket to the loopback port, waiting while another checkout's tests on this
    machine hold it."""
    def bound():
        try:
            udp_socket.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False
    wait_for(bound, f"UDP port {port} to be free", timeout=timeout)


def end(process):
    """Ends a process the test started: asked first, killed when it does not end in 30 s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=30)


def needs_root(why):
    """Skips a test case when the tests run as a user other than root, saying what root is for;
    ctest lists it among the tests that did not run."""
    return unittest.skipUnless(os.geteuid() == 0, f"needs root to {why}")


class MachineLock:
    """An exclusive lock on the machine-wide state; the descriptor is not inherited."""

    def __init__(self):
        MACHINE_LOCK.parent.mkdir(parents=True, exist_ok=True)
        self.file = open(MACHINE_LOCK, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def release(self):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()
