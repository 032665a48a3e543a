#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks it as a Linux desktop program: the
# modules in lib/quillon where the programs find them, the shipped files, a valid desktop file,
# MIME type, icon and AppStream metainfo. Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/quillon bin/quillon-cli \
         lib/quillon/ma3smwemu_gsm.so lib/quillon/M5_EmuSmw5.so lib/quillon/quillon-pictures.so \
         share/quillon/Quillon.ini share/quillon/WhatsNew.txt \
         share/applications/org.quillon.Quillon.desktop share/mime/packages/org.quillon.Quillon.xml \
         share/icons/hicolor/scalable/apps/org.quillon.Quillon.svg share/metainfo/org.quillon.Quillon.metainfo.xml \
         share/man/man1/quillon.1.gz share/man/man1/quillon-cli.1.gz share/bash-completion/completions/quillon-cli \
         share/doc/quillon/copyright share/doc/quillon/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
stray=$(find "$prefix/bin" -name '*.so')
[ -z "$stray" ] || fail "modules in bin: $stray"

desktop-file-validate "$prefix/share/applications/org.quillon.Quillon.desktop"
grep -qx 'MimeType=application/x-quillon-patch;' "$prefix/share/applications/org.quillon.Quillon.desktop" ||
  fail "the desktop file declares no patch file type"
metainfo=$prefix/share/metainfo/org.quillon.Quillon.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo"; fail "bad metainfo"; }
update-mime-database "$prefix/share/mime" 2>/dev/null  # it warns that the scratch prefix is not searched
grep -q 'glob pattern="\*.spf"' "$prefix/share/mime/application/x-quillon-patch.xml" 2>/dev/null ||
  grep -q '\*.spf' "$prefix/share/mime/globs2" || fail "the MIME database does not know *.spf"

# The installed programs, away from the build and source trees, find their modules and data.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cd "$scratch"
"$prefix/bin/quillon-cli" make-demo demo.bin >/dev/null
"$prefix/bin/quillon-cli" export-images demo.bin --find --model E720 --out pic.bmp >/dev/null
ls pic*.bmp >/dev/null 2>&1 || fail "the installed quillon-cli wrote no picture"
# The window loads the chosen emulator from lib/quillon (the loader names every file it opens).
LD_DEBUG=files "$prefix/bin/quillon" --screenshot shot.png demo.bin >window.log 2>&1 ||
  { cat window.log >&2; fail "the installed window did not start"; }
grep -q "file=$prefix/lib/quillon/ma3smwemu_gsm.so" window.log ||
  fail "the installed window did not load its emulator library from lib/quillon"
[ -f "$XDG_DATA_HOME/quillon/Quillon.ini" ] || fail "the first start did not seed the user's folder"
echo "check-install: the installed tree is complete"
