#!/usr/bin/env bash
# Fills an npm cache with exactly the page's packages of resources/package-lock.json, for a later
# build without the registry: cmake -DTELLVANLAUNCHER_NPM_CACHE=<cache dir> ...
#   fill-npm-cache.sh <cache dir>
# Runs npm ci (online, with the registry npm is configured with) in a scratch folder and records
# that registry's address in the cache, since npm keys cached packages by it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:?usage: fill-npm-cache.sh <cache dir>}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/resources/package.json" "$root/resources/package-lock.json" "$scratch/"
(cd "$scratch" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error --cache="$cache")
npm config get registry > "$cache/filled-from-registry"
echo "npm cache filled: $cache"
