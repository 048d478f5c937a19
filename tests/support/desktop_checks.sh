# shellcheck shell=bash
# Sourced by the shell checks of the desktop integration
# (resources/check_desktop_files.sh, scripts/check_zeph_autostart.sh).

failures=0
# Counts a failure and names it.
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The value of a key of the [Desktop Entry] group.
key() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# A private home in a work folder that goes at the script's end ($work,
# named after $1): HOME with the XDG config and data folders inside it, the
# system's data folders only, GIO on local files; and $bin, a program folder
# whose name holds blanks, quotes, '$' and a backslash.
qb_private_home() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
  export XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local
  mkdir -p "$HOME"
  bin="$work/My Programs/\$HOME \"q\" back\\slash"
  mkdir -p "$bin"
}
