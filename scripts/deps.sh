#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Millrune need.
# Only what is missing is installed; run as root or with sudo at hand.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
  libhidapi-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib qemu-user
  clang libclang-rt-14-dev clang-format
  xvfb xauth fonts-dejavu-core
  jwm x11-utils
  libgl1-mesa-dri libglx-mesa0 qt6-qpa-plugins
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The udev rule that lets the operator's account open the boards' hidraw nodes.
install_udev_rule() {
  local rule=packaging/udev/60-millrune.rules
  local target=/etc/udev/rules.d/60-millrune.rules
  [ -f "$rule" ] || return 0
  if [ ! -f "$target" ] || ! cmp -s "$rule" "$target"; then
    $SUDO mkdir -p /etc/udev/rules.d
    $SUDO install -m 0644 "$rule" "$target"
    if command -v udevadm >/dev/null 2>&1; then
      $SUDO udevadm control --reload >/dev/null 2>&1 || true
      $SUDO udevadm trigger --subsystem-match=hidraw >/dev/null 2>&1 || true
    fi
  fi
}

cd "$(dirname "$0")/.."
install_udev_rule

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
