#!/usr/bin/env bash
#
# Times Zelga listing a call-history file against util-linux `last` listing a
# wtmp file with as many records, and compares their peak memory.
#
# Usage:
#   cmake --workflow --preset release      # builds build/release/{zelga,mkhistory}
#   bench/run.sh [ZELGA MKHISTORY]
#
# ZELGA and MKHISTORY default to build/release/zelga and build/release/mkhistory
# under the repository root.  If no paths are given and those are missing, the
# two targets are built with cmake in a scratch build dir that is removed after.
#
# Environment: RUNS (timed runs per command, default 5; the median is shown),
# ZELGA_ARGS (options after the file name; default "/D:-1", no day-run limit,
# so that every record is listed as last lists every one),
# FLAT_KIB (RSS growth still counted as flat, default 300).
#
# For each count (32,768 and 1,000,000) it makes a history file with
# `mkhistory many N` and a wtmp file of N records with `utmpdump -r`, then
# times `zelga FILE </dev/null >/dev/null` and `last -f WTMP >/dev/null` and
# reads their maximum resident set size from GNU time (/usr/bin/time).
# Timing here is informative only: it exits 0 unless something could not run.

set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
flat_kib=${FLAT_KIB:-300}
read -r -a zargs <<< "${ZELGA_ARGS-/D:-1}"
counts=(32768 1000000)

die() { echo "bench: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ $# -ge 2 ]; then
	zelga=$1 mkhistory=$2
else
	zelga=$root/build/release/zelga mkhistory=$root/build/release/mkhistory
	if [ ! -x "$zelga" ] || [ ! -x "$mkhistory" ]; then
		echo "bench: no release build; building in a scratch dir" >&2
		cmake -S "$root" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
		      -DZELGA_TESTS=OFF >/dev/null || die "cmake configure failed"
		cmake --build "$tmp/build" --target zelga mkhistory >/dev/null ||
			die "cmake build failed"
		zelga=$tmp/build/zelga mkhistory=$tmp/build/mkhistory
	fi
fi
[ -x "$zelga" ] || die "not executable: $zelga"
[ -x "$mkhistory" ] || die "not executable: $mkhistory"
command -v last >/dev/null && command -v utmpdump >/dev/null ||
	die "util-linux last and utmpdump are needed"
gnutime=/usr/bin/time
if [ ! -x "$gnutime" ]; then
	echo "bench: /usr/bin/time (GNU time) is missing; skipping peak memory" >&2
	gnutime=
fi

# N records in utmpdump's text format: login/logout pairs on 64 ttys,
# one event every 37 seconds from 2023-11-14 22:13:20 UTC.
wtmp_text() {
	awk -v n="$1" 'BEGIN {
		for (i = 0; i < n; i++) {
			k = int(i / 2) % 64
			t = strftime("%Y-%m-%dT%H:%M:%S", 1700000000 + 37 * i, 1)
			if (i % 2 == 0)
				printf "[7] [%05d] [%-4s] [%-8s] [%-12s] [%-20s] [%-15s] [%s,000000+00:00]\n",
					1000 + k, "ts" k, "user" k, "pts/" k, "host" k ".example", "192.0.2." k, t
			else
				printf "[8] [%05d] [%-4s] [%-8s] [%-12s] [%-20s] [%-15s] [%s,000000+00:00]\n",
					1000 + k, "ts" k, "", "pts/" k, "", "0.0.0.0", t
		}
	}'
}

# Median wall time in milliseconds of RUNS runs of "$@" (stdin, stdout null).
wall_ms() {
	local i t0 t1 us=()
	for ((i = 0; i < runs; i++)); do
		t0=${EPOCHREALTIME/[.,]/}
		"$@" </dev/null >/dev/null || die "failed: $*"
		t1=${EPOCHREALTIME/[.,]/}
		us+=($((t1 - t0)))
	done
	printf '%s\n' "${us[@]}" | sort -n |
		awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

# Peak resident set size in KiB of "$@", or "-" without GNU time.
peak_kib() {
	if [ -z "$gnutime" ]; then echo -; return; fi
	"$gnutime" -f '%M' -o "$tmp/rss" "$@" </dev/null >/dev/null || die "failed: $*"
	tail -n 1 "$tmp/rss"
}

declare -A zt lt zm lm zl
for n in "${counts[@]}"; do
	hist=$tmp/history.$n wtmp=$tmp/wtmp.$n
	"$mkhistory" many "$n" "$hist" || die "mkhistory failed"
	wtmp_text "$n" | utmpdump -r -o "$wtmp" 2>"$tmp/err" ||
		{ cat "$tmp/err" >&2; die "utmpdump -r failed"; }
	[ "$(last -f "$wtmp" | grep -c '^user')" -eq $(((n + 1) / 2)) ] ||
		die "last does not read $wtmp as expected"
	zl[$n]=$("$zelga" "$hist" "${zargs[@]}" </dev/null |
		 grep -cE '^[ 0-9][0-9]/[0-9]{2}/[0-9]{4} ' || true)
	zt[$n]=$(wall_ms "$zelga" "$hist" "${zargs[@]}")
	lt[$n]=$(wall_ms last -f "$wtmp")
	zm[$n]=$(peak_kib "$zelga" "$hist" "${zargs[@]}")
	lm[$n]=$(peak_kib last -f "$wtmp")
done

echo "zelga: $zelga ${zargs[*]}"
echo "last:  $(command -v last) ($(last --version))"
echo "median of $runs runs, wall time in ms; peak RSS in KiB"
echo
printf '%9s %10s %10s %7s %11s %11s %12s\n' \
	count "zelga ms" "last ms" ratio "zelga RSS" "last RSS" "zelga lines"
for n in "${counts[@]}"; do
	ratio=$(awk -v z="${zt[$n]}" -v l="${lt[$n]}" \
		'BEGIN { if (l > 0) printf "%.3f", z / l; else print "-" }')
	printf '%9s %10s %10s %7s %11s %11s %12s\n' \
		"$n" "${zt[$n]}" "${lt[$n]}" "$ratio" "${zm[$n]}" "${lm[$n]}" "${zl[$n]}"
done
echo

for n in "${counts[@]}"; do
	if awk -v z="${zt[$n]}" -v l="${lt[$n]}" 'BEGIN { exit !(z * 10 <= l) }'; then
		echo "$n records: zelga takes at most a tenth of last's time: yes"
	else
		echo "$n records: zelga takes at most a tenth of last's time: no"
	fi
done
small=${counts[0]} big=${counts[-1]}
if [ -n "$gnutime" ]; then
	grow=$((zm[$big] - zm[$small]))
	if [ "$grow" -le "$flat_kib" ]; then verdict=yes; else verdict=no; fi
	echo "zelga peak RSS flat from $small to $big records" \
	     "(grew $grow KiB, limit $flat_kib): $verdict"
fi
for n in "${counts[@]}"; do
	[ "${zl[$n]}" -eq "$n" ] ||
		echo "note: zelga listed ${zl[$n]} of $n calls (it stops after 365 days; ZELGA_ARGS=/D:-1 lists all)"
done
exit 0
