"""The package built as a package builder builds it: without the npm registry, without tests."""
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from support.product import VERSION

SOURCE = Path(os.environ["SOURCE_DIR"])
WORK = Path(os.environ["PACKAGE_WORK"])
BUILD = WORK / "build"
CACHE = WORK / "npm-cache"
UNREACHABLE_REGISTRY = "http://127.0.0.1:9/"


def without_network():
    """The command prefix that runs a command in a network namespace of its own, if allowed here."""
    probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
    return ["unshare", "--net"] if probe.returncode == 0 else []


def elf_files(folder):
    for path in folder.rglob("*"):
        if path.is_file() and not path.is_symlink() and "CMakeFiles" not in path.parts \
                and "_CPack_Packages" not in path.parts:
            with path.open("rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path.relative_to(folder)


class OfflinePackageBuild(unittest.TestCase):
    def test_package_builds_offline_without_test_hosts_and_is_lintian_clean(self):
        subprocess.run([SOURCE / "scripts/fill-npm-cache.sh", CACHE], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(BUILD, ignore_errors=True)  # a fresh build: npm ci must run from the cache
        env = dict(os.environ, npm_config_registry=UNREACHABLE_REGISTRY, TELLVANLAUNCHER_PACKAGE_BUILD_DIR=str(BUILD))
        # At a lower priority, so that the build does not slow the timed steps of tests beside it.
        built = subprocess.run(["nice", "-n", "10", *without_network(), SOURCE / "scripts/package-deb.sh",
                                f"-DTELLVANLAUNCHER_NPM_CACHE={CACHE}"],
                               env=env, capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        deb = Path(built.stdout.split()[-1])
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(deb.name, f"tellvanlauncher_{VERSION}_{arch}.deb")
        self.assertTrue((BUILD / "page-npm/node_modules/jquery/package.json").exists())

        # With the tests off, the program and its window module are all that is compiled.
        self.assertEqual(sorted(map(str, elf_files(BUILD))), ["bin/TellvanLauncher", "bin/libtellvanlauncher-gtk.so"])

        lintian = subprocess.run(["lintian", "--fail-on", "none", str(deb)], capture_output=True, text=True)
        tags = [line for line in lintian.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], lintian.stdout)

    def test_a_cache_that_lacks_a_package_fails_the_build_offline(self):
        # The same offline install from an empty cache: it must fail rather than reach out.
        empty = WORK / "empty-npm-cache"
        shutil.rmtree(empty, ignore_errors=True)
        empty.mkdir(parents=True)
        (empty / "filled-from-registry").write_text(UNREACHABLE_REGISTRY + "\n")
        build = WORK / "build-empty-cache"
        shutil.rmtree(build, ignore_errors=True)
        env = dict(os.environ, npm_config_registry=UNREACHABLE_REGISTRY)
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DTELLVANLAUNCHER_BUILD_TESTS=OFF",
                        f"-DTELLVANLAUNCHER_NPM_CACHE={empty}"], env=env, capture_output=True, check=True)
        built = subprocess.run([*without_network(), "cmake", "--build", build, "--target", "tellvan_page_bundle"],
                               env=env, capture_output=True, text=True)
        shutil.rmtree(build, ignore_errors=True)
        self.assertNotEqual(built.returncode, 0)
        self.assertIn("ENOTCACHED", built.stdout + built.stderr)


if __name__ == "__main__":
    unittest.main()
