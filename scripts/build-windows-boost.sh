#!/usr/bin/env bash
# Builds the Boost libraries the program links (Log, Log setup, Thread, Filesystem, Date_Time,
# System) for 32-bit Windows, static, from Debian's own Boost source package: the same version
# and patches as the Linux build's Boost. Once: the result is cached in the folder given and
# reused while it is complete. Prints the installation prefix (a CMake package prefix).
#
#   scripts/build-windows-boost.sh CACHE_DIR
#
# The source comes through apt-get source from the deb-src twins of the machine's own apt
# sources, kept in CACHE_DIR: the system's apt configuration is not changed.
# Boost 1.74's Log and Thread have no CMake build, so the libraries are built with Boost's own
# b2, as Debian builds them (the parser of b2's engine is made from its grammar with bison).
set -euo pipefail
cache=$(mkdir -p "$1" && cd "$1" && pwd)
package=boost1.74
version=1.74.0
jobs="${TELLVANLAUNCHER_JOBS:-$(nproc)}"
triple=i686-w64-mingw32
# The oldest Windows the program runs on is Windows 7; Boost.Log's ABI depends on it, so the
# program is compiled with the same value (cmake/mingw-i686.cmake).
win32_winnt=0x0601
prefix="$cache/$package-$triple"
stamp="$prefix/.complete"
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

log="$cache/$package-build.log"
echo "Building Boost $version for $triple in $cache (once; log: $log)" >&2
exec 3>&2 4>&1 >"$log" 2>&1
trap 'echo "Boost build failed; see $log" >&3; tail -20 "$log" >&3' ERR

# deb-src entries that mirror the machine's deb entries, in an apt state of our own.
apt_dir="$cache/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$list"
done >"$apt_dir/sources.list.d/from-lists.list"
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$sources" >"$apt_dir/sources.list.d/$(basename "$sources")"
done
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list.d/from-lists.list"
             -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update

work="$cache/$package-source"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package")
# dpkg-source applies Debian's patches, as for the Linux build's Boost.
dpkg-source --no-check -x "$work"/"$package"_*.dsc "$work/boost"
src="$work/boost"

(cd "$src/tools/build" && bison -y -d -o src/engine/jamgram.cpp src/engine/jamgram.y)
(cd "$src" && ./bootstrap.sh --with-toolset=gcc)

cat >"$work/user-config.jam" <<EOF
using gcc : mingw : $triple-g++-posix ;
EOF
rm -rf "$prefix"
(cd "$src" && ./b2 -j"$jobs" -q --ignore-site-config --user-config="$work/user-config.jam" \
  toolset=gcc-mingw target-os=windows address-model=32 architecture=x86 threadapi=win32 \
  link=static runtime-link=static variant=release threading=multi define=_WIN32_WINNT=$win32_winnt \
  --layout=system --build-dir="$work/b2" --prefix="$prefix" \
  --with-log --with-thread --with-filesystem --with-date_time --with-system \
  install)
rm -rf "$work" "$apt_dir"
touch "$stamp"
exec 1>&4 2>&3
echo "$prefix"
