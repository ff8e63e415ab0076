#!/usr/bin/env bash
# Where QEN_WYX.dll puts its settings file and its day's log when the host lives in folders of
# many kinds, and wyx.exe with names outside the code page; under wine, in a prefix of its own,
# with every program below a drive Q: of its own. Looked at from the Linux side afterwards:
#
#   - a program path too long for the library: files in %LOCALAPPDATA%\qen-wyx, no "DRIVE" stored;
#   - a read-only program folder: settings and log in %LOCALAPPDATA%\qen-wyx; with a settings
#     file placed beside the program, that file is read (its LogShowTime=NO shows in the log)
#     and left as it was;
#   - code page 1252: a folder "Kurse Ü" gets its files, a Cyrillic folder (which the code page
#     cannot name) sends them to %LOCALAPPDATA%\qen-wyx and says so in the log;
#   - a QEN_WYX_HOME that code page 1252 cannot name is left aside, and the log says so;
#   - code page 932: a folder whose kanji ends in the byte 0x5C and whose katakana ends in 0x41
#     gets its files, as a QEN_WYX_HOME of such a name does, and no folder of another name is
#     made;
#   - wyx.exe replays "Kurse Ü.csv" into "out Ü" and a Cyrillic file into a Cyrillic folder.
#
# As root every folder can be written, so the programs then run as the user nobody.
#
#   paths-check.sh <wine-run.sh> <work folder> <paths_host.exe> <QEN_WYX.dll> <wyx.exe> <bars.csv>
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: paths-check.sh <wine-run.sh> <work> <host.exe> <dll> <wyx.exe> <bars.csv>" >&2; exit 2; }
runner="$1" work="$2" host="$3" dll="$4" wyx="$5" bars="$6"

