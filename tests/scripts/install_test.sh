#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR with prefix /usr, as a distribution package
# does, and checks what a Linux desktop looks for there: the program, its menu entry,
# its icons and its software-centre metadata, each valid and each naming the others.
#
#   bash install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: install_test.sh BUILD_DIR SOURCE_DIR}
id=org.example.Zerkol

failures=0
fail()
{
    echo "install_test: FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "install_test: $tool is missing (scripts/deps installs it)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    echo "install_test: FAIL: cmake --install $build did not succeed:" >&2
    cat "$scratch/install.log" >&2
    exit 1
fi

# Width and height of a PNG, read from its header.
png_size()
{
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ')
    read -r w1 w2 w3 w4 h1 h2 h3 h4 <<<"$bytes"
    echo "$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))x$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))"
}

usr=$root/usr
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
hicolor=$usr/share/icons/hicolor

# The sizes rendered from the SVG at build time.
sizes=(16 24 32 48 64 128 256)

expected=(
    "usr/bin/zerkol"
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/doc/zerkol/LICENSE"
    "usr/share/man/man1/zerkol.1"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done

# The layout: everything expected is there, and nothing else (a stray install rule,
# or a path that ignores the prefix, would show up here).
for path in "${expected[@]}"; do
    [[ -f $root/$path ]] || fail "$path was not installed"
done
[[ -x $usr/bin/zerkol ]] || fail "usr/bin/zerkol is not executable"
while IFS= read -r path; do
    found=0
    for want in "${expected[@]}"; do
        [[ $path == "$want" ]] && found=1
    done
    ((found)) || fail "unexpected file installed: /$path"
done < <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)

# Icons: each PNG is the size its folder says; the SVG is an SVG.
for size in "${sizes[@]}"; do
    png=$hicolor/${size}x${size}/apps/$id.png
    [[ -f $png ]] || continue
    got=$(png_size "$png")
    [[ $got == "${size}x${size}" ]] || fail "$png is $got, not ${size}x${size}"
done
svg=$hicolor/scalable/apps/$id.svg
[[ ! -f $svg ]] || grep -q '<svg' "$svg" || fail "$svg is not an SVG image"

# The validators: errors and warnings fail, hints and infos are fine.
if [[ -f $desktop ]]; then
    if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -qE 'error|warning' <<<"$out"; then
        fail "desktop-file-validate rejects the desktop entry:"
        echo "$out" >&2
    fi
fi
if [[ -f $metainfo ]]; then
    if ! out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
        fail "appstreamcli rejects the metainfo:"
        echo "$out" >&2
    fi
fi
# The screenshot and its caption, which the metainfo carries once the build is
# given the screenshot's web address, validate too.
sed 's|@ZERKOL_SCREENSHOT_URL@|https://zerkol.invalid/screenshot.png|' \
    "$source/data/$id.metainfo.xml.in" >"$scratch/$id.metainfo.xml"
if ! out=$(appstreamcli validate --no-net --no-color "$scratch/$id.metainfo.xml" 2>&1); then
    fail "appstreamcli rejects the metainfo with a screenshot:"
    echo "$out" >&2
fi
grep -q '<screenshots>' "$metainfo" || [[ ! -f $metainfo ]] ||
    grep -q '^ZERKOL_SCREENSHOT_URL:STRING=$' "$build/CMakeCache.txt" ||
    fail "a screenshot address was configured but the metainfo has no screenshot"

# The manual page reads without a complaint from man.
page=$usr/share/man/man1/zerkol.1
if [[ -f $page ]] && command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about the manual page: $warnings"
fi

# The files name one another: the menu entry's command and icon, the metainfo's
# launchable, and the release it announces.
entry()
{
    sed -n "s/^$1=//p" "$desktop" | head -n1
}
if [[ -f $desktop ]]; then
    exec_cmd=$(entry Exec)
    [[ -x $usr/bin/${exec_cmd%% *} ]] || fail "Exec=$exec_cmd names no installed program in /usr/bin"
    icon=$(entry Icon)
    [[ -f $hicolor/scalable/apps/$icon.svg && -f $hicolor/32x32/apps/$icon.png ]] ||
        fail "Icon=$icon has no installed scalable and 32x32 icon of that name"
fi
if [[ -f $metainfo ]]; then
    grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's <id> is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo's launchable is not $id.desktop"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    if [[ -z $version ]]; then
        fail "no project version in $build/CMakeCache.txt"
    elif ! grep -q "<release version=\"$version\"" "$metainfo"; then
        fail "the metainfo announces no release $version (the project's version); add it to <releases>"
    fi
fi

if ((failures)); then
    echo "install_test: $failures problem(s) in the installed tree" >&2
    exit 1
fi
echo "install_test: the installed tree is complete and valid (${#expected[@]} files)"
