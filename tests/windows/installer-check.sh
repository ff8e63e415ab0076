#!/usr/bin/env bash
# The Windows packages as a trader meets them, under wine, in a fresh prefix of their own:
#   1. the zip holds the DLL, the licence, the notices and the install text; the debug archive
#      holds the debugging information that the DLL's .gnu_debuglink names (name and CRC);
#   2. a silent install into a platform folder whose name has spaces and non-ASCII characters:
#      exactly the package's files and the uninstaller arrive, the DLL has its version resource,
#      the registry value DRIVE is written in the view the DLL reads, the uninstaller is
#      registered;
#   3. the platform's program there loads the installed DLL and answers bit for bit as the Linux
#      library does (the session of bit_replay.cpp), leaving its settings file and log;
#   4. an upgrade over it replaces the DLL and keeps the user's files and a DRIVE value already
#      set;
#   5. an upgrade and an uninstall while a host holds the DLL refuse with exit code 3 and leave
#      the files alone;
#   6. the silent uninstall removes what was installed and its entry, and leaves the program,
#      the user's settings and logs and DRIVE.
#
#   installer-check.sh <work folder> <Windows build folder> <bit_replay> <libqen_wyx.so>
#
# The Windows build folder holds the packages (cpack) and the test programs.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: installer-check.sh <work folder> <Windows build> <bit_replay> <libqen_wyx.so>" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
work="$(absolute "$1")" build="$(absolute "$2")" native="$(absolute "$3")" library="$(absolute "$4")"
fail() { printf 'installer check: %s\n' "$*" >&2; exit 1; }
step() { printf 'installer check: %s\n' "$*"; }

setup=$(find "$build" -maxdepth 1 -name 'QEN_WYX-*-win64-setup.exe' | head -1)
zip=$(find "$build" -maxdepth 1 -name 'QEN_WYX-*-win64.zip' | head -1)
[ -n "$setup" ] && [ -n "$zip" ] || fail "no installer or zip in $build (run cpack there)"
dll="$build/QEN_WYX.dll"
probe="$build/tests/windows/qen_package_probe.exe"
host="$build/tests/windows/qen_bit_replay.exe"
version=$(basename "$zip" | sed -E 's/^QEN_WYX-(.*)-win64\.zip$/\1/')

