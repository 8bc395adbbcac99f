#!/usr/bin/env bash
# Test sessions: a virtual X server of its own on a free display, and a Wine
# prefix with a persistent wineserver that every Wine process of the session
# shares. wine_run.sh picks both up from TRIVOLAN_SESSION.
#
#   test_session.sh start DIR win32|win64 [SETTINGS...] [XVFB-OPTIONS...]
#   test_session.sh stop DIR
#   test_session.sh end DIR
#   test_session.sh end-shared SESSIONS
#   test_session.sh run [--shared] DIR win32|win64 [SETTINGS...] [XVFB-OPTIONS...] -- COMMAND [ARGUMENTS...]
#
# stop ends the session's X server and Wine; end does that and removes what
# the session made for itself (its prefix and keyboard descriptions).
# run starts a session in DIR, runs COMMAND in it with TRIVOLAN_SESSION set
# and TRIVOLAN_TEST_LOGS naming DIR (where COMMAND keeps its logs), ends the
# session however COMMAND ends (also when the run is stopped from outside, or
# its caller has gone) and exits with COMMAND's exit code. Each test that
# needs a display runs this way, so that no two tests share one at a time.
# With --shared and a test slot of CTest's (tools/test names one for each
# slot), COMMAND instead runs in the shared session SESSIONS/shared-SLOT-KIND,
# SESSIONS being TRIVOLAN_SHARED_SESSIONS (tools/test gives every build's
# tests one) or else the folder of DIR, and KIND the session's (win32, win64),
# which the tests of that slot take in turn: after a test that
# passed (or was skipped) every Windows program of the session but Wine's
# own services ends, its desktop with them, and the session waits for the
# slot's next test; after any other end it is ended. A shared session ends
# with the CTest run that started it, or with end-shared, which ends every
# shared session in SESSIONS and removes their folders.
# docs/testing.md ("Sessions, shared or not") says which tests share.
#
# SETTINGS give the session the setting of another machine; without them it
# has a 24-bit screen, a US keyboard and 96 DPI:
#   --depth BITS        the screen's colour depth (16, 24)
#   --keyboard de|jp106 the X server's keyboard: German, or Japanese 106 keys
#   --dpi N             the prefix's LogPixels, as a user's display settings
#                       set it
#   --screen WxH        the screen's size, and the Wine desktop's (by default
#                       the size common.sh gives every prefix's desktop)
set -euo pipefail

lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/lib/common.sh
source "$lib/common.sh"

usage() {
  echo "usage: test_session.sh start DIR win32|win64 [SETTINGS...] [XVFB-OPTIONS...] | stop DIR" \
    "| end DIR | end-shared SESSIONS" \
    "| run [--shared] DIR win32|win64 [SETTINGS...] [XVFB-OPTIONS...] -- COMMAND..." \
    "(SETTINGS: --depth 16|24, --keyboard de|jp106, --dpi N, --screen WxH)" >&2
  exit 2
}

# A wrong argument is named, with the usage line, before anything is touched.
refuse() {
  echo "test_session.sh: $1" >&2
  usage
}

# The session is stopped once its Wine processes and its X server have gone,
# and with them the process that would end a shared session with its CTest
# run.
stop() {
  if [ -f "$dir/keeper.pid" ]; then
    keeper=$(cat "$dir/keeper.pid")
    # Not when the keeper itself ends the session: its process group is
    # this process's (the fifth field of /proc/PID/stat).
    group=$(process_stat_field $$ 5)
    [ "$keeper" = "$group" ] || kill -- -"$keeper" 2>/dev/null || true
    rm -f "$dir/keeper.pid"
  fi
  stop_wine_server
  if [ -f "$dir/xvfb.pid" ]; then
    pid=$(cat "$dir/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    # A killed Xvfb may linger as a zombie until it is reaped; its lock file
    # goes once it has stopped listening.
    wait_until 3 process_ended "$pid" || true
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/display" "$dir/xvfb.pid"
}

end() {
  stop
  rm -rf "$WINEPREFIX" "$dir/xkb" "$dir/owner"
}

# The session's folder DIR: its prefix and the caches of its Wine processes.
enter() {
  dir=$1
  export WINEPREFIX="$dir/prefix"
  # As wine_run.sh keeps them: they go with the session.
  use_prefix_caches
  if [ -f "$dir/arch" ]; then WINEARCH=$(cat "$dir/arch"); export WINEARCH; fi
}

# Every Windows program of the session ends, Wine's desktop (explorer.exe)
# with them, but not Wine's server and services (services.exe starts the
# others), which a session starts once: the next test finds no program of an
# earlier one, and a new desktop when its first window opens. Fails when they
# have not gone within ten seconds.
tidy() {
  local pid word pids=()
  while read -r pid word; do
    case "${word,,}" in
      *'\services.exe' | *'\winedevice.exe' | *'\rpcss.exe' | *'\svchost.exe' | *'\plugplay.exe') ;;
      *.exe) pids+=("$pid") ;;
    esac
  done < <(prefix_commands "$WINEPREFIX")
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -9 "${pids[@]}" 2>/dev/null || true
  wait_until 10 all_ended "${pids[@]}"
}

