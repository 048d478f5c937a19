#!/usr/bin/env bash
# ZEPH's autostart entry as scripts/run.sh installs it: one file in the
# user's autostart folder that passes desktop-file-validate, is switched on
# for GNOME, and whose Exec starts the program it names (through GLib, as
# a session does), even when the program's folder holds blanks, quotes, '$'
# and a backslash. Installed again it stays one file with the new program,
# and an entry the user switched off stays off.
#
#   check_zeph_autostart.sh <source root>
# Exit 0 when all holds, 1 naming each failure, 77 when a tool is missing.
set -u
root=${1:?source root}

for tool in desktop-file-validate gio; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

# shellcheck source=../support/desktop_checks.sh
source "$root/tests/support/desktop_checks.sh"

qb_private_home zeph-autostart
mkfifo "$work/started"
# The stand-in program says through the FIFO that it ran, with its arguments.
cat > "$bin/zeph" <<PROGRAM
#!/bin/sh
printf 'started%s\n' "\$*" > "$work/started"
PROGRAM
chmod +x "$bin/zeph"

# shellcheck source=../../scripts/desktop.sh
source "$root/scripts/desktop.sh"
folder="$XDG_CONFIG_HOME/autostart"
entry="$folder/zeph.desktop"

qb_install_autostart "$bin/zeph" || fail "installation failed"
[ -f "$entry" ] || fail "no $entry"
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] ||
  fail "the entry does not validate: $out"
[ "$(key "$entry" Type)" = Application ] || fail "Type is '$(key "$entry" Type)'"
[ "$(key "$entry" X-GNOME-Autostart-enabled)" = true ] || fail "not switched on for GNOME"
[ -z "$(key "$entry" Hidden)" ] || fail "hidden from the start"
[ "$(key "$entry" TryExec)" = "${bin//\\/\\\\}/zeph" ] || fail "TryExec is '$(key "$entry" TryExec)'"

gio launch "$entry" || fail "gio launch failed"
got=$(timeout 30 cat "$work/started") || fail "the program was not started"
[ "$got" = started ] || fail "the program was started as '$got'"

# Again, for another build: one entry, naming the new program.
mkdir -p "$work/other"
cp "$bin/zeph" "$work/other/zeph"
qb_install_autostart "$work/other/zeph" || fail "second installation failed"
files=$(find "$folder" -mindepth 1 | wc -l)
[ "$files" -eq 1 ] || fail "$files files in the autostart folder: $(ls -A "$folder")"
[ "$(key "$entry" Exec)" = "\"$work/other/zeph\"" ] || fail "Exec is '$(key "$entry" Exec)'"

# The user's switches survive a new installation.
for off in 'Hidden=true' 'X-GNOME-Autostart-enabled=false'; do
  qb_install_autostart "$bin/zeph" || fail "installation failed"
  if [ "$off" = Hidden=true ]; then
    printf 'Hidden=true\n' >> "$entry"
  else
    sed -i 's/^X-GNOME-Autostart-enabled=.*/X-GNOME-Autostart-enabled=false/' "$entry"
  fi
  qb_install_autostart "$work/other/zeph" || fail "installation over '$off' failed"
  grep -qx "$off" "$entry" || fail "'$off' was lost"
  [ "$(grep -c '^Hidden=' "$entry")" -le 1 ] || fail "Hidden given twice"
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] ||
    fail "the entry switched off by '$off' does not validate: $out"
  rm -f "$entry"
done

# A relative XDG_CONFIG_HOME is ignored, as the desktop ignores it.
(cd "$work" && XDG_CONFIG_HOME=relative qb_install_autostart "$bin/zeph") || fail "installation failed"
[ -f "$HOME/.config/autostart/zeph.desktop" ] || fail "not in ~/.config with a relative XDG_CONFIG_HOME"
[ ! -e "$work/relative" ] || fail "written under the relative XDG_CONFIG_HOME"

[ "$failures" -eq 0 ] || exit 1
echo "ZEPH's autostart entry: all checks passed"
