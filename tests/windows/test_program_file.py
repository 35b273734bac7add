"""The Windows program file itself: a 32-bit GUI program that needs nothing beside it, with its
manifest and version resource."""
import os
import re
import subprocess
import unittest
from pathlib import Path

from support.product import VERSION

PROGRAM = Path(os.environ["WINDOWS_BIN"]) / "TellvanLauncher.exe"
# The DLLs a Windows system has: Wine's own build of each, for 32-bit programs.
SYSTEM_DLLS = {path.name.lower() for path in Path("/usr/lib/i386-linux-gnu/wine/i386-windows").glob("*.dll")}


def resource(kind):
    return subprocess.run(["wrestool", "--raw", "-x", f"--type={kind}", str(PROGRAM)], check=True,
                          capture_output=True).stdout


class ProgramFile(unittest.TestCase):
    def test_a_static_32_bit_gui_program_that_imports_system_dlls_only(self):
        headers = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(PROGRAM)], check=True, capture_output=True,
                                 text=True).stdout
        self.assertIn("file format pei-i386", headers)
        self.assertRegex(headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        imports = re.findall(r"DLL Name: (\S+)", headers)
        self.assertIn("KERNEL32.dll", imports)
        self.assertEqual([name for name in imports if name.lower() not in SYSTEM_DLLS], [])
        self.assertEqual(list(PROGRAM.parent.glob("*.dll")), [])

    def test_manifest_runs_as_the_invoker_with_common_controls_6(self):
        manifest = resource(24).decode("utf-8")
        self.assertRegex(manifest, r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>')
        self.assertRegex(manifest, r'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"\s+'
                                   r'processorArchitecture="x86"')

    def test_version_resource_from_the_version_settings(self):
        version = resource(16)
        # VS_FIXEDFILEINFO: the file and the product version, each as two words of two halves.
        fixed = version.index(b"\xbd\x04\xef\xfe")
        words = [int.from_bytes(version[fixed + offset:fixed + offset + 2], "little") for offset in range(8, 24, 2)]
        major, minor, build, revision = (int(part) for part in VERSION.split("."))
        self.assertEqual(words, [minor, major, revision, build] * 2)
        strings = version.decode("utf-16-le", errors="replace")
        for name, value in {"FileDescription": "TellvanLauncher.exe", "FileVersion": VERSION,
                            "InternalName": "TellvanLauncher.exe", "ProductName": "TellvanLauncher",
                            "ProductVersion": VERSION}.items():
            self.assertRegex(strings, f"{name}\0+{re.escape(value)}\0")
        self.assertIn("040904B0", strings)  # U.S. English, Unicode

    def test_the_icon_is_there(self):
        self.assertTrue(resource(14))


if __name__ == "__main__":
    unittest.main()