# Whether every process PID... has ended.
all_ended() {
  local pid
  for pid; do process_ended "$pid" || return 1; done
}

# The CTest test slot the test holds: tools/test's resource file names each
# slot by a number of its own, which CTest gives the test as
# CTEST_RESOURCE_GROUP_0_TEST_SLOTS=id:N,slots:1. Nothing without one.
test_slot() {
  [[ "${CTEST_RESOURCE_GROUP_0_TEST_SLOTS:-}" =~ ^id:([0-9]+),slots:1$ ]] || return 0
  echo "${BASH_REMATCH[1]}"
}

# Takes the shared session FOLDER for the test, under its lock (held on
# descriptor 9 until the test has ended): as it is when it serves this CTest
# run (the caller, PPID) and is running, else started anew for it, with a
# process that ends it once that CTest run has gone. Fails, taking nothing,
# when another run holds it.
take_shared() {
  mkdir -p "$1"
  exec 9>"$1.lock"
  flock -n 9 || { exec 9>&-; return 1; }
  enter "$1"
  local name
  if [ "$(cat "$dir/owner" 2>/dev/null)" = "$PPID" ] && [ -f "$dir/display" ] &&
    kill -0 "$(cat "$dir/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
    for name in xvfb.log wineserver.log; do
      logged[$name]=$(stat -c %s "$dir/$name" 2>/dev/null || echo 0)
    done
    return 0
  fi
  [ ! -d "$dir" ] || end
  rm -f "$dir/xvfb.log" "$dir/wineserver.log"
  start 9>&-
  echo "$PPID" >"$dir/owner"
  # The keeper waits for the session's lock, so that it never ends the
  # session under a test that is ending it itself.
  # shellcheck disable=SC2016 # the keeper's own arguments
  setsid env -u WINEPREFIX bash -c 'tail --pid="$1" -s 0.5 -f /dev/null; exec flock "$2.lock" "$3" end "$2"' \
    keeper "$PPID" "$dir" "$lib/test_session.sh" </dev/null >/dev/null 2>&1 9>&- &
  echo $! >"$dir/keeper.pid"
}

# What the session's logs gained during the test, copied into its own folder.
keep_logs() {
  local name
  for name in xvfb.log wineserver.log; do
    [ -f "$dir/$name" ] || continue
    tail -c +$((${logged[$name]:-0} + 1)) "$dir/$name" >"$logs/$name"
  done
}

# The processes started from PID, the deepest first.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    descendants "$child"
    echo "$child"
  done
}

# How a run ends, however it ends: COMMAND and what it started end, and the
# session with them; a shared session that served a test that passed or was
# skipped instead waits for the next, once its programs have gone.
finish() {
  local status=$? started
  # Reaped here, so that the shell reports no job killed.
  if [ -n "${watcher:-}" ]; then
    { kill -9 "$watcher"; wait "$watcher"; } 2>/dev/null || true
  fi
  if [ -n "${command:-}" ]; then
    mapfile -t started < <(descendants "$command")
    { kill -9 "${started[@]}" "$command"; wait "$command"; } 2>/dev/null || true
  fi
  if $shared; then
    keep_logs
    if { [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; } && tidy; then
      return
    fi
  fi
  end
}

# The screen of a session without --screen: the size of every prefix's Wine
# desktop.
usual_screen=$(wine_desktop_size)

# The session's settings, read from the front of the arguments into depth,
# keyboard, dpi and screen; what follows them is left in xvfb_options.
settings() {
  depth=24 keyboard='' dpi='' screen=$usual_screen
  xvfb_options=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --depth | --keyboard | --dpi | --screen)
        [ $# -ge 2 ] && [ -n "$2" ] || refuse "$1 needs a value"
        case "$1" in
          --depth) depth=$2 ;;
          --keyboard) keyboard=$2 ;;
          --dpi) dpi=$2 ;;
          --screen) screen=$2 ;;
        esac
        shift 2
        ;;
      *) xvfb_options=("$@"); break ;;
    esac
  done
  case "$depth" in 16 | 24) ;; *) refuse "no such depth: $depth" ;; esac
  case "$keyboard" in '' | de | jp106) ;; *) refuse "no such keyboard: $keyboard" ;; esac
  case "$dpi" in '' | [1-9][0-9] | [1-9][0-9][0-9]) ;; *) refuse "no such DPI: $dpi" ;; esac
  [[ "$screen" =~ ^[1-9][0-9]{2,3}x[1-9][0-9]{2,3}$ ]] || refuse "no such screen: $screen"
}

