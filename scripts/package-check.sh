#!/usr/bin/env bash
# Checks the Debian package as a user of Debian 12 meets it: lintian finds no error in it, and in a
# clean Debian 12 root made here (mmdebstrap, in a temporary folder) apt installs it with what it
# needs, and the installed programs run: quillon-cli --version, a melody rendered to a WAV, and the
# window's screenshot offscreen. Needs root (or sudo) and the network to the Debian mirror.
# Usage: package-check.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
fail() { echo "package-check: $*" >&2; exit 1; }

missing=()
for tool in lintian mmdebstrap; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

start=$SECONDS
echo "package-check: lintian $(basename "$deb")"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

scratch=$(mktemp -d)
trap '$SUDO rm -rf "$scratch"' EXIT
mirror=http://deb.debian.org/debian
echo "package-check: a clean Debian 12 root in $scratch/root"
# The shell steps run inside the new root, with /proc and /dev mounted by mmdebstrap.
$SUDO mmdebstrap --variant=apt --quiet \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/'"$(basename "$deb")" \
  --customize-hook='chroot "$1" sh -euxc "
      cd /tmp
      quillon-cli --version
      quillon-cli make-demo demo.bin
      quillon-cli export-sounds demo.bin --scan --out tune.mmf
      quillon-cli play tune1.mmf --wav tune.wav
      test -s tune.wav
      QT_QPA_PLATFORM=offscreen quillon --screenshot shot.png demo.bin
      test -s shot.png
      test -f /usr/share/man/man1/quillon-cli.1.gz
      test -f /usr/share/bash-completion/completions/quillon-cli
  "' \
  bookworm "$scratch/root" \
  "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main" ||
  fail "the package did not install or run in a clean Debian 12"
echo "package-check: the package installs and runs in a clean Debian 12 ($((SECONDS - start)) s)"