rm -rf "$work"
mkdir -p "$work/drive" "$work/home" "$work/locales"
drive="$work/drive"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Code page 932 comes with a Japanese locale, which the machine may not have built.
localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" >/dev/null 2>&1 || true

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# wine [locale] program arguments...: a program of drive Q: under the code page of the locale.
wine_in() {
    local locale="$1"
    shift
    "${as_user[@]}" env HOME="$work/home" LOCPATH="$work/locales" LANG="$locale" LC_ALL="$locale" \
        "$runner" --prefix "$work/prefix" --bare --drive "q=$drive" "$@"
}
# place <folder below Q:> <exe name>: the host and the DLL in that folder.
place() {
    mkdir -p "$drive/$1"
    cp "$host" "$drive/$1/$2"
    cp "$dll" "$drive/$1/QEN_WYX.dll"
    own "$drive"
}
# names <folder>: the names in a folder, sorted, on one line.
names() { (cd "$1" && ls -A | LC_ALL=C sort | tr '\n' '|'); }
local_folder() { echo "$work/prefix/drive_c/users/$(cd "$work/prefix/drive_c/users" && ls | grep -v -x Public | head -1)/AppData/Local/qen-wyx"; }
day_log() { ls "$1"/logs/*/QEN_WYX.log 2>/dev/null | head -1; }
# A program folder that holds exactly its own files, the settings file and the logs.
check_beside() {
    local folder="$1" exe="$2"
    [ "$(names "$folder")" = "$exe.exe|$exe.ini|QEN_WYX.dll|logs|" ] || fail "$folder holds $(names "$folder")"
    grep -q '^WriteLog=YES' "$folder/$exe.ini" 2>/dev/null || fail "no settings file $folder/$exe.ini"
    grep -q 'a|Starting WYX Trend' "$(day_log "$folder")" 2>/dev/null || fail "no day's log below $folder/logs"
}

# The user the programs run as owns everything they may write to.
own() { [ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$@"; }
own "$work"

# A program path of more than 259 characters.
long="Apps/$(printf 'l%.0s' {1..140})/$(printf 'm%.0s' {1..120})"
place "$long" LongHost.exe
wine_in C.UTF-8 "Q:\\${long//\//\\}\\LongHost.exe" >/dev/null || fail "the host of a long path failed"
fallback="$(local_folder)"
[ "$(names "$drive/$long")" = "LongHost.exe|QEN_WYX.dll|" ] || fail "the long folder holds $(names "$drive/$long")"
grep -q 'a|Program path longer than 259 characters: no data folder' "$(day_log "$fallback")" 2>/dev/null ||
    fail "no log line of the long path in $fallback"
[ -f "$fallback/QEN_WYX.ini" ] || fail "no settings file $fallback/QEN_WYX.ini"
if wine_in C.UTF-8 reg query 'HKLM\Software\QEN\HOLKMgr' /v DRIVE /reg:32 >/dev/null 2>&1; then
    fail "the host of a long path stored a DRIVE value"
fi

# A read-only program folder; and one with a settings file placed there.
place "Program Files/Chart" ChartHost.exe
place "Program Files/Admin" AdminHost.exe
printf '[SYS]\r\nLogShowTime=NO\r\n' >"$drive/Program Files/Admin/AdminHost.ini"
cp "$drive/Program Files/Admin/AdminHost.ini" "$work/admin.ini"
chmod 555 "$drive/Program Files/Chart" "$drive/Program Files/Admin"
chmod 444 "$drive/Program Files/Admin/AdminHost.ini"
wine_in C.UTF-8 'Q:\Program Files\Chart\ChartHost.exe' >/dev/null || fail "the host of a read-only folder failed"
wine_in C.UTF-8 'Q:\Program Files\Admin\AdminHost.exe' >/dev/null || fail "the host beside a settings file failed"
[ "$(names "$drive/Program Files/Chart")" = "ChartHost.exe|QEN_WYX.dll|" ] || fail "Chart holds $(names "$drive/Program Files/Chart")"
[ "$(names "$drive/Program Files/Admin")" = "AdminHost.exe|AdminHost.ini|QEN_WYX.dll|" ] || fail "Admin holds $(names "$drive/Program Files/Admin")"
cmp -s "$work/admin.ini" "$drive/Program Files/Admin/AdminHost.ini" || fail "the settings file beside the program was rewritten"
grep -q '^WriteLog=YES' "$fallback/ChartHost.ini" 2>/dev/null || fail "no settings file $fallback/ChartHost.ini"
[ ! -e "$fallback/AdminHost.ini" ] || fail "a settings file was made in $fallback beside the administrator's"
log="$(day_log "$fallback")"
grep -q 'a|Program folder Q:\\program files\\chart cannot be written: logs in ' "$log" 2>/dev/null ||
    fail "no log line of the read-only folder"
untimed="^$(printf '%-16s' WYX)|Program folder Q:\\\\program files\\\\admin cannot be written: "
grep -q "${untimed}.*settings read from Q:/program files/admin/AdminHost.ini (not rewritten)" "$log" 2>/dev/null ||
    fail "no log line, without time, of the settings file read beside the program"
chmod 755 "$drive/Program Files/Chart" "$drive/Program Files/Admin"
# The host after the one of the long path stores its drive.
stored="$(wine_in C.UTF-8 reg query 'HKLM\Software\QEN\HOLKMgr' /v DRIVE /reg:32 2>/dev/null)" || true
[[ "$stored" == *"REG_SZ"*"Q:"* ]] || fail "no DRIVE value Q: after the later hosts: $stored"

# Code page 1252: a folder of its characters, and a Cyrillic one it cannot name.
place "Kurse Ü" KurseHost.exe
place "Программа" CyrillicHost.exe
said="$(wine_in C.UTF-8 'Q:\Kurse Ü\KurseHost.exe')" || fail "the host in Kurse Ü failed"
[[ "$said" == *"code page 1252"* ]] || fail "the host in Kurse Ü ran under another code page: $said"
check_beside "$drive/Kurse Ü" KurseHost
wine_in C.UTF-8 'Q:\Программа\CyrillicHost.exe' >/dev/null || fail "the host in the Cyrillic folder failed"
[ "$(names "$drive/Программа")" = "CyrillicHost.exe|QEN_WYX.dll|" ] || fail "the Cyrillic folder holds $(names "$drive/Программа")"
grep -q "a|Program path cannot be named in the system's code page: no data folder, logs in " "$(day_log "$fallback")" ||
    fail "no log line of the Cyrillic folder"
grep -q '^WriteLog=YES' "$fallback/QEN_WYX.ini" || fail "no settings file for the Cyrillic folder's host"

# A QEN_WYX_HOME that the code page cannot name is left aside, and the log says so.
place Named NamedHost.exe
QEN_WYX_HOME='Q:\Дом' wine_in C.UTF-8 'Q:\Named\NamedHost.exe' >/dev/null || fail "the host of a Cyrillic QEN_WYX_HOME failed"
check_beside "$drive/Named" NamedHost
grep -q "a|QEN_WYX_HOME cannot be named in the system's code page and is not used" "$(day_log "$drive/Named")" ||
    fail "no log line of the Cyrillic QEN_WYX_HOME"

# Code page 932: 表 is 0x95 0x5C, ア is 0x83 0x41; in a program folder and in QEN_WYX_HOME.
if [ -d "$work/locales/ja_JP.UTF-8" ]; then
    place "表ア" KanjiHost.exe
    said="$(wine_in ja_JP.UTF-8 'Q:\表ア\KanjiHost.exe')" || fail "the host in 表ア failed"
    [[ "$said" == *"code page 932"* ]] || fail "the host in 表ア ran under another code page: $said"
    check_beside "$drive/表ア" KanjiHost
    place Kanji KanjiHome.exe
    QEN_WYX_HOME='Q:\表ア home' wine_in ja_JP.UTF-8 'Q:\Kanji\KanjiHome.exe' >/dev/null ||
        fail "the host of QEN_WYX_HOME 表ア home failed"
    [ "$(names "$drive/表ア home")" = "KanjiHome.ini|logs|" ] || fail "表ア home holds $(names "$drive/表ア home")"
    [ "$(names "$drive/Kanji")" = "KanjiHome.exe|QEN_WYX.dll|" ] || fail "Kanji holds $(names "$drive/Kanji")"
else
    fail "no Japanese locale could be built (package locales)"
fi
# HOLKMgr: the data folder of the drive the first host of a usable path stored.
[ "$(names "$drive")" = "Apps|HOLKMgr|Kanji|Kurse Ü|Named|Program Files|Программа|表ア|表ア home|" ] || fail "drive Q: holds $(names "$drive")"

# wyx.exe: names outside the code page, an output folder of a name with a space and Ü.
mkdir -p "$drive/data"
cp "$bars" "$drive/data/Kurse Ü.csv"
cp "$bars" "$drive/data/Курсы.csv"
own "$drive/data"
wine_in C.UTF-8 "$wyx" replay 'Q:\data\Kurse Ü.csv' --no-chart --out 'Q:\data\out Ü' >/dev/null ||
    fail "wyx.exe could not replay Kurse Ü.csv into out Ü"
wine_in C.UTF-8 "$wyx" replay 'Q:\data\Курсы.csv' --no-chart --out 'Q:\data\вывод' >/dev/null ||
    fail "wyx.exe could not replay Курсы.csv into вывод"
[ -s "$drive/data/out Ü/Kurse Ü.csv" ] || fail "no results out Ü/Kurse Ü.csv"
[ -s "$drive/data/вывод/Курсы.csv" ] || fail "no results вывод/Курсы.csv"
cmp -s "$drive/data/out Ü/Kurse Ü.csv" "$drive/data/вывод/Курсы.csv" || fail "the two replays differ"
help="$(wine_in C.UTF-8 "$wyx" --help)"
[[ "$help" != *scan* ]] || fail "wyx.exe --help lists scan"
help="$(wine_in C.UTF-8 "$wyx" replay --help)"
[[ "$help" != *PNG* ]] || fail "wyx.exe replay --help promises PNG charts"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all path checks passed"
