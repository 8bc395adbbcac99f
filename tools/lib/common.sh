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

# The caches of the Wine processes of the prefix WINEPREFIX, Mesa's shader
# cache among them, are the prefix's own: they go with it, and what a run
# measures starts from none. So is their temporary folder, where Debian's
# wineserver makes its own (wine-XXXXXX, named in the prefix's wineserver
# file) rather than in the system's, which would keep it after the prefix has
# gone; wine_prefix.sh makes it with the prefix.
use_prefix_caches() {
  export XDG_CACHE_HOME=$WINEPREFIX/cache MESA_SHADER_CACHE_DIR=$WINEPREFIX/cache TMPDIR=$WINEPREFIX/tmp
}

# Ends the Wine processes of the prefix WINEPREFIX and its server; returns
# once the server has gone.
stop_wine_server() {
  [ -d "$WINEPREFIX" ] || return 0
  # Debian's wineserver makes its folder under TMPDIR even when it finds no
  # server to stop: the prefix's own, which goes with the prefix.
  mkdir -p "$WINEPREFIX/tmp"
  TMPDIR=$WINEPREFIX/tmp WINEDEBUG=-all wineserver -k >/dev/null 2>&1 || true
  TMPDIR=$WINEPREFIX/tmp WINEDEBUG=-all wineserver -w >/dev/null 2>&1 || true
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

# The state (R, S, Z, ...) of process PID, or nothing once it has gone.
process_state() {
  process_stat_field "$1" 3
}
