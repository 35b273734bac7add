#!/usr/bin/env bash
# The window benchmark from a cold page cache, as at the first login after installing (see
# bench_window.sh, CACHE=cold).
CACHE=cold exec "$(dirname "$0")/bench_window.sh" "$@"
