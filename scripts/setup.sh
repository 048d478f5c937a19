#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need,
# when any of them is missing. Sourced by run.sh and test.sh.
set -euo pipefail

QB_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev liblcms2-dev libjpeg62-turbo-dev libtiff-dev libxxhash-dev nettle-dev
  libddcutil-dev libpugixml-dev libcups2-dev libxcb1-dev libxcb-randr0-dev libdbus-1-dev
  libgtest-dev libgmock-dev
  fonts-noto-cjk fonts-dejavu-core locales poppler-utils qt6-translations-l10n
  desktop-file-utils shared-mime-info qt6-wayland
)

# Only the tests need these: independent readers of what we write (iccdump
# for our ICC profiles, dcraw for our DNG files, xmllint for the MIME type
# file, GLib's gio to open a list file as a file manager does), an X
# server of their own for the display's profile on X11, and a message bus
# of their own for a stand-in of the desktop's colour manager, and a print
# server of their own (cupsd) whose queues answer as real printers do, and
# the ddcutil tool, which checks the emulated I2C bus the DDC/CI tests run
# libddcutil on, and a Wayland compositor of their own (weston, headless)
# that a window is shown on as a Wayland client; and the file systems the
# saves are tried on (FAT, exFAT and NTFS card images through FUSE, made with
# mkfs.fat, mkfs.exfat and mkntfs, and folders through sshfs and bindfs;
# a full ext4 image made with mkfs.ext4, and the kernel's vfat loaded with
# modprobe, which a minimal Debian 13 lacks).
QB_TEST_PACKAGES=(argyll dcraw libxml2-utils libglib2.0-bin xvfb dbus-daemon cups-daemon cups-client colord
                  ddcutil weston fuse3 fusefat bindfs dosfstools
                  exfat-fuse exfatprogs ntfs-3g sshfs openssh-sftp-server e2fsprogs kmod)

# What a Debian release needs besides the lists above, by its code name
# (VERSION_CODENAME in /etc/os-release: bookworm is Debian 12, trixie
# Debian 13): QB_PACKAGES_<name> for the build and the programs,
# QB_TEST_PACKAGES_<name> for the tests only.
# - Debian 12: Plasma 5.27's compositor (KWin 5.27, run headless), which
#   makes colord's display devices itself; Debian 13's KWin 6 has no colord.
# - Debian 13: its desktops manage colour themselves (KWin 6, mutter 48): the
#   Wayland protocols' descriptions (wp_color_manager_v1 in wayland-protocols
#   1.41+, KWin's kde_output_device_v2 in plasma-wayland-protocols) and
#   wayland-scanner build the program's client of them; the tests run KWin 6
#   itself, headless. Debian 12 has neither protocol.
QB_PACKAGES_bookworm=()
QB_TEST_PACKAGES_bookworm=(kwin-wayland)
QB_PACKAGES_trixie=(libwayland-dev wayland-protocols plasma-wayland-protocols)
QB_TEST_PACKAGES_trixie=(kwin-wayland xwayland wayland-utils)

QB_DEBIAN_RELEASE=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if declare -p "QB_PACKAGES_$QB_DEBIAN_RELEASE" >/dev/null 2>&1; then
  declare -n qb_release_packages="QB_PACKAGES_$QB_DEBIAN_RELEASE"
  declare -n qb_release_test_packages="QB_TEST_PACKAGES_$QB_DEBIAN_RELEASE"
  QB_PACKAGES+=("${qb_release_packages[@]}")
  QB_TEST_PACKAGES+=("${qb_release_test_packages[@]}")
  unset -n qb_release_packages qb_release_test_packages
fi

qb_missing_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

qb_install_packages() {
  local missing
  missing=$(qb_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing Debian packages: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

# A decimal-comma locale for the tests that check numbers in files stay in
# the C locale whatever the user's locale is.
qb_ensure_test_locale() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    return 0
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ -f /etc/locale.gen ]; then
    $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen de_DE.UTF-8 >/dev/null || $sudo locale-gen
}

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QB_JOBS=$(nproc)
