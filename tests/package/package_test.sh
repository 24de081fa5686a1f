#!/bin/sh
# The Debian packages' contents end to end: this build installed under /usr into a
# scratch folder (the machine's /usr is never touched) and split as debian/*.install
# splits it between zelvo and zelvo-cli; checked (every installed file in one package,
# zelvo-cli without Qt, desktop entry, AppStream data, manual pages, notices, the menu
# entry's category and the package's section), then the unpacked zelvo-cli saves the demo
# items exactly as the build tree's does, and the unpacked window comes up offscreen to
# its first screen. The packages themselves, with Debian's flags and lintian, are built by
# `make package` (packaging/build-package).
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

# --- installed, then split as the packages split it -----------------------------------
DESTDIR="$work/install" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; }
packages="zelvo-cli"
[ "$with_window" = 1 ] && packages="$packages zelvo"
root="$work/root"
mkdir -p "$root"
: >"$work/packed"
for package in $packages; do
    grep -v '^#' "$source/debian/$package.install" | while read -r entry; do
        [ -e "$work/install/$entry" ] || fail "debian/$package.install names $entry, not installed"
        mkdir -p "$root/$(dirname "$entry")"
        cp -a "$work/install/$entry" "$root/$entry"
        (cd "$work/install" && find "$entry" ! -type d) >>"$work/packed"
    done
done
grep -v '^#' "$source/debian/not-installed" >>"$work/packed"
if [ "$with_window" = 1 ]; then
    sort -u "$work/packed" >"$work/packed.sorted"
    left="$(cd "$work/install" && find . ! -type d | sed 's|^\./||' | sort | comm -23 - "$work/packed.sorted")"
    [ -z "$left" ] || fail "installed but in no package: $left"
fi
if readelf -d "$root/usr/bin/zelvo-cli" | grep -q 'NEEDED.*libQt'; then
    fail "zelvo-cli links Qt"
fi

usr="$root/usr"
expected="bin/zelvo-cli share/man/man1/zelvo-cli.1.gz share/doc/zelvo-cli/third-party-notices.txt"
if [ "$with_window" = 1 ]; then
    expected="$expected bin/zelvo share/man/man1/zelvo.1.gz share/doc/zelvo/third-party-notices.txt
share/zelvo-pictrove/help/help.html share/applications/zelvo-pictrove.desktop
share/metainfo/io.github.zelvo.pictrove.metainfo.xml
share/icons/hicolor/16x16/apps/zelvo-pictrove.png share/icons/hicolor/32x32/apps/zelvo-pictrove.png
share/icons/hicolor/48x48/apps/zelvo-pictrove.png share/icons/hicolor/256x256/apps/zelvo-pictrove.png"
    desktop="$usr/share/applications/zelvo-pictrove.desktop"
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    appstreamcli validate --no-net "$usr/share/metainfo/io.github.zelvo.pictrove.metainfo.xml" ||
        fail "appstreamcli validate"
    # The menu's main category and the archive's section say the same thing.
    section="$(sed -n 's/^Section: //p' "$source/debian/control")"
    category="$(sed -n 's/^Categories=\([^;]*\);.*/\1/p' "$desktop")"
    case "$category:$section" in
        Network:net | Graphics:graphics | Utility:utils) ;;
        *) fail "menu category $category and package section $section disagree" ;;
    esac
    grep -q "libQt6Widgets" "$usr/share/doc/zelvo/third-party-notices.txt" ||
        fail "the window's notices do not name Qt"
fi
for file in $expected; do
    [ -f "$usr/$file" ] || fail "the packages lack /usr/$file"
done
for library in libssl libpcre2-8 libnghttp2; do
    grep -q "$library" "$usr/share/doc/zelvo-cli/third-party-notices.txt" ||
        fail "zelvo-cli's notices do not name $library"
done
for page in "$usr"/share/man/man1/*.1.gz; do
    # Every page renders, and groff has nothing to say about it.
    zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -K utf8 -ww -z 2>"$work/groff.log" ||
        fail "groff cannot render $page"
    [ ! -s "$work/groff.log" ] || { cat "$work/groff.log"; fail "groff warns about $page"; }
done
"$usr/bin/zelvo-cli" --version | grep -q "^zelvo-cli $version\$" || fail "zelvo-cli --version"
if [ "$with_window" = 1 ]; then
    "$usr/bin/zelvo" --version | grep -q "^zelvo $version\$" || fail "zelvo --version"
    # Without a display the window says so in Chinese and ends with the status its page lists.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/zelvo" 2>"$work/no-display.log" ||
        status=$?
    [ "$status" = 3 ] || fail "zelvo without a display ended with $status, not 3"
    grep -q "没有找到图形显示" "$work/no-display.log" || fail "no Chinese no-display message"
    grep -q "^\.B 3\$" "$source/packaging/man/zelvo.1" || fail "man zelvo lists no status 3"
fi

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
echo "package test passed: $packages"