# Wine converts the folder's name between the Linux side and Windows through the locale's
# character set: UTF-8, whatever the caller's.
export LC_ALL=C.UTF-8
rm -rf "$work"
mkdir -p "$work"
cd "$work"
prefix="$work/prefix"
folder_name='Börse Ü Chart'
windows_folder="C:\\Program Files\\$folder_name"
folder="$prefix/drive_c/Program Files/$folder_name"
export WINEPREFIX="$prefix"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
run() { "$here/wine-run.sh" --prefix "$prefix" --bare "$@"; }
# The installer and the uninstaller are programs with windows of their own; under wine they
# finish when wineserver has no process left.
settle() { "$wineserver" -w; }
# NSIS takes /D= only unquoted (it is the last switch, spaces and all), as cmd passes it on;
# wine would quote an argument with spaces.
install_silently() { run cmd /c "C:\\QEN_WYX-setup.exe /S /D=$windows_folder"; }
registry() { run reg query "$@" 2>/dev/null | tr -d '\r'; }
drive_value() { registry 'HKLM\Software\QEN\HOLKMgr' /v DRIVE "$@" | awk '$1 == "DRIVE" { print $3 }'; }
listing() { (cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# expect_listing <failure> <file>...: the folder holds exactly these files.
expect_listing() {
    local failure="$1" want
    shift
    want=$(printf '%s\n' "$@" | LC_ALL=C sort)
    [ "$(listing)" = "$want" ] || { printf 'found:\n%s\nwanted:\n%s\n' "$(listing)" "$want" >&2; fail "$failure"; }
}
package_files=(QEN_WYX.dll QEN_WYX-LICENSE.txt QEN_WYX-NOTICES.txt)

# 1. The zip.
unzip -q "$zip" -d "$work/zip"
top="$work/zip/QEN_WYX-$version-win64"
for file in "${package_files[@]}" QEN_WYX-INSTALL.txt; do
    [ -f "$top/$file" ] || fail "the zip lacks $file"
done
cmp -s "$top/QEN_WYX.dll" "$dll" || fail "the zip's DLL is not the build's"
step "zip: ${package_files[*]} QEN_WYX-INSTALL.txt"
unzip -q "$build/QEN_WYX-$version-win64-debug.zip" -d "$work/debug" || fail "no debug archive"
x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/debuglink" "$dll" "$work/dump.dll" ||
    fail "the DLL names no debug file"
python3 - "$work/debuglink" "$work/debug" <<'PYTHON' || fail "the DLL's debug link does not name the archived debug file"
import pathlib, struct, sys, zlib
link = pathlib.Path(sys.argv[1]).read_bytes()
name = link[:link.index(b"\0")].decode()
crc, = struct.unpack("<I", link[-4:])
debug = pathlib.Path(sys.argv[2], name)
sys.exit(0 if debug.is_file() and zlib.crc32(debug.read_bytes()) == crc else 1)
PYTHON
step "debug archive: the file that the DLL's debug link names, its CRC alike"

# 2. A silent install beside the platform's program (the bit replay plays the platform).
run --fresh cmd /c exit 0
cp "$setup" "$prefix/drive_c/QEN_WYX-setup.exe"
mkdir -p "$folder"
cp "$host" "$folder/Chart.exe"
install_silently || fail "the silent install failed ($?)"
settle
expect_listing "the install left other files than its own" Chart.exe QEN_WYX-uninstall.exe "${package_files[@]}"
cmp -s "$folder/QEN_WYX.dll" "$dll" || fail "the installed DLL is not the build's"
run "$probe" version "$windows_folder\\QEN_WYX.dll" > version.txt || fail "the installed DLL has no version resource"
cat version.txt
for field in "FileVersion=$version" "ProductVersion=$version" "ProductName=WYX Trend"; do
    grep -qx "$field" version.txt || fail "the version resource lacks $field"
done
grep -q '^FileDescription=..' version.txt || fail "the version resource has no description"
grep -q '^LegalCopyright=.*MIT License' version.txt || fail "the version resource has no licence notice"
[ "$(drive_value /reg:32)" = "C:" ] || fail "DRIVE is not C: in the 32-bit view"
[ -z "$(drive_value /reg:64)" ] || fail "DRIVE was written in the 64-bit view, which the DLL does not read"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QEN_WYX'
registry "$uninstall_key" /v UninstallString | grep -q 'QEN_WYX-uninstall.exe' ||
    fail "no uninstaller registered"
step "silent install into $windows_folder: files, version resource, DRIVE and the uninstaller entry"

# 3. The platform loads the installed DLL from its own folder.
"$native" "$library" linux.bits > /dev/null
run "$windows_folder\\Chart.exe" QEN_WYX.dll windows.bits > /dev/null || fail "the host could not use the installed DLL"
cmp -s linux.bits windows.bits || fail "the installed DLL answers otherwise than the Linux library"
[ -f "$folder/Chart.ini" ] || fail "the host left no settings file beside it"
ls "$folder"/logs/*/QEN_WYX.log > /dev/null 2>&1 || fail "the host left no log beside it"
step "the host answered bit for bit as the Linux library ($(wc -l < linux.bits) calls)"
mapfile -t user_files < <(listing | grep -v -x -F -f <(printf '%s\n' Chart.exe QEN_WYX-uninstall.exe "${package_files[@]}"))
[ ${#user_files[@]} -gt 0 ] || fail "the host left no files of its own"

# 4. An upgrade replaces the DLL (here an older one, played by a changed copy) and keeps what the
# user has, DRIVE too.
run reg add 'HKLM\Software\QEN\HOLKMgr' /v DRIVE /t REG_SZ /d 'D:' /reg:32 /f > /dev/null
printf 'older' >> "$folder/QEN_WYX.dll"
install_silently || fail "the upgrade failed ($?)"
settle
cmp -s "$folder/QEN_WYX.dll" "$dll" || fail "the upgrade did not replace the DLL"
expect_listing "the upgrade changed the user's files" Chart.exe QEN_WYX-uninstall.exe "${package_files[@]}" "${user_files[@]}"
[ "$(drive_value /reg:32)" = "D:" ] || fail "the upgrade rewrote DRIVE"
step "upgrade: DLL replaced, settings, logs and DRIVE kept"

# 5. An upgrade while a host holds the DLL.
cp "$probe" "$folder/Holder.exe"
printf 'older' >> "$folder/QEN_WYX.dll"
cp "$folder/QEN_WYX.dll" held.dll
run "$windows_folder\\Holder.exe" hold "$windows_folder\\QEN_WYX.dll" 'Z:'"${work//\//\\}"'\stop' &
holder=$!
for _ in $(seq 1 300); do [ -f "$work/stop.held" ] && break; sleep 0.1; done
[ -f "$work/stop.held" ] || fail "the holding host did not start"
# Now and then wine fails to start a program beside another that runs (it ends at once with
# status 1, which a silent install never gives); such a start is tried once more.
beside_holder() {
    local status attempt
    for attempt in 1 2; do
        status=0
        "$@" || status=$?
        [ "$status" -ne 1 ] && break
    done
    return "$status"
}
uninstall_in_place() { run cmd /c "cd /d $windows_folder && QEN_WYX-uninstall.exe /S _?=$windows_folder"; }
status=0
beside_holder install_silently || status=$?
# The uninstaller too, run in place (_?=) so that its exit code is its own.
uninstall_status=0
beside_holder uninstall_in_place || uninstall_status=$?
touch "$work/stop"
wait "$holder" || fail "the holding host failed"
settle
[ "$status" -eq 3 ] || fail "an upgrade over a DLL in use exited with $status, not 3"
[ "$uninstall_status" -eq 3 ] || fail "an uninstall of a DLL in use exited with $uninstall_status, not 3"
cmp -s "$folder/QEN_WYX.dll" held.dll || fail "the refused upgrade or uninstall changed the DLL"
expect_listing "the refused uninstall removed files" Chart.exe Holder.exe QEN_WYX-uninstall.exe "${package_files[@]}" "${user_files[@]}"
rm "$folder/Holder.exe"
step "upgrade and uninstall while a host holds the DLL: both refused with exit code 3, nothing changed"

# 6. The silent uninstall.
run "$windows_folder\\QEN_WYX-uninstall.exe" /S || fail "the uninstaller failed"
settle
expect_listing "the uninstall did not leave exactly the program and the user's files" Chart.exe "${user_files[@]}"
! run reg query "$uninstall_key" > /dev/null 2>&1 || fail "the uninstaller's entry is still registered"
[ "$(drive_value /reg:32)" = "D:" ] || fail "the uninstall removed DRIVE"
step "uninstall: kept Chart.exe ${user_files[*]}; entry removed, DRIVE kept"
echo "installer check passed"
