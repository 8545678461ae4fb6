#!/usr/bin/env bash
# Builds the Debian package the way `make package` does (debhelper, without the
# tests) and holds it to what Debian asks of a package: lintian --pedantic
# reports nothing that is not overridden with its reason, the debug symbols
# come as their own package, the manual page is compressed, and the relations
# name the runtime libraries, the font and the Wayland plugin.
#
#   bash package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=${2:?usage: package_test.sh BUILD_DIR SOURCE_DIR}

# The package is built from the source tree, not from this build: a sanitizer
# build would only build the same package a second time.
if ldd "$build/zerkol" 2>/dev/null | grep -q libasan; then
  echo "package_test: skipped in a sanitizer build"
  exit 77
fi
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || {
    echo "package_test: $tool is missing (scripts/deps installs it)" >&2
    exit 1
  }
done

failures=0
fail() {
  echo "package_test: FAIL: $*" >&2
  failures=$((failures + 1))
}

out=$build/package-test
jobs=$(nproc)
((jobs > 8)) && jobs=8
started=$SECONDS
if ! JOBS=$jobs "$source/scripts/package" "$out" >"$build/package-test.log" 2>&1; then
  echo "package_test: FAIL: the package did not build (last lines of $build/package-test.log):" >&2
  tail -n 30 "$build/package-test.log" >&2
  exit 1
fi
built_in=$((SECONDS - started))

version=$(cd "$source" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$out/zerkol_${version}_$arch.deb
dbgsym=$out/zerkol-dbgsym_${version}_$arch.deb
changes=$out/zerkol_${version}_$arch.changes
for file in "$deb" "$dbgsym" "$changes"; do
  [[ -f $file ]] || fail "dpkg-buildpackage left no ${file##*/}"
done

# lintian on everything the build made; overridden tags are not reported, and
# any other tag of any level fails.
if [[ -f $changes ]]; then
  report=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" 2>&1)
  rc=$?
  report=$(grep -v 'running with root privileges' <<<"$report")
  if ((rc != 0)) || [[ -n $report ]]; then
    fail "lintian --pedantic --display-info reports:"
    printf '%s\n' "$report" >&2
  fi
fi

# The upstream version is the project's.
project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ ${version%-*} == "$project" ]] ||
  fail "debian/changelog's version $version is not the project's $project with a Debian revision"

if [[ -f $deb ]]; then
  field() { dpkg-deb -f "$deb" "$1"; }
  depends=$(field Depends)
  for want in fonts-liberation2 libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libc6; do
    [[ ", $depends," == *", $want"[\ ,]* ]] || fail "Depends lacks $want: $depends"
  done
  [[ $(field Recommends) == *qt6-wayland* ]] || fail "Recommends lacks qt6-wayland"
  contents=$(dpkg-deb -c "$deb")
  grep -q ' \./usr/share/man/man1/zerkol\.1\.gz$' <<<"$contents" || fail "no compressed manual page zerkol(1)"
  grep -q ' \./usr/share/doc/zerkol/copyright$' <<<"$contents" || fail "no copyright file"
  ! grep -q 'usr/share/doc/zerkol/LICENSE' <<<"$contents" || fail "the licence is installed beside the copyright file"
  # The debug symbols package holds the symbols of the very executable shipped.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$deb" "$scratch/deb"
  id=$(readelf -n "$scratch/deb/usr/bin/zerkol" | sed -n 's/.*Build ID: //p')
  if [[ -f $dbgsym && -n $id ]]; then
    grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}\.debug$" <<<"$(dpkg-deb -c "$dbgsym")" ||
      fail "zerkol-dbgsym has no symbols for build id $id"
  fi
  readelf -S "$scratch/deb/usr/bin/zerkol" | grep -q '\.debug_info' && fail "the shipped executable is not stripped"
fi

rm -rf "$out"
if ((failures)); then
  echo "package_test: $failures problem(s) in the package" >&2
  exit 1
fi
echo "package_test: zerkol and zerkol-dbgsym $version built in ${built_in}s with $jobs jobs; lintian --pedantic has nothing to say"
