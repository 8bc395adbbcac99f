#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of the project's own, and
# exits with the program's exit code. Every run of the program and of the tests
# goes through here.
#
#   wine_run.sh [--direct] PROGRAM.exe [ARGUMENTS...]
#   wine_run.sh --environment PROGRAM.exe
#
# Wine's helper processes inherit the program's standard streams and may
# outlive it, so by default the program reads nothing and writes to files
# whose text is passed on once it has ended. With --direct it reads and writes
# the caller's streams as they are, for a program that answers requests as it
# goes; the caller then reads its answers, never waits for the end of them.
# With --environment it starts nothing and makes no prefix: it says how it
# would start the program, for a caller that starts it with Wine's loader
# itself (the harness's Windows way): the loader on the first line, then a
# line NAME=VALUE for each variable it sets and -NAME for each it removes.
#
# Display: with TRIVOLAN_SESSION set (a folder made by test_session.sh) the
# program runs on that session's X server and in its prefix, of the session's
# kind; otherwise in build/wine or, for a 64-bit program, build/wine64, and on
# TRIVOLAN_DISPLAY when set; otherwise with no display at all. The caller's
# DISPLAY is never used by itself, so a test cannot reach a screen it did not
# start.
set -euo pipefail

lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$lib/../.." && pwd)
# shellcheck source=tools/lib/common.sh
source "$lib/common.sh"
usage() {
  echo "wine_run.sh: $1" >&2
  echo "usage: wine_run.sh [--direct] PROGRAM.exe [ARGUMENTS...] | wine_run.sh --environment PROGRAM.exe" >&2
  exit 2
}
direct=false
environment=false
if [ "${1:-}" = --direct ]; then direct=true; shift;
elif [ "${1:-}" = --environment ]; then environment=true; shift; fi
[ $# -ge 1 ] && [ -n "$1" ] || usage "no program given"
if $environment && [ $# -ne 1 ]; then usage "--environment takes the program alone"; fi
[ -f "$1" ] || usage "no such program: $1"
if [ -n "${TRIVOLAN_SESSION:-}" ] &&
  { [ ! -f "$TRIVOLAN_SESSION/display" ] || [ ! -f "$TRIVOLAN_SESSION/arch" ]; }; then
  usage "TRIVOLAN_SESSION=$TRIVOLAN_SESSION is no running test session"
fi

# The program's own kind, from its header as pe.py reads it: win64 for an
# x86-64 program, win32 for any other, and for a file that is no Windows
# program. pe.py needs the standard library alone, so Python starts without
# site's setup (-S): this runs at every start of a program.
program=win32
[ "$("$(host_python)" -S "$lib/pe.py" machine "$1" 2>/dev/null)" != x86-64 ] || program=win64
# A 64-bit program starts through Wine's 64-bit loader where it is installed
# apart (Debian's /usr/lib/wine/wine64): the plain `wine` command starts the
# 32-bit loader, which hands such a program on to a launcher (start.exe
# /exec) and so leaves the caller with the launcher's process, not the
# program's.
loader=wine
if [ "$program" = win64 ]; then
  for candidate in wine64 /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null; then loader=$candidate; break; fi
  done
fi

if [ -n "${TRIVOLAN_SESSION:-}" ]; then
  export WINEPREFIX="$TRIVOLAN_SESSION/prefix"
  arch=$(cat "$TRIVOLAN_SESSION/arch")
  display=$(cat "$TRIVOLAN_SESSION/display")
else
  # Outside a session the prefix's kind follows the program: 64-bit programs
  # run in a 64-bit prefix, everything else in a 32-bit one.
  arch=$program
  default=$repo/build/wine; [ "$arch" = win64 ] && default=$repo/build/wine64
  export WINEPREFIX="${WINEPREFIX:-$default}"
  display="${TRIVOLAN_DISPLAY:-}"
fi
if [ -n "$display" ]; then export DISPLAY="$display"; else unset DISPLAY; fi
use_prefix_caches

export WINEARCH=$arch
export WINEDEBUG="${WINEDEBUG:--all}"
WINEDLLOVERRIDES="$(wine_dll_overrides)${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDLLOVERRIDES
unset WINELOADERNOEXEC

# The program's texts are Japanese: its process alone gets the Japanese locale.
wine_locale=C.UTF-8
if has_japanese_locale; then wine_locale=ja_JP.UTF-8; fi

if $environment; then
  echo "$loader"
  for name in WINEPREFIX WINEARCH DISPLAY XDG_CACHE_HOME MESA_SHADER_CACHE_DIR TMPDIR WINEDEBUG WINEDLLOVERRIDES \
    WINELOADERNOEXEC; do
    if [ -n "${!name+set}" ]; then echo "$name=${!name}"; else echo "-$name"; fi
  done
  echo "LANG=$wine_locale"
  echo "LC_ALL=$wine_locale"
  exit 0
fi

# A session's prefix is ready: test_session.sh made it when the session started.
[ -n "${TRIVOLAN_SESSION:-}" ] || "$lib/wine_prefix.sh" "$WINEPREFIX" "$arch"

if $direct; then
  exec env LANG="$wine_locale" LC_ALL="$wine_locale" "$loader" "$@"
fi

# Wine's helper processes inherit the standard streams and outlive the
# program; give them files, not the caller's pipes, and pass the text on after.
log=$(mktemp -d "${TMPDIR:-/tmp}/wine_run.XXXXXX")
trap 'rm -rf "$log"' EXIT
status=0
env LANG="$wine_locale" LC_ALL="$wine_locale" "$loader" "$@" </dev/null >"$log/out" 2>"$log/err" &
child=$!
# Stopped from outside, the program goes too, and what it wrote is still passed on.
trap 'kill -TERM "$child" 2>/dev/null; status=143' TERM INT
while kill -0 "$child" 2>/dev/null; do
  wait "$child" && status=0 || { code=$?; [ "$status" -eq 143 ] || status=$code; }
done
cat "$log/out"
cat "$log/err" >&2
exit "$status"
