#!/usr/bin/env bash
# Registers CHROMIVEL with the user's desktop: its menu entry (a freedesktop
# .desktop file) and the type of its list files ("*.cvl", a shared-mime-info
# package), so that a file manager opens a list file with CHROMIVEL; and
# ZEPH with the desktop session (an entry in the freedesktop autostart
# folder), so that it starts at every login.
# Sourced by run.sh; the tests call the functions the same way.

# qb_require_display [run.sh arguments...]
# Both programs open windows, and without a display Qt would only stop with
# an error of its own. Succeeds when DISPLAY or WAYLAND_DISPLAY names a
# display or QT_QPA_PLATFORM chooses a platform; otherwise says how to run
# offscreen instead (with the same arguments) and fails.
qb_require_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
    return 0
  fi
  {
    echo "There is no display to show the program on: neither DISPLAY nor WAYLAND_DISPLAY is set."
    echo "Start it from a desktop session, or run it without a screen (offscreen) like this:"
    printf '    QT_QPA_PLATFORM=offscreen bash scripts/run.sh'
    [ $# -gt 0 ] && printf ' %q' "$@"
    printf '\n'
  } >&2
  return 1
}

# The desktop file's Exec value for a program path: the path quoted, with
# the characters that stay special inside quotes (" ` $ \) escaped, a
# literal % doubled, and then every backslash doubled once more, as the
# value is itself a string of the desktop file, whose own escapes are read
# first.
qb_desktop_exec_path() {
  local q=$1
  q=${q//\\/\\\\}
  q=${q//\"/\\\"}
  q=${q//\`/\\\`}
  q=${q//\$/\\\$}
  q=${q//%/%%}
  q=${q//\\/\\\\}
  printf '"%s"' "$q"
}

# qb_xdg_folder <value of an XDG base-directory variable> <default>
# The folder the variable names: its value when that is an absolute path,
# else the default (a relative value is to be ignored, as every reader
# does).
qb_xdg_folder() {
  if [[ $1 == /* ]]; then
    printf '%s\n' "$1"
  else
    printf '%s\n' "$2"
  fi
}

# qb_write_desktop_entry <template> <target> <program> [exec suffix] [keep]
# Writes the template with its TryExec naming <program> and its Exec naming
# it followed by the suffix (" %F"), by a temporary file renamed over
# <target>: one entry however often it is written. With "keep", the user's
# switches of an entry already at <target> stay as they were: Hidden=true
# and X-GNOME-Autostart-enabled=false. Returns non-zero when the file
# cannot be written.
qb_write_desktop_entry() {
  local template=$1 target=$2 program=$3 suffix=${4:-} keep=${5:-}
  local tryexec=${program//\\/\\\\}
  local exec
  exec="$(qb_desktop_exec_path "$program")$suffix"
  local hidden="" enabled=""
  if [ "$keep" = keep ] && [ -f "$target" ]; then
    grep -qx 'Hidden=true' "$target" && hidden=true
    grep -qx 'X-GNOME-Autostart-enabled=false' "$target" && enabled=false
  fi
  local line entry
  entry="$(dirname "$target")/.$(basename "$target").new"
  {
    while IFS= read -r line || [ -n "$line" ]; do
      case $line in
        TryExec=*) printf 'TryExec=%s\n' "$tryexec" ;;
        Exec=*) printf 'Exec=%s\n' "$exec" ;;
        X-GNOME-Autostart-enabled=*) printf 'X-GNOME-Autostart-enabled=%s\n' "${enabled:-${line#*=}}" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done < "$template"
    [ -z "$hidden" ] || printf 'Hidden=true\n'
  } > "$entry" && chmod 0644 "$entry" && mv -f "$entry" "$target" || {
    rm -f "$entry"
    return 1
  }
}

# qb_install_desktop_integration <program>
# Installs into $XDG_DATA_HOME (default ~/.local/share): applications/
# chromivel.desktop with Exec and TryExec naming <program>,
# mime/packages/chromivel.xml, and the program's icon (Icon=chromivel)
# from the build's share/icons/hicolor/ beside the program's folder into
# icons/hicolor/; then rebuilds the user's MIME and desktop databases with
# update-mime-database and update-desktop-database where they are
# installed. Returns non-zero when a file cannot be written; a build
# without the icon and the databases are a convenience and only warned
# about.
qb_install_desktop_integration() {
  local program=$1
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local data
  data=$(qb_xdg_folder "${XDG_DATA_HOME:-}" "$HOME/.local/share")
  local apps="$data/applications" mime="$data/mime"
  mkdir -p "$apps" "$mime/packages" || return 1

  qb_write_desktop_entry "$root/resources/chromivel.desktop" "$apps/chromivel.desktop" \
    "$program" " %F" || return 1
  local types="$mime/packages/.chromivel.xml.new"
  cp "$root/resources/chromivel-mime.xml" "$types" && chmod 0644 "$types" &&
    mv -f "$types" "$mime/packages/chromivel.xml" || {
    rm -f "$types"
    return 1
  }

  local icons
  icons="$(dirname "$program")/../share/icons/hicolor"
  if [ -d "$icons" ]; then
    local png size target
    for png in "$icons"/*/apps/chromivel.png; do
      [ -f "$png" ] || continue
      size=$(basename "$(dirname "$(dirname "$png")")")
      target="$data/icons/hicolor/$size/apps"
      mkdir -p "$target" && cp "$png" "$target/.chromivel.png.new" &&
        chmod 0644 "$target/.chromivel.png.new" &&
        mv -f "$target/.chromivel.png.new" "$target/chromivel.png" || {
        rm -f "$target/.chromivel.png.new"
        return 1
      }
    done
    # The theme's own index is the system's; a cache only where one is kept.
    if [ -f "$data/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
      gtk-update-icon-cache -q -t "$data/icons/hicolor" >/dev/null 2>&1 || true
    fi
  else
    echo "warning: no icon beside the program ($icons); the menu entry shows none" >&2
  fi

  if command -v update-mime-database >/dev/null 2>&1; then
    update-mime-database "$mime" >/dev/null 2>&1 ||
      echo "warning: update-mime-database failed; list files may not open with CHROMIVEL yet" >&2
  fi
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 ||
      echo "warning: update-desktop-database failed" >&2
  fi
  return 0
}

# qb_install_autostart <program>
# Installs $XDG_CONFIG_HOME/autostart/zeph.desktop (default ~/.config) with
# Exec and TryExec naming <program>, so that the desktop session starts
# ZEPH at every login. Written again on every call, replacing the entry
# there; an entry the user switched off (Hidden=true, or
# X-GNOME-Autostart-enabled=false) stays off. Returns non-zero when the
# file cannot be written.
qb_install_autostart() {
  local program=$1
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local config
  config=$(qb_xdg_folder "${XDG_CONFIG_HOME:-}" "$HOME/.config")
  mkdir -p "$config/autostart" || return 1
  qb_write_desktop_entry "$root/resources/zeph-autostart.desktop" \
    "$config/autostart/zeph.desktop" "$program" "" keep
}
