#!/usr/bin/env bash
# Makes the Wine prefix PREFIX ready for trivolan, once; concurrent callers
# wait for the first one under a lock.
#
#   wine_prefix.sh PREFIX [win32|win64] [--no-desktop]
#
# A prefix of the given kind (32-bit by default) with a virtual desktop of
# the size common.sh gives (so windows get captions, borders and menus
# without a window manager, and hiding a window does not stall) or, with
# --no-desktop, without one: there each window of a program is a top-level
# window of the X server's, which the user's window manager frames, moves and
# closes. A prefix keeps the way it was made; a later call without
# --no-desktop takes it as it is. No crash dialog (a crashing program fails
# instead of hanging), none of the DLLs that common.sh keeps from loading, the
# Marlett font for the caption buttons and a proportional Japanese face for
# the user interface.
# Wine's event log, network and plug and play services, which nothing here
# uses, do not start with the prefix: each test session would otherwise
# spend processor time starting them. Nor does Wine open an X input method,
# whose compose table every Wine process with a window would read (nothing
# here types text, and keys reach Wine through the X server's keymap all the
# same). Nor does it load its input-bus and USB drivers, a device service of
# their own in each session: the prefix lists none of the devices they serve,
# game controllers and USB devices that a session does not have (keyboard and
# mouse come through the X server).
#
# Wine fills a new prefix with copies of its own DLLs and programs, most of
# a prefix's size and of the time it takes to make. That is done once for
# each kind, into a template (build/wine-template/KIND), whose copies of
# Wine's files then become links to the installed files.
# Every prefix is a copy of the template whose files are hard links to the
# template's, all but the registry, which is the prefix's own. Each prefix
# still has a wineserver of its own: Wine keys the server on the prefix's
# folder. Wine's own updates of a prefix are turned off, so that nothing writes
# through those links; a newly installed Wine, or a change to this script or
# to common.sh, instead makes the template and every prefix anew.
set -euo pipefail

lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$lib/../.." && pwd)
# shellcheck source=tools/lib/common.sh
source "$lib/common.sh"
usage() {
  [ -z "${1:-}" ] || echo "wine_prefix.sh: $1" >&2
  echo "usage: wine_prefix.sh PREFIX [win32|win64] [--no-desktop]" >&2
  exit 2
}
desktop=true
if [ $# -ge 1 ] && [ "${!#}" = --no-desktop ]; then desktop=false; set -- "${@:1:$#-1}"; fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
[ -n "$1" ] || usage "no prefix given"
prefix=$(realpath -m "$1") arch=win32
[ $# -lt 2 ] || arch=$2
case "$arch" in win32 | win64) ;; *) usage "no such kind: ${arch:-(none)}" ;; esac
# The installed Wine that a prefix was made for, by its setup file's time,
# and the recipe it was made by, this script and the settings of common.sh;
# a prefix without the desktop says so after them.
stamp="$arch $(stat -c %Y /usr/share/wine/wine.inf) $(cat "${BASH_SOURCE[0]}" "$lib/common.sh" | cksum | cut -d' ' -f1)"
made() { cat "$1/.trivolan-ready" 2>/dev/null || true; }
# Ready as asked: a prefix without the desktop serves either call.
ready() {
  case "$(made "$1")" in
    "$stamp no-desktop") return 0 ;;
    "$stamp") $desktop ;;
    *) return 1 ;;
  esac
}
ready "$prefix" && exit 0
template=${TRIVOLAN_WINE_TEMPLATES:-$repo/build/wine-template}/$arch

WINEDLLOVERRIDES=$(wine_dll_overrides)
export WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES
unset DISPLAY

make_template() {
  echo "wine_prefix.sh: creating the $arch template $template (once for each kind of prefix)" >&2
  rm -rf "$template"
  local log="$template.log"
  export WINEPREFIX="$template"
  use_prefix_caches
  mkdir -p "$template/tmp"
  {
    wineboot --init
    wineserver --wait
  } >"$log" 2>&1 </dev/null
  remove_server_folder

  cat >"$template/trivolan.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

$(wine_dll_overrides_reg)

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="$(wine_desktop_size)"

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Eventlog]
"Start"=dword:00000004

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\NDIS]
"Start"=dword:00000004

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\nsiproxy]
"Start"=dword:00000004

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\PlugPlay]
"Start"=dword:00000004

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"UseXIM"="N"

[-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\WINE\WINEBUS]

[-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\ROOT\WINE\WINEUSB]

[-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\WINEBUS]

[-HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\HID]

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAPGothic"
"MS Shell Dlg"="IPAPGothic"
"MS Shell Dlg 2"="IPAPGothic"
"Tahoma"="IPAPGothic"
REG
  {
    wine regedit /S "$(windows_path "$template/trivolan.reg")"
    wineserver --wait
  } >>"$log" 2>&1 </dev/null
  remove_server_folder

  local fonts="$template/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  local marlett=/usr/share/wine/fonts/marlett.ttf
  if [ -f "$marlett" ]; then cp "$marlett" "$fonts/"; fi

  echo disable >"$template/.update-timestamp"
  local windows="$template/drive_c/windows"
  if [ "$arch" = win64 ]; then
    link_installed "$windows/system32" /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
    link_installed "$windows/syswow64" /usr/lib/i386-linux-gnu/wine/i386-windows
  else
    link_installed "$windows/system32" /usr/lib/i386-linux-gnu/wine/i386-windows
  fi
  # The server's folder and the caches of its run go: each prefix makes its own.
  rm -rf "$template/tmp" "$template/cache"
  echo "$stamp" >"$template/.trivolan-ready"
}

# Files of FOLDER that are byte for byte the installed ones of INSTALLED
# become links to those; in one process, as a folder holds hundreds of files.
link_installed() {
  [ -d "$2" ] || return 0
  "$(host_python)" - "$1" "$2" <<'PYTHON'
import filecmp
import os
import sys

folder, installed = sys.argv[1:]
for name in sorted(os.listdir(folder)):
    file, original = os.path.join(folder, name), os.path.join(installed, name)
    if (os.path.isfile(file) and not os.path.islink(file) and os.path.isfile(original)
            and filecmp.cmp(file, original, shallow=False)):
        os.remove(file)
        os.symlink(original, file)
PYTHON
}

mkdir -p "$(dirname "$template")"
exec 8>"$template.lock"
flock 8
# The template always has the desktop.
[ "$(made "$template")" = "$stamp" ] || make_template
[ "$prefix" = "$template" ] && exit 0

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
ready "$prefix" && exit 0
rm -rf "$prefix" "$prefix.new"
cp -al "$template" "$prefix.new"
mkdir "$prefix.new/tmp"
# Wine rewrites the registry; each prefix gets copies of its own.
for hive in "$prefix.new"/*.reg; do
  cp --remove-destination "$template/$(basename "$hive")" "$hive"
done
if ! $desktop; then
  # The user's registry, as Wine keeps it while no Wine process runs in the
  # prefix, less the value that turns the virtual desktop on.
  awk '/^\[/ { explorer = index($0, "[Software\\\\Wine\\\\Explorer] ") == 1 }
       !(explorer && /^"Desktop"=/)' "$prefix.new/user.reg" >"$prefix.new/user.reg.new"
  mv "$prefix.new/user.reg.new" "$prefix.new/user.reg"
  # A new file, not the link to the template's.
  rm "$prefix.new/.trivolan-ready"
  echo "$stamp no-desktop" >"$prefix.new/.trivolan-ready"
fi
mv "$prefix.new" "$prefix"
