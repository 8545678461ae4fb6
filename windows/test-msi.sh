#!/usr/bin/env bash
# The installer package as a lab administrator deploys it, under Wine in a
# prefix of its own: a silent install, the files, the Start menu shortcut, the
# Add/Remove Programs entry and the program started from the shortcut; then an
# upgrade over a copy of the package built with a lower version, that copy
# refused over the newer one, and each silent uninstall leaving the prefix as it
# was before. Run by windows/test.sh inside its virtual display.
#   windows/test-msi.sh build-windows
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/scripts/xwindow.bash"
need_tools test-windows wine wineserver wixl msibuild msiinfo xprop

shopt -s nullglob
packages=("$build"/zerkol-*-windows-x64.msi)
((${#packages[@]} == 1)) || { echo "test-windows: want one zerkol-*-windows-x64.msi in $build, found ${#packages[@]}" >&2; exit 1; }
msi=${packages[0]}
files=$build/windows/zip
logs=$build/windows/logs/msi
rm -rf "$logs"
mkdir -p "$logs"

property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
version=$(property "$msi" ProductVersion)
code=$(property "$msi" ProductCode)
mapfile -t packaged < <(msiinfo export "$msi" File | tail -n +4 | tr -d '\r' | cut -f 3)
# The copy with a lower version: the same files, but a read-me of its own, so
# that the upgrade shows in what is installed.
IFS=. read -r major minor _ <<<"$version"
if ((minor > 0)); then old_version=$major.$((minor - 1)); else old_version=$((major - 1)).99; fi
((major > 0 || minor > 0)) || { echo "test-windows: no version below $version to build the older copy with" >&2; exit 1; }
old_files=$build/windows/msi-old
rm -rf "$old_files"
cp -r "$files" "$old_files"
echo "The older copy, $old_version, built by the installer test." >>"$old_files/README.txt"
old_msi=$build/windows/zerkol-$old_version-windows-x64.msi
"$root/windows/msi-build" "$old_msi" "$old_version" "$old_files" "$build/data/icons/zerkol.ico" "${packaged[@]}"
old_code=$(property "$old_msi" ProductCode)

# The prefix is made once (about 10 s) and kept while each run leaves it clean;
# one that a failed run left with the program installed is made anew.
# No menu entries, icons or file types for the host's desktop: Wine's menu
# builder would copy the shortcut into the home folder, outside the prefix.
export WINEPREFIX=$build/wine-msi WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [[ ! -f $WINEPREFIX/.clean ]]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
  # The first start of a window program rewrites a few of Wine's own keys
  # (display classes, network cards) once: done here, before the snapshot. An
  # uninstall of a product that is not there (1605) changes nothing else.
  wine msiexec /x '{00000000-0000-0000-0000-000000000000}' /qn >/dev/null 2>&1 || true
  wineserver -w
fi
rm -f "$WINEPREFIX/.clean"
trap 'wineserver -k 2>/dev/null || true' EXIT
c=$WINEPREFIX/drive_c
target=$c/'Program Files/Zerkol'
# Wine's msiexec takes the current user's Start menu for a per-machine package
# where Windows takes the one of all users: the shortcut may be in either.
menus=("$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  "$c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

failed=0
fail() { echo "test-windows: installer: $*" >&2; failed=1; }

# The Windows path of the file $1. On a loaded machine a call of Wine's now and
# then ends at once with nothing done while its server comes up (seen on two
# cores): it is asked again.
windows_path() {
  local path=
  for _ in 1 2 3 4 5; do
    path=$(winepath -w "$1" 2>/dev/null) && [[ -n $path ]] && break
    sleep 1
  done
  echo "$path"
}

# Runs msiexec with the arguments given, its output and log kept under the name
# $1; prints the exit status. One that failed without writing a line of its log
# never reached the package, and runs again once.
msiexec() {
  local name=$1 status=0 log
  shift
  log=$(windows_path "$logs/$name.log")
  for _ in 1 2; do
    status=0
    rm -f "$logs/$name.log"
    wine msiexec "$@" '/l*v' "$log" >"$logs/$name.out" 2>&1 || status=$?
    ((status != 0)) && [[ ! -s $logs/$name.log ]] || break
    settle
  done
  echo "$status"
}
# What msiexec printed, for the record.
printed() { if [[ -s $logs/$1.out ]]; then sed 's/^/    /' "$logs/$1.out"; else echo "    (nothing)"; fi; }

# The registry and the files as Wine has them on disk: the server writes the
# registry when it ends. Keys with their values, less Wine's own time stamps
# and the files' list, less the temporary folders.
settle() { wineserver -k 2>/dev/null || true; wineserver -w; }
snapshot() {
  settle
  {
    sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg"
    (cd "$c" && find . -path ./windows/temp -prune -o -path './users/*/AppData/Local/Temp' -prune -o -print | sort)
  } >"$1"
}

# The values of an uninstall entry, one "name=value" a line, in UTF-8.
entry() {
  local out=$logs/entry.reg
  wine reg export "$uninstall_key\\$1" "$(windows_path "$out")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$out" | tr -d '\r' | sed -n 's/^"\([^"]*\)"="\(.*\)"$/\1=\2/p; s/^"\([^"]*\)"=dword:\(.*\)$/\1=dword:\2/p'
}
entry_value() { entry "$1" | sed -n "s/^$2=//p"; }

# Whether the file $1 holds the text $2 in UTF-16 (compared as hex digits).
holds_utf16() {
  local hay needle
  hay=$(od -An -v -tx1 "$1" | tr -d ' \n')
  needle=$(printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
  [[ $hay == *"$needle"* ]]
}

# The installed program is the package's version $1 of the files in $2.
check_installed() {
  local want=$1 from=$2 f links=() link
  for f in "${packaged[@]}"; do
    cmp -s "$from/$f" "$target/$f" || fail "$f is not the package's in Program Files\\Zerkol"
  done
  [[ $(ls "$target" | sort) == $(printf '%s\n' "${packaged[@]}" | sort) ]] ||
    fail "Program Files\\Zerkol holds other files than the package's: $(ls "$target" | tr '\n' ' ')"
  for f in "${menus[@]}"; do [[ -f $f/Зерколь.lnk ]] && links+=("$f/Зерколь.lnk"); done
  if ((${#links[@]} != 1)); then
    fail "want one Start menu shortcut Зерколь, found ${#links[@]}"
  else
    link=${links[0]}
    # The link's target path, as the shell stores it for a local file, and its
    # working folder and icon, as UTF-16 strings.
    grep -aqF 'C:\Program Files\Zerkol\zerkol.exe' "$link" || fail "the shortcut does not name C:\\Program Files\\Zerkol\\zerkol.exe"
    holds_utf16 "$link" 'C:\Program Files\Zerkol\' || fail "the shortcut does not start the program in its folder"
    holds_utf16 "$link" 'C:\windows\Installer\'"$code"'\zerkol.ico' || fail "the shortcut does not take the program's icon"
  fi
  local name=$(entry_value "$code" DisplayName) ver=$(entry_value "$code" DisplayVersion)
  [[ $name == Зерколь ]] || fail "the uninstall entry is named '$name', not Зерколь"
  [[ $ver == "$want" ]] || fail "the uninstall entry has version '$ver', not $want"
  [[ $(entry_value "$code" Publisher) == "zerkol maintainers" ]] || fail "the uninstall entry has no publisher"
  [[ $(entry_value "$code" InstallLocation) == 'C:\\Program Files\\Zerkol\\' ]] ||
    fail "the uninstall entry's location is '$(entry_value "$code" InstallLocation)'"
  # Windows shows the icon from where the installer keeps it, and the size it
  # costs the File table's sizes at (Wine writes neither DisplayIcon nor a size).
  [[ -f $c/windows/Installer/$code/zerkol.ico ]] || fail "the entry's icon is not kept in C:\\windows\\Installer\\$code"
  local file size
  while IFS=$'\t' read -r file size; do
    [[ $size == $(stat -c %s "$target/$file" 2>/dev/null) ]] || fail "the package gives $file $size bytes, not what is installed"
  done < <(msiinfo export "$msi" File | tail -n +4 | tr -d '\r' | cut -f 3,4)
}

# Starts the program from the Start menu shortcut, as a student would, and
# checks its window, and that the process behind it is the installed exe.
check_runs() {
  local link id pid
  for link in "${menus[@]/%//Зерколь.lnk}"; do [[ -f $link ]] && break; done
  for _ in $(seq 1 50); do [[ -z $(window_named "Зерколь") ]] && break; sleep 0.1; done
  [[ -z $(window_named "Зерколь") ]] || { fail "a window titled Зерколь is open before the installed program starts"; return; }
  wine start "$(windows_path "$link")" >"$logs/zerkol.log" 2>&1 ||
    { fail "the shell could not start the shortcut (its output: $logs/zerkol.log)"; return; }
  if ! id=$(wait_for_window "Зерколь"); then
    fail "the program started from its shortcut showed no window titled Зерколь within 30 s"
    return
  fi
  import -window "$id" "$logs/installed.png" 2>/dev/null || true
  pid=$(xprop -id "$id" _NET_WM_PID | awk '{print $3}')
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF 'C:\Program Files\Zerkol\zerkol.exe' ||
    fail "the window Зерколь is not the installed program's: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  settle # ends it
}

# The prefix is as the snapshot before the first install showed it, but for
# what the installer service makes on its first run on any machine: its empty
# registration keys and its empty folder C:\windows\Installer, and the driver
# dates that Wine's own start rewrites (as text too, so a run across midnight
# changes them).
check_clean() {
  local name=${1// /-} left f
  snapshot "$logs/after-$name.txt"
  left=$(diff "$logs/before.txt" "$logs/after-$name.txt" | grep '^[<>]' |
    grep -vxE '> ?|> \[Software\\\\Classes\\\\Installer\\\\(Features|Products|UpgradeCodes)\]' |
    grep -vxE '> \[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData\\\\S-1-5-18\\\\(Components|Products))\]' |
    grep -vE '^[<>] "DriverDate(Data)?"=|^> \./windows/Installer$' || true)
  [[ -z $left ]] || fail "$1 left the prefix changed:
$(head -20 <<<"$left")"
  # The same said plainly, for the three things an administrator looks at.
  [[ ! -e $target ]] || fail "$1 left Program Files\\Zerkol"
  for f in "${menus[@]}"; do [[ ! -e $f/Зерколь.lnk ]] || fail "$1 left the shortcut in $f"; done
  [[ -z $(entry "$code")$(entry "$old_code") ]] || fail "$1 left the uninstall entry"
}

# The first install and uninstall take the package from a folder as a school's
# share may name it, with spaces and Cyrillic letters.
share="$build/windows/msi share/Программы для класса"
rm -rf "$build/windows/msi share"
mkdir -p "$share"
cp "$msi" "$share/"
windows_msi=$(windows_path "$share/$(basename "$msi")")
windows_old_msi=$(windows_path "$old_msi")
windows_new_msi=$(windows_path "$msi")
snapshot "$logs/before.txt"

# --- a fresh install, the program, the uninstall ---
status=$(msiexec install /i "$windows_msi" /qn)
echo "test-windows: installer: msiexec /i $(basename "$msi") /qn: exit $status, printed:"
printed install
((status == 0)) || fail "the silent install ended with $status (log: $logs/install.log)"
check_installed "$version" "$files"
check_runs
# Deployed again (a policy applied twice): nothing to do, nothing changed.
status=$(msiexec again /i "$windows_msi" /qn)
((status == 0)) || fail "the same package installed again ended with $status (log: $logs/again.log)"
check_installed "$version" "$files"
status=$(msiexec uninstall /x "$windows_msi" /qn)
echo "test-windows: installer: msiexec /x $(basename "$msi") /qn: exit $status, printed:"
printed uninstall
((status == 0)) || fail "the silent uninstall ended with $status (log: $logs/uninstall.log)"
check_clean uninstall

# --- the older copy, the upgrade over it, the older refused, the uninstall ---
status=$(msiexec old-install /i "$windows_old_msi" /qn)
((status == 0)) || fail "the older copy's install ended with $status (log: $logs/old-install.log)"
[[ $(entry_value "$old_code" DisplayVersion) == "$old_version" ]] || fail "the older copy made no uninstall entry for $old_version"
status=$(msiexec upgrade /i "$windows_new_msi" /qn)
((status == 0)) || fail "the upgrade from $old_version ended with $status (log: $logs/upgrade.log)"
[[ -z $(entry "$old_code") ]] || fail "the upgrade left the uninstall entry of $old_version"
check_installed "$version" "$files"
status=$(msiexec downgrade /i "$windows_old_msi" /qn)
echo "test-windows: installer: $old_version over $version: exit $status"
# 1603, the install failed, as the exit status of a Unix process has it (its low byte).
((status == 1603 % 256)) || fail "the older copy over the newer one ended with $status, not 1603 % 256 = $((1603 % 256))"
# Refused by the package's launch condition on the newer product found (Wine's
# log leaves out the condition's message, which Windows writes there).
grep -aqF "WIX_DOWNGRADE_DETECTED = $code" "$logs/downgrade.log" ||
  fail "the refused downgrade's log does not show the newer version found ($logs/downgrade.log)"
msiinfo export "$old_msi" LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED	A newer version of Zerkol is already installed' ||
  fail "the package has no launch condition that says a newer version is installed"
check_installed "$version" "$files"
status=$(msiexec upgrade-uninstall /x "$code" /qn)
((status == 0)) || fail "the uninstall after the upgrade ended with $status (log: $logs/upgrade-uninstall.log)"
check_clean "the uninstall after the upgrade"

if ((failed)); then
  echo "test-windows: installer FAILED; logs in $logs (the prefix is made anew next time)" >&2
  exit 1
fi
touch "$WINEPREFIX/.clean"
echo "test-windows: installer: install, shortcut, entry, start, upgrade from $old_version, refused downgrade and uninstalls passed ($(stat -c %s "$msi") bytes)"
