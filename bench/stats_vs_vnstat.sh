#!/usr/bin/env bash
# Ten years of traffic history dumped as JSON: `quibnetd --stats --json` over 3650 daily files
# beside vnStat's own dump of the same days from its database (`vnstat --json d 0`, and its 87600
# hours with `vnstat --json h 0`), when vnStat is installed. Wall time, median of RUNS (default 10)
# runs each, warm cache.
#
#   bench/stats_vs_vnstat.sh [BUILD_DIR]
#
# vnStat's database is made in a scratch folder with its own configuration (vnstatd --initdb,
# vnstat --add -i lo) and filled with the days and hours of the daily files; no vnStat daemon runs
# and the system's database is never touched.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
runs=${RUNS:-10}
if ! command -v vnstat >/dev/null || ! command -v vnstatd >/dev/null; then
    echo "stats_vs_vnstat: vnstat is not installed; nothing to compare" >&2
    exit 0
fi
# shellcheck source=../scripts/lib/scratch.sh
source "$root/scripts/lib/scratch.sh"

home=$work/home
python3 "$root/scripts/lib/make-history.py" "$home/LOGFILES" 20150101 3650
mkdir -p "$work/vnstat"
cat >"$work/vnstat.conf" <<CONF
DatabaseDir "$work/vnstat"
HourlyDays -1
DailyDays -1
MonthlyMonths -1
YearlyYears -1
CONF
vnstatd --config "$work/vnstat.conf" --initdb >/dev/null
vnstat --config "$work/vnstat.conf" --add -i lo >/dev/null
/usr/bin/python3 - "$home/LOGFILES" "$work/vnstat/vnstat.db" <<'PY'
import os, sqlite3, sys
logs, db = sys.argv[1], sys.argv[2]
c = sqlite3.connect(db)
(iface,) = c.execute("select id from interface where name='lo'").fetchone()
for name in sorted(os.listdir(logs)):
    day = "%s-%s-%s" % (name[0:4], name[4:6], name[6:8])
    values = {}
    for line in open(os.path.join(logs, name)):
        if "=" in line:
            k, v = line.strip().split("=")
            values[k] = int(v) * 1024
    rx = tx = 0
    for h in range(24):
        d, u = values.get("D%02d" % h, 0), values.get("U%02d" % h, 0)
        rx, tx = rx + d, tx + u
        c.execute("insert into hour(interface, date, rx, tx) values (?, ?, ?, ?)", (iface, "%s %02d:00:00" % (day, h), d, u))
    c.execute("insert into day(interface, date, rx, tx) values (?, ?, ?, ?)", (iface, day, rx, tx))
c.commit()
PY

# Median wall time in milliseconds of a command run RUNS times, its output thrown away.
median_ms() {
    local i start end
    local -a times=()
    for i in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2) / 1000}'
}

days=$(vnstat --config "$work/vnstat.conf" -i lo --json d 0 | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["interfaces"][0]["traffic"]["day"]))')
ours=$(median_ms "$build/bin/quibnetd" --home "$home" --stats --json)
theirs_days=$(median_ms vnstat --config "$work/vnstat.conf" -i lo --json d 0)
theirs_hours=$(median_ms vnstat --config "$work/vnstat.conf" -i lo --json h 0)
echo "ten years as JSON ($days days), median of $runs runs:"
echo "  quibnetd --stats --json (3650 daily files, every hour read): $ours ms"
echo "  vnstat --json d 0 (3650 days from its database):            $theirs_days ms"
echo "  vnstat --json h 0 (87600 hours from its database):          $theirs_hours ms"
