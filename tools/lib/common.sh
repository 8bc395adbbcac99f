# shellcheck shell=bash
# What the tools share about Wine, its prefixes and the processes they start,
# each written here once. Sourced, never run: it defines functions and does
# nothing else.
#
#   source "$repo/tools/lib/common.sh"

# The DLLs and programs that Wine loads in none of the project's prefixes:
# the .NET and HTML engines (whose installers would ask to download them)
# and the menu builder (which would add the programs to the host's desktop
# menus).
wine_disabled_dlls() { echo mscoree mshtml winemenubuilder.exe; }

# Those, as WINEDLLOVERRIDES takes them ("d": disabled).
wine_dll_overrides() {
  local names
  names=$(wine_disabled_dlls)
  echo "${names// /,}=d"
}

# Those, as a registry file's section of the prefix's own overrides (an empty
# value: disabled).
wine_dll_overrides_reg() {
  local name
  echo '[HKEY_CURRENT_USER\Software\Wine\DllOverrides]'
  for name in $(wine_disabled_dlls); do echo "\"$name\"=\"\""; done
}

# The python3 that setup installs, for the tools' own Python helpers, rather
# than one that PATH finds first through a version manager's shim, which
# adds a start of its own (tens of milliseconds) to every run of one.
host_python() {
  if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else echo python3; fi
}

# The size of the virtual desktop that every prefix gets, and of a test
# session's screen unless it asks for another.
wine_desktop_size() { echo 1024x768; }

# Whether Wine may be given a TMPDIR: Debian's Wine 10 (Debian 13) aborts
# at its start whenever TMPDIR is set ("free(): invalid pointer", wineboot
# and wineserver alike), where Debian's Wine 8 puts its server's folder there.
# Wine is asked once, and the answer kept in TRIVOLAN_WINE_TAKES_TMPDIR for
# the processes started after it (a session's tests start hundreds).
wine_takes_tmpdir() {
  if [ -z "${TRIVOLAN_WINE_TAKES_TMPDIR:-}" ]; then
    local version answer=no
    if version=$(wine --version 2>/dev/null); then
      version=${version#wine-}
      if [[ "${version%%.*}" =~ ^[0-9]+$ ]] && [ "${version%%.*}" -lt 10 ]; then answer=yes; fi
    fi
    export TRIVOLAN_WINE_TAKES_TMPDIR=$answer
  fi
  [ "$TRIVOLAN_WINE_TAKES_TMPDIR" = yes ]
}

# The caches of the Wine processes of the prefix WINEPREFIX, Mesa's shader
# cache among them, are the prefix's own: they go with it, and what a run
# measures starts from none. So is their temporary folder where Wine takes
# one, where Debian's wineserver makes its own (wine-XXXXXX, named in the
# prefix's wineserver file) rather than in the system's; where Wine takes
# none, its server's folder there is removed when the server is stopped
# (stop_wine_server). wine_prefix.sh makes the folder with the prefix.
use_prefix_caches() {
  export XDG_CACHE_HOME=$WINEPREFIX/cache MESA_SHADER_CACHE_DIR=$WINEPREFIX/cache
  if wine_takes_tmpdir; then
    export TMPDIR=$WINEPREFIX/tmp
  else
    unset TMPDIR
  fi
}

# The folder Debian's wineserver made for the prefix WINEPREFIX in the
# system's temporary folder (server-DEVICE-INODE of the prefix, within the
# wine-XXXXXX that the prefix's wineserver file names, which copies of one
# template share), removed once its server has gone; the wine-XXXXXX too
# once no other prefix's is in it. The file names it within the temporary
# folder of Wine's processes (wine-XXXXXX alone).
remove_server_folder() {
  local named device inode
  named=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  [[ "$named" == /* ]] || named=${TMPDIR:-/tmp}/$named
  [[ "$named" =~ /wine-[A-Za-z0-9]{6}$ ]] && [ -d "$named" ] && [ -O "$named" ] || return 0
  read -r device inode < <(stat -c '%D %i' "$WINEPREFIX") || return 0
  rm -rf "$named/server-$device-$(printf '%x' "$inode")"
  rmdir "$named" 2>/dev/null || true
}

# Ends the Wine processes of the prefix WINEPREFIX and its server; returns
# once the server has gone. A server or Windows program of the prefix that
# is still there 30 s after the server was asked to end (a server spinning
# in its own code, under Wine 10, answered no signal but SIGKILL) is killed.
stop_wine_server() {
  [ -d "$WINEPREFIX" ] || return 0
  (
    use_prefix_caches
    WINEDEBUG=-all wineserver -k >/dev/null 2>&1 || true
    WINEDEBUG=-all timeout 30 wineserver -w >/dev/null 2>&1 || true
    local pid word
    prefix_commands "$WINEPREFIX" | while read -r pid word; do
      case "${word,,}" in */wineserver* | *.exe) kill -9 "$pid" 2>/dev/null || true ;; esac
    done
    remove_server_folder
  )
}

# Whether the machine has the Japanese locale in which the program's texts
# show (setup generates it). grep reads all of the list, so that locale never
# writes into a closed pipe.
has_japanese_locale() {
  locale -a 2>/dev/null | grep -i '^ja_JP\.utf-\?8$' >/dev/null
}

# The absolute PATH as Wine's programs name it: on drive Z:, the host's root.
windows_path() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# Field N of /proc/PID/stat (3 the state: R, S, Z, ...; 22 the start time),
# or nothing once the process has gone. The command's name, field 2, in
# parentheses, may hold spaces and parentheses itself: the fields after it
# start after the last ')'.
process_stat_field() {
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[$(($2 - 3))]}"
}

# The processes whose WINEPREFIX is PREFIX, a process id a line. grep fails
# on a process that goes while it reads: that one has gone. Only this root's,
# as tests/harness/processes.py finds them: another chroot on the machine may
# run a clone at the same paths, and its processes are not ours to end.
prefix_processes() {
  local pid
  { grep -lsxzF "WINEPREFIX=$1" /proc/[0-9]*/environ || true; } | cut -d/ -f3 |
    while read -r pid; do
      if [ "/proc/$pid/root" -ef / ]; then echo "$pid"; fi
    done
}

# The processes whose WINEPREFIX is PREFIX, by their command lines' first
# word, a line each: "PID WORD" (the word empty for one that went meanwhile,
# such as the grep of prefix_processes).
prefix_commands() {
  local pid
  prefix_processes "$1" | while read -r pid; do
    echo "$pid $({ tr '\0' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | head -n 1)"
  done
}

# The state (R, S, Z, ...) of process PID, or nothing once it has gone.
process_state() {
  process_stat_field "$1" 3
}

# Whether process PID has ended: gone, or a zombie that its parent has yet
# to reap.
process_ended() {
  case "$(process_state "$1")" in '' | Z) return 0 ;; esac
  return 1
}

# Tries COMMAND... every twentieth of a second until it succeeds, for up to
# LIMIT whole seconds by the clock, however long each try takes on a busy
# machine. Fails once the time is up, or at once when COMMAND exits with 2:
# what it waits for can no longer come.
wait_until() {
  local limit=$1 status end
  shift
  end=$((${EPOCHREALTIME/[.,]/} + limit * 1000000))
  while :; do
    status=0
    "$@" || status=$?
    case $status in 0) return 0 ;; 2) return 1 ;; esac
    [ "${EPOCHREALTIME/[.,]/}" -lt "$end" ] || return 1
    sleep 0.05
  done
}
