#!/bin/sh
# The Debian package end to end: built from this build's programs with CPack, checked
# (control fields, layout, lintian, desktop entry, AppStream data, manual pages),
# unpacked into a scratch root (the machine's /usr is never touched), then the unpacked
# zelvo-cli saves the demo items exactly as the build tree's does, and the unpacked
# window comes up offscreen to its first screen.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION WITH_WINDOW(0|1)
set -eu

build="$1"
source="$2"
version="$3"
with_window="$4"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-package.XXXXXX")"
server=""
window=""
cleanup() {
    for pid in "$server" "$window"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- the package ---------------------------------------------------------------
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb="$work/out/zelvo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"

for field in Package Version Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libssl3 libpcre2-8-0; do
    case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
if [ "$with_window" = 1 ]; then
    case "$depends" in *libqt6widgets6*) ;; *) fail "Depends lacks Qt: $depends" ;; esac
fi
outside="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian reports errors"; }

# --- unpacked into a scratch root -------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
expected="bin/zelvo-cli share/man/man1/zelvo-cli.1.gz share/doc/zelvo/copyright
share/doc/zelvo/changelog.gz"
if [ "$with_window" = 1 ]; then
    expected="$expected bin/zelvo share/man/man1/zelvo.1.gz
share/zelvo-pictrove/help/help.html share/applications/zelvo-pictrove.desktop
share/metainfo/io.github.zelvo.pictrove.metainfo.xml
share/icons/hicolor/16x16/apps/zelvo-pictrove.png share/icons/hicolor/32x32/apps/zelvo-pictrove.png
share/icons/hicolor/48x48/apps/zelvo-pictrove.png share/icons/hicolor/256x256/apps/zelvo-pictrove.png"
    desktop-file-validate "$usr/share/applications/zelvo-pictrove.desktop" ||
        fail "desktop-file-validate"
    appstreamcli validate --no-net "$usr/share/metainfo/io.github.zelvo.pictrove.metainfo.xml" ||
        fail "appstreamcli validate"
fi
for file in $expected; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for page in "$usr"/share/man/man1/*.1.gz; do
    # Every page renders, and groff has nothing to say about it.
    zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -K utf8 -ww -z 2>"$work/groff.log" ||
        fail "groff cannot render $page"
    [ ! -s "$work/groff.log" ] || { cat "$work/groff.log"; fail "groff warns about $page"; }
done

# --- the unpacked zelvo-cli against the demo server ------------------------------------
mkdir -p "$work/pictures" "$work/pastes" "$work/from-build" "$work/from-package"
: >"$work/zelvo.conf" # no maker's service: nothing leaves this machine
mkfifo "$work/ready"
python3 "$source/scripts/demo-server.py" "$work/pictures" "$work/pastes" "$work/ready" &
server=$!
read -r port <"$work/ready"
[ -n "$port" ] || fail "the demo server did not start"
save() {
    "$1" --config "$work/zelvo.conf" --filter 200x200 --save-url --to "$2" "$work/pastes"/*.txt \
        >"$2.log" 2>&1 || { cat "$2.log"; fail "$1 ended with status $?"; }
}
save "$build/cli/zelvo-cli" "$work/from-build"
save "$usr/bin/zelvo-cli" "$work/from-package"
[ -n "$(find "$work/from-package" -type f)" ] || fail "the unpacked zelvo-cli saved nothing"
diff -r "$work/from-build" "$work/from-package" || fail "the saved files differ"

# --- the unpacked window, offscreen, up to its first screen ------------------------
# The scratch root is a moved prefix: the window must still see that it is installed.
# A "不用再提示" marker beside the program, where a build tree keeps it, then counts for
# nothing (an installed program keeps it with the user), so the launcher question follows
# the main window.
if [ "$with_window" = 1 ]; then
    home="$work/home"
    mkdir -p "$home" "$work/runtime"
    chmod 700 "$work/runtime"
    : >"$usr/bin/no_shortcut.txt"
    # Qt's painting log says when a window's picture reached the (offscreen) screen.
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$work/runtime" ZELVO_CONFIG="$work/zelvo.conf" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.widgets.painting=true" \
        "$usr/bin/zelvo" >"$work/window.log" 2>&1 &
    window=$!
    shown=""
    for _ in $(seq 300); do
        if grep -q 'Flushing QRegion(.*) of MainWindow(' "$work/window.log" &&
            grep -q 'of top level QMessageBox(' "$work/window.log"; then
            shown=yes
            break
        fi
        kill -0 "$window" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$shown" ]; then
        grep -v '^qt\.' "$work/window.log" | tail -n 20
        fail "the unpacked window did not show its first screen and the launcher question"
    fi
fi
echo "package test passed: $(basename "$deb")"