# Xvfb takes no layout on its command line and answers none that setxkbmap
# asks for afterwards: it compiles the keymap of rules evdev, model pc105 and
# layout us when it starts. So a session with another keyboard gets a copy of
# the keyboard descriptions (links to the installed files) whose rules
# describe that keyboard alone, whatever the server asks for.
keyboard_descriptions() {
  local folder=$dir/xkb symbols compat aliases
  case "$keyboard" in
    de) symbols=pc+de+inet\(evdev\) compat=complete aliases=qwertz ;;
    jp106) symbols=pc+jp\(106\)+inet\(evdev\) compat=complete+japan aliases=qwerty ;;
  esac
  rm -rf "$folder"
  cp -rs /usr/share/X11/xkb "$folder"
  rm "$folder/rules/evdev"
  cat >"$folder/rules/evdev" <<RULES
// The $keyboard keyboard of this test session, for any model and layout.
! model = keycodes
  * = evdev+aliases($aliases)
! model = geometry
  * = pc(pc105)
! model layout = symbols
  * * = $symbols
! model layout = compat
  * * = $compat
! model = types
  * = complete
RULES
  xvfb_options+=(-xkbdir "$folder")
}

# The session's settings that live in the prefix's registry, as a .reg file,
# or nothing when it has none: the DPI as the display settings of Windows keep
# it, for the user (which Wine reads when a process starts) and for the
# machine's current hardware profile; and the Wine desktop's size.
prefix_settings() {
  [ -n "$dpi" ] || [ "$screen" != "$usual_screen" ] || return 0
  echo REGEDIT4
  if [ -n "$dpi" ]; then
    local value
    value=$(printf 'dword:%08x' "$dpi")
    printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=%s\n' "$value"
    printf '\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\n"LogPixels"=%s\n' "$value"
  fi
  if [ "$screen" != "$usual_screen" ]; then
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="%s"\n' "$screen"
  fi
}

# Whether the Wine server PID listens on its socket: one of its file
# descriptors is a socket that /proc/net/unix lists as listening (flags
# 00010000). Exits with 2 once the server has ended. A Wine process started
# before it listens would start a server of its own.
wine_server_listens() {
  local fd link
  for fd in "/proc/$1/fd/"*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    [[ "$link" =~ ^socket:\[([0-9]+)\]$ ]] || continue
    awk -v inode="${BASH_REMATCH[1]}" '$4 == "00010000" && $7 == inode { found = 1 } END { exit !found }' \
      /proc/net/unix && return 0
  done
  ! process_ended "$1" || return 2
  return 1
}

# Whether Xvfb (its pid in xvfb.pid) has written the display it listens on;
# exits with 2 once it has ended.
xvfb_listens() {
  [ ! -s "$dir/display.fd" ] || return 0
  ! process_ended "$(cat "$dir/xvfb.pid")" || return 2
  return 1
}

