#!/usr/bin/env bash
# Measures the figures of docs/indicator.md with the replay tool and redraws its pictures:
# the warm-up, how the level depends on the length of the replayed history and on intrabar
# calls, and three charts of the same bars with different parameters (docs/indicator/*.png).
#
#   scripts/indicator-figures.sh [WYX]    WYX: the replay tool (default: the one run-sample.sh builds)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wyx="${1:-$QEN_BUILD_ROOT/sample/tools/wyx/wyx}"
[ -x "$wyx" ] || die "no replay tool at $wyx (run scripts/run-sample.sh first)"
sample="$QEN_ROOT/data/sample_daily.csv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QEN_WYX_HOME="$work/home" QEN_REGISTRY_FILE="$work/registry.ini"

replay() { "$wyx" replay "$@" --symbol sample_daily >/dev/null; }

# compare A.csv B.csv: bars with a level in both (the last call of each bar counts), how many
# differ (of all, and of the last 100), the largest difference, and the last bar's mean
# magnitude and run count in each.
compare() {
    awk -F, '
        FNR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; file++; next }
        $(col["level"]) == "" { next }
        file == 1 {
            level[$(col["date"])] = $(col["level"])
            avg1 = $(col["momentum_average"]); run1 = $(col["run_count"])
            next
        }
        {
            d = $(col["date"])
            if (!(d in last)) order[++days] = d
            last[d] = $(col["level"]); avg2 = $(col["momentum_average"]); run2 = $(col["run_count"])
        }
        END {
            for (j = 1; j <= days; ++j) {
                d = order[j]
                if (!(d in level)) continue
                n++
                diff = last[d] - level[d]; if (diff < 0) diff = -diff
                if (diff > 0) { differ++; if (j > days - 100) tail++ }
                if (diff > most) most = diff
            }
            printf "%d bars, level differs in %d (%.1f %%, %d of the last 100), by up to %d; ", n, differ, 100 * differ / n, tail, most
            printf "on the last bar mean magnitude %s against %s, run count %s against %s\n", avg2, avg1, run2, run1
        }' "$1" "$2"
}

replay "$sample" --no-chart --out "$work/full"
full="$work/full/sample_daily.csv"
awk -F, 'NR > 1 && $9 != "0" { print "warm-up: first result on bar " $2 " (" $3 ") with window 20"; exit }' "$full"

total=$(($(wc -l <"$sample") - 1))
for n in 500 1000 2000; do
    { head -n 1 "$sample"; tail -n "$n" "$sample"; } >"$work/last$n.csv"
    replay "$work/last$n.csv" --no-chart --out "$work/h$n"
    printf 'last %d of %d bars against the whole history: ' "$n" "$total"
    compare "$full" "$work/h$n/last$n.csv"
done
for k in 2 4; do
    replay "$sample" --no-chart --intrabar "$k" --out "$work/i$k"
    printf '%d calls per bar against one: ' "$k"
    compare "$full" "$work/i$k/sample_daily.csv"
done

# The pictures: the same 160 bars with three settings.
pictures="$QEN_ROOT/docs/indicator"
mkdir -p "$pictures"
draw() {
    local name=$1
    shift
    replay "$sample" --from 2019-06-01 --to 2020-01-15 --out "$work/$name" "$@"
    cp "$work/$name/sample_daily.png" "$pictures/$name.png"
    echo "picture: docs/indicator/$name.png ($*)"
    # What the picture shows: sign changes, lowest and highest level, neutral bars (-1 to 1),
    # over the charted stretch and its parts.
    awk -F, '
        FNR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        $(col["level"]) == "" { next }
        { d = $(col["date"]); l = $(col["level"]) + 0 }
        d >= "2019-06-01" && d <= "2020-01-15" {
            if (n++ && (l > 0) != (prev > 0)) changes++
            prev = l
            if (l < lo || n == 1) lo = l; if (l > hi || n == 1) hi = l
            if (l >= -1 && l <= 1) neutral++
        }
        d >= "2019-06-01" && d <= "2019-07-31" { if (l < jlo || !jn++) jlo = l; if (l > jhi || jn == 1) jhi = l }
        d >= "2019-10-15" && d <= "2019-11-15" { if (l < olo || !on++) olo = l }
        END {
            printf "  %d bars: %d sign changes, levels %d to %d, %d neutral; June-July %d to %d; lowest mid-October to mid-November %d\n",
                   n, changes, lo, hi, neutral, jlo, jhi, olo
        }' "$work/$name/sample_daily.csv"
}
draw defaults --window 20 --smoothing 3 --sensitivity 25
draw fast --window 10 --smoothing 1 --sensitivity 25
draw calm --window 40 --smoothing 5 --sensitivity 50
