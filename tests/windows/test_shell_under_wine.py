"""The shell's verbs on Wine's real shell, called as the launcher's methods call them (through
the platform's shell, in a probe program): "runas" starts a stand-in Tellvan that records its
command line; "open" reaches the handler registered for http and https, a stand-in as well."""
import shutil
import unittest

from support.machine import wait_for
from windows.wine import FreshPrefixTestCase, runas_command_line, windows_program


class ShellVerbs(FreshPrefixTestCase):
    def setUp(self):
        self.product = self.wine.drive_c / "Quillon"
        self.product.mkdir(exist_ok=True)
        self.record = self.wine.drive_c / "record.txt"
        self.record.unlink(missing_ok=True)
        self.env = self.wine.env(TELLVAN_TEST_RECORD=self.wine.windows_path(self.record))

    def shell(self, *args):
        result = self.wine.run(windows_program("shell_probe.exe"), args, env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().rstrip("\r\n")

    def recorded(self):
        return wait_for(lambda: self.record.exists() and self.record.read_text(encoding="utf-8"),
                        "the stand-in's record", timeout=60)

    def test_runas_starts_the_file_with_exactly_the_forwarded_parameters(self):
        tellvan = self.product / "Quillon.exe"
        shutil.copy2(windows_program("command_line_recorder.exe"), tellvan)
        cases = {
            "the launcher's tail, leading blank and all": ' /QLNXSERIAL 42 /TELLVANPATH "C:\\Quillon\\Quillon.exe"',
            "quotes and backslashes": ' a\\\\"b\\" "c d" e\\',
            "none": "",
        }
        for name, parameters in cases.items():
            with self.subTest(name):
                self.record.unlink(missing_ok=True)
                self.assertEqual(self.shell("runas", "C:\\Quillon\\Quillon.exe", parameters), "ok")
                self.assertEqual(self.recorded(), runas_command_line("C:\\Quillon\\Quillon.exe", parameters))

    def test_runas_of_a_missing_file_reports_why(self):
        """The shell's own code, not its last error: with no display the shell's error box fails,
        and leaves the last error of that failure (Invalid window handle)."""
        self.assertEqual(self.shell("runas", "C:\\Quillon\\Missing.exe", " /X"),
                         "the shell could not start it (shell error 2)")
        self.assertFalse(self.record.exists())

    def test_open_hands_the_address_to_the_registered_handler(self):
        handler = self.product / "Browser.exe"
        shutil.copy2(windows_program("command_line_recorder.exe"), handler)
        for scheme in ("http", "https"):
            self.wine.reg_add(f"HKCR\\{scheme}\\shell\\open\\command", "", f'"{self.wine.windows_path(handler)}" "%1"')
        for address in ("https://support.quillon.example/", "http://support.quillon.example/a?b=c&d"):
            with self.subTest(address):
                self.record.unlink(missing_ok=True)
                self.assertEqual(self.shell("open", address), "ok")
                self.assertEqual(self.recorded(), f'"{self.wine.windows_path(handler)}" "{address}"')

    def test_open_with_no_target_opens_nothing(self):
        self.assertRegex(self.shell("open"), r"^the shell could not open it \(\d+\)$")
        self.assertFalse(self.record.exists())


if __name__ == "__main__":
    unittest.main()