# Starts the session of kind arch with the settings read by settings().
start() {
  mkdir -p "$dir"
  stop
  "$lib/wine_prefix.sh" "$WINEPREFIX" "$arch"
  [ -z "$keyboard" ] || keyboard_descriptions
  echo "$arch" >"$dir/arch"
  export WINEARCH=$arch
  # Xvfb picks a free display itself and writes its number once it listens.
  rm -f "$dir/display.fd"
  setsid Xvfb -displayfd 3 -screen 0 "${screen}x$depth" -nolisten tcp "${xvfb_options[@]}" \
    3>"$dir/display.fd" </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  wait_until 10 xvfb_listens ||
    { echo "test_session.sh: Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
  echo ":$(tr -d '\n' <"$dir/display.fd")" >"$dir/display"
  # A persistent server stays between the session's Wine processes, and Wine's
  # services with it, rather than being started again for each of them. It
  # runs in the foreground of the process started here, rather than in a
  # process that it forks off and that never runs a program of its own:
  # strace 6.1 -f --seccomp-bpf (as tests/ci/windows_presets_test.py watches
  # a run) stops such a process at every system call, and the server makes
  # many.
  setsid wineserver --foreground --persistent </dev/null >"$dir/wineserver.log" 2>&1 &
  wait_until 60 wine_server_listens $! ||
    { echo "test_session.sh: Wine's server did not start in $WINEPREFIX:" >&2; cat "$dir/wineserver.log" >&2; exit 1; }
  # Wine's services start with the session's first process and stay; started
  # here, they hold the session's log rather than the streams of a test's
  # first program, and that program starts as quickly as every later one.
  # With settings of its own, that first process writes them to the registry.
  # Otherwise it is Wine's cmd.exe for 32-bit Windows, which the plain wine
  # loader runs itself when given its file (by a bare name, Wine would first
  # start start.exe to look it up).
  local commands=system32
  [ "$arch" = win32 ] || commands=syswow64
  local first=("$WINEPREFIX/drive_c/windows/$commands/cmd.exe" /c exit)
  prefix_settings >"$dir/settings.reg"
  if [ -s "$dir/settings.reg" ]; then
    first=(regedit /S "$(windows_path "$dir/settings.reg")")
  fi
  DISPLAY=$(cat "$dir/display") wine "${first[@]}" </dev/null >>"$dir/wineserver.log" 2>&1 ||
    { echo "test_session.sh: Wine does not start in $WINEPREFIX:" >&2; cat "$dir/wineserver.log" >&2; exit 1; }
}

# Every argument is checked before anything is started, stopped or removed.
action=${1:-}
case "$action" in start | stop | end | end-shared | run) ;; *) usage ;; esac
shift
shared=false
if [ "$action" = run ] && [ "${1:-}" = --shared ]; then shared=true; shift; fi
dir=${1:-}
[ -n "$dir" ] || refuse "no folder given"
shift
# Wine takes its prefix as an absolute path only, and a session keeps its
# prefix in its folder.
dir=$(realpath -m "$dir")
case "$action" in
  stop | end | end-shared)
    [ $# -eq 0 ] || usage
    [ -d "$dir" ] || refuse "no such folder: $dir"
    ;;
  start | run)
    arch=${1:-}
    case "$arch" in win32 | win64) ;; *) refuse "no such kind: ${arch:-(none)}" ;; esac
    shift
    options=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    if [ "$action" = run ]; then
      [ $# -ge 2 ] || refuse "no command given after --"
      shift
    else
      [ $# -eq 0 ] || usage
    fi
    settings "${options[@]}"
    # A shared session has the usual settings, and GLX.
    ! $shared || [ ${#options[@]} -eq 0 ] || refuse "a shared session takes no settings: ${options[*]}"
    ;;
esac

export WINEDEBUG=-all
enter "$dir"

case "$action" in
  start)
    start
    echo "test_session.sh: X server $(cat "$dir/display"), prefix $WINEPREFIX"
    ;;
  stop)
    stop
    ;;
  end)
    end
    ;;
  end-shared)
    # All at once: each waits for its Wine server and X server to go.
    ending=()
    for folder in "$dir"/shared-*/; do
      [ -d "$folder" ] || continue
      folder=${folder%/}
      (
        exec 9>"$folder.lock"
        flock -w 60 9 || { echo "test_session.sh: $folder is in use" >&2; exit 1; }
        enter "$folder"
        end
        rm -rf "$folder" "$folder.lock"
      ) &
      ending+=($!)
    done
    for pid in "${ending[@]}"; do wait "$pid"; done
    ;;
  run)
    logs=$dir
    declare -A logged
    slot=$(test_slot)
    trap 'exit 143' TERM
    trap 'exit 130' INT
    trap finish EXIT
    mkdir -p "$logs"
    if $shared && [ -n "$slot" ] &&
      take_shared "${TRIVOLAN_SHARED_SESSIONS:-$(dirname "$logs")}/shared-$slot-$arch"; then
      :
    else
      shared=false
      start
    fi
    TRIVOLAN_SESSION=$dir TRIVOLAN_TEST_LOGS=$logs "$@" 9>&- &
    command=$!
    # A caller that goes without ending the run (CTest ended by a signal
    # leaves its tests running) ends it too.
    if [ "$PPID" -gt 1 ]; then
      env -u WINEPREFIX tail --pid="$PPID" -s 0.5 -f /dev/null 9>&- &
      watcher=$!
      status=0
      wait -n -p ended "$command" "$watcher" || status=$?
      if [ "$ended" = "$command" ]; then unset command; else status=143; fi
    else
      status=0
      wait "$command" || status=$?
      unset command
    fi
    exit "$status"
    ;;
esac
