#!/usr/bin/env bash
#
# Times both editions of Zelga listing call-history files of 32,768 and
# 1,000,000 calls, side by side in one run with what bounds them: `cat` of
# the same listing, and the floor program bench/floor.cpp (the call lines
# alone, made by hand); and zelga's rows for scripts (--format json) and a
# selection that keeps every call (--address '*') beside its screen
# listing; and zelga on binkd logs (made by tools/mkbinkdlog.cpp) beside
# `wc -l` of the same log and beside a history file; reports the ratios
# the project aims at, peak memory and start-up time.
#
# Usage:
#   cmake --workflow --preset release     # zelga, pexhost, the plug-in,
#                                         # mkhistory, mkbinkdlog
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release under the repository root.  When it is
# not given and that build lacks a program, the programs are built with cmake
# in a scratch directory that is removed after.  The floor is
# BUILD_DIR/bench/zelga_floor; if missing it is compiled with c++ into the
# scratch directory.
#
# Every listing is of all calls (/D:-1), written to /dev/null:
#   cat        cat LISTING, LISTING being zelga's output for the same file
#   floor      zelga_floor FILE
#   zelga      zelga FILE /D:-1 </dev/null, and with /R
#   json       zelga FILE --format json /D:-1 </dev/null
#   address    zelga FILE --address '*' /D:-1 </dev/null: every call selected
#   --stats    zelga FILE --stats, FILE of 1,000,000 calls from 5,000 systems
#              over three years (mkhistory spread), beside zelga FILE /D:-1;
#              and of 1,000,000 calls from 200 systems, the first dated year
#              1 (a span of 740,000 days), beside its listing; and
#              zelga FILE --stats --format json, FILE of 1,000,000 calls
#              each from a system of its own (mkhistory distinct), its
#              time and peak RSS (target: under 120 MB)
#   pexhost    pexhost --lines 0 --color never zelgapex.pex FILE /D:-1, and
#              with /R; standard input holds one key for the last wait
#   last -f    util-linux last on a wtmp file of as many records (when last
#              and utmpdump are there and LAST is not 0)
#   binkd      on a binkd log of 1,000,000 sessions (some 22 lines and
#              1.3 KiB each, 1.3 GiB in the scratch directory):
#              zelga LOG --format json beside wc -l LOG (target: within
#              4 times), zelga LOG --stats beside the json (target: within
#              1.2 times), and the peak RSS of the json (target: at most
#              200 bytes a session and 4 MiB); zelga LOG /D:-1 on a log of
#              10,000 sessions beside zelga FILE /D:-1 on a history file of
#              10,000 calls (target: under 2 times); and mkbinkdlog itself,
#              writing the large log to /dev/null
# Each round runs every command once, in turn; the median of RUNS rounds is
# shown, in milliseconds of wall time.  Where hyperfine is installed
# (tools/deps bench), the pairs the targets weigh most, zelga beside
# cat at 32,768 calls and beside the floor at 1,000,000, and the three
# pairs of the binkd logs, are also timed by it (-N: no shell in
# between), RUNS runs each after warm-up runs (20 times as many, at least
# 100, for the few milliseconds at 32,768 calls and 10,000 sessions), in
# five batches of each command taken in turn, the ratio the median of
# the batches' ratios.
#
# Before timing, the floor's output must equal zelga's call lines, for each
# size and for a file of records of any values (negative numbers, control
# bytes, names without a NUL); each program must list every call (json one
# line per call, each an object); the listing with --address '*' must
# be the one without it, byte for byte; and zelga's json of a binkd log
# must hold as many sessions, and as many of them OK, as mkbinkdlog
# --summary says it wrote, and its listing of the small log every
# session.  If not, the run stops with status 1.  A zelga that does not
# read binkd logs is said, and the binkd section then times wc -l and
# mkbinkdlog alone.  The targets are informative: the run exits 0 unless
# something could not run or check.
#
# Environment:
#   RUNS          timed rounds (default 9)
#   STARTUP_RUNS  runs on an empty file for the start-up time (default 51)
#   FLAT_KIB      growth of peak RSS from the small to the large file still
#                 counted as flat (default 300)
#   LAST=0        leave out util-linux last
#   CALLGRIND=0   leave out the instructions per call line, which valgrind's
#                 callgrind counts (when valgrind is there) for zelga and the
#                 floor on 1,000,000 calls, less an empty file's run
#   HYPERFINE=0   leave out hyperfine's timings
#   BINKD=0       leave out the binkd logs
#   STRACE=1      also count pexhost's (and zelga's) lseek, read and pread64
#                 calls with strace -c -f on 1,000,000 calls (slow: strace
#                 stops at every system call)
#
# Peak RSS needs GNU time (/usr/bin/time); without it that part is skipped.
# zelga clears the screen of its controlling terminal at every run, so run
# from a terminal the benchmark detaches from it first (setsid), as it is in
# CI.

# shellcheck disable=SC2317  # the run_ functions are called as "run_$name"
set -euo pipefail

# Detached from the terminal: a signal to this script ends the benchmark's
# whole session.
if [ -z "${ZELGA_BENCH_SESSION-}" ] && { : </dev/tty; } 2>/dev/null; then
	command -v setsid >/dev/null || { echo "bench: setsid is needed" >&2; exit 1; }
	session=$(mktemp)
	ZELGA_BENCH_SESSION=$session setsid -w "$0" "$@" &
	child=$!
	trap '[ -s "$session" ] && kill -TERM -- "-$(cat "$session")" 2>/dev/null' INT TERM HUP
	status=0
	while kill -0 "$child" 2>/dev/null; do
		wait "$child" && status=0 || status=$?
	done
	rm -f "$session"
	exit "$status"
fi
[ -z "${ZELGA_BENCH_SESSION-}" ] || echo $$ >"$ZELGA_BENCH_SESSION"

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-9}
startup_runs=${STARTUP_RUNS:-51}
flat_kib=${FLAT_KIB:-300}
counts=(32768 1000000)
small=${counts[0]} big=${counts[-1]}
export LC_ALL=C

die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }

for v in runs startup_runs flat_kib; do
	if ! [[ ${!v} =~ ^[0-9]+$ ]] || [ "${!v}" -lt 1 ]; then
		die "$v must be a positive number, not '${!v}'"
	fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- the programs -----------------------------------------------------------

build=${1:-$root/build/release}
progs=(zelga pexhost zelgapex.pex mkhistory mkbinkdlog)
missing=
for p in "${progs[@]}"; do [ -e "$build/$p" ] || missing="$missing $p"; done
if [ -n "$missing" ]; then
	[ $# -eq 0 ] || die "$build lacks$missing"
	note "no release build; building in a scratch dir"
	cmake -S "$root" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DZELGA_TESTS=OFF \
	      >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log" >&2; die "cmake configure failed"; }
	cmake --build "$tmp/build" --target zelga pexhost zelgapex mkhistory mkbinkdlog \
	      >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log" >&2; die "cmake build failed"; }
	cmake --build "$tmp/build" --target zelga_floor >/dev/null 2>&1 || true
	build=$tmp/build
fi
zelga=$build/zelga pexhost=$build/pexhost plugin=$build/zelgapex.pex
mkhistory=$build/mkhistory mkbinkdlog=$build/mkbinkdlog floor=$build/bench/zelga_floor
for p in "$zelga" "$pexhost" "$mkhistory" "$mkbinkdlog"; do [ -x "$p" ] || die "not executable: $p"; done
[ -f "$plugin" ] || die "no plug-in: $plugin"
if [ ! -x "$floor" ]; then
	command -v c++ >/dev/null || die "no $floor, and no c++ to compile it"
	floor=$tmp/zelga_floor
	floor_note=" (compiled from bench/floor.cpp for this run)"
	c++ -O2 -std=c++17 -Wall -Wextra -Wformat=2 -Wshadow -Wl,--as-needed -I "$root/unix" \
	    -o "$floor" "$root/bench/floor.cpp" || die "cannot compile bench/floor.cpp"
fi

gnutime=/usr/bin/time
[ -x "$gnutime" ] || { note "/usr/bin/time (GNU time) is missing; skipping peak memory"; gnutime=; }
use_last=0
if [ "${LAST:-1}" != 0 ]; then
	if command -v last >/dev/null && command -v utmpdump >/dev/null; then
		use_last=1
	else
		note "util-linux last or utmpdump is missing; leaving last out"
	fi
fi
use_callgrind=0
if [ "${CALLGRIND:-1}" != 0 ]; then
	if command -v valgrind >/dev/null; then
		use_callgrind=1
	else
		note "valgrind is missing; leaving out the instructions per call line"
	fi
fi
use_hyperfine=0
if [ "${HYPERFINE:-1}" != 0 ]; then
	if command -v hyperfine >/dev/null; then
		use_hyperfine=1
	else
		note "hyperfine is missing; the timings are the rounds' alone"
	fi
fi
[ "${STRACE:-0}" = 0 ] || command -v strace >/dev/null || die "STRACE=1 needs strace"

# The one key pexhost's last wait takes: at the end of its input the caller
# has hung up, and the session would end with 129.
key=$tmp/key
printf '\n' >"$key"
empty=$tmp/empty
: >"$empty"

# --- what each program lists ------------------------------------------------

# A call line begins with the date, the time and the address; no other line
# of either edition's output does.
callre='^ *-?[0-9]+/-?[0-9]+/ *-?[0-9]+ +-?[0-9]+:-?[0-9]+ -?[0-9]+:-?[0-9]+/-?[0-9]+\.-?[0-9]+ '

# N records of 16-bit fields mixing small, edge and any values, bytes 0-255
# in the name with its NUL anywhere or nowhere, then a piece of a record.
edge_history() {
	awk -v n="$1" -v seed=1 '
	function put16(v) { v = (v + 65536) % 65536; printf "%c%c", v % 256, int(v / 256) }
	function value(r) {
		r = rand()
		if (r < 0.3) return edge[int(rand() * ne)]
		if (r < 0.6) return int(rand() * 241) - 120
		return int(rand() * 65536) - 32768
	}
	BEGIN {
		ne = split("-32768 32767 -10000 -9999 -1000 -999 -100 -99 -10 -9 -1 0 1 9 10 99 100 999 1000 9999 10000", e, " ")
		for (i = 1; i <= ne; i++) edge[i - 1] = e[i] + 0
		srand(seed)
		for (k = 0; k < n; k++) {
			for (f = 0; f < 10; f++) put16(value())
			printf "%c", int(rand() * 256)
			cut = int(rand() * 81)
			for (i = 0; i < 80; i++) printf "%c", i == cut ? 0 : int(rand() * 256)
			printf "%c", int(rand() * 256)
		}
		for (i = 0; i < 50; i++) printf "A"
	}'
}

# The floor's output against zelga's call lines of history file $1 (whose
# full zelga output is in $2); $3 names the file in messages.
check_floor() {
	grep -E "$callre" "$2" >"$tmp/zelga.lines" || true
	"$floor" "$1" >"$tmp/floor.lines" || die "the floor failed on $3"
	if ! cmp -s "$tmp/zelga.lines" "$tmp/floor.lines"; then
		keep=$(mktemp -d "${TMPDIR:-/tmp}/zelga-bench.XXXXXX")
		cp "$1" "$keep/history"
		cp "$tmp/zelga.lines" "$keep/zelga.lines"
		cp "$tmp/floor.lines" "$keep/floor.lines"
		cmp "$keep/zelga.lines" "$keep/floor.lines" >&2 || true
		die "the floor's lines differ from zelga's call lines on $3 (kept in $keep)"
	fi
}

edge=$tmp/edge.dat
edge_history 4096 >"$edge"
"$zelga" "$edge" /D:-1 </dev/null >"$tmp/edge.out" || die "zelga failed on the edge-value file"
[ "$(grep -cE "$callre" "$tmp/edge.out")" -eq 4096 ] ||
	die "zelga did not list the 4096 calls of the edge-value file"
check_floor "$edge" "$tmp/edge.out" "a file of edge values"

pex_same=yes
for n in "${counts[@]}"; do
	hist=$tmp/history.$n list=$tmp/listing.$n
	"$mkhistory" many "$n" "$hist" || die "mkhistory failed"
	"$zelga" "$hist" /D:-1 </dev/null >"$list" || die "zelga failed on $n calls"
	got=$(grep -cE "$callre" "$list" || true)
	[ "$got" -eq "$n" ] || die "zelga listed $got of $n calls"
	"$zelga" "$hist" --format json /D:-1 </dev/null >"$tmp/json.out" ||
		die "zelga --format json failed on $n calls"
	got=$(grep -c '^{.*}$' "$tmp/json.out" || true)
	if [ "$got" -ne "$n" ] || [ "$(wc -l <"$tmp/json.out")" -ne "$n" ]; then
		die "zelga --format json wrote $got objects for $n calls"
	fi
	"$zelga" "$hist" --address '*' /D:-1 </dev/null >"$tmp/address.out" ||
		die "zelga --address '*' failed on $n calls"
	cmp -s "$tmp/address.out" "$list" ||
		die "zelga --address '*' did not list what zelga lists without it, on $n calls"
	check_floor "$hist" "$list" "$n calls"
	"$pexhost" --lines 0 --color never "$plugin" "$hist" /D:-1 <"$key" >"$tmp/pex.out" ||
		die "pexhost failed on $n calls"
	grep -E "$callre" "$tmp/pex.out" >"$tmp/pex.lines" || true
	got=$(wc -l <"$tmp/pex.lines")
	[ "$got" -eq "$n" ] || die "pexhost listed $got of $n calls"
	# The editions pad the address to widths of their own: the same calls
	# are the same fields in the same order.
	tr -s ' ' <"$tmp/pex.lines" >"$tmp/pex.fields"
	tr -s ' ' <"$tmp/zelga.lines" >"$tmp/zelga.fields"
	if [ "$pex_same" = yes ] && ! cmp -s "$tmp/pex.fields" "$tmp/zelga.fields"; then
		l=$(cmp "$tmp/zelga.fields" "$tmp/pex.fields" | awk '{ print $NF }' || true)
		pex_same="no, first on line $l of $n calls:"
		pex_diff="  zelga:   $(sed -n "${l}p" "$tmp/zelga.lines")"$'\n'
		pex_diff+="  pexhost: $(sed -n "${l}p" "$tmp/pex.lines")"
	fi
	if [ "$use_last" = 1 ]; then
		# Login/logout pairs on 64 ttys, one event every 37 seconds from
		# 2023-11-14 22:13:20 UTC.
		awk -v n="$n" 'BEGIN {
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
		}' | utmpdump -r -o "$tmp/wtmp.$n" 2>"$tmp/err" ||
			{ cat "$tmp/err" >&2; die "utmpdump -r failed"; }
		[ "$(last -f "$tmp/wtmp.$n" | grep -c '^user')" -eq $(((n + 1) / 2)) ] ||
			die "last does not read $tmp/wtmp.$n as expected"
	fi
done

# --- the binkd logs ---------------------------------------------------------

# A log of 1,000,000 sessions and one of 10,000, and a history file of
# 10,000 calls for the small one's listing to be weighed against.
use_binkd=0
[ "${BINKD:-1}" = 0 ] || use_binkd=1
binkd_big=$big binkd_small=10000
binkd_reads=0
if [ "$use_binkd" = 1 ]; then
	blog=$tmp/binkd.$binkd_big blog_small=$tmp/binkd.$binkd_small
	bhist=$tmp/history.$binkd_small
	"$mkbinkdlog" "$binkd_big" "$blog" --summary 2>"$tmp/binkd.summary" ||
		{ cat "$tmp/binkd.summary" >&2; die "mkbinkdlog failed"; }
	"$mkbinkdlog" "$binkd_small" "$blog_small" || die "mkbinkdlog failed"
	"$mkhistory" many "$binkd_small" "$bhist" || die "mkhistory failed"
	# summary KEY: the count mkbinkdlog --summary gave for KEY.
	summary() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' \
			"$tmp/binkd.summary"; }
	[ "$(summary sessions)" = "$binkd_big" ] || die "mkbinkdlog did not write $binkd_big sessions"
	blines=$(wc -l <"$blog")
	bmib=$(($(wc -c <"$blog") / 1048576))
	# A zelga of history files alone reads the log as records of nonsense.
	if "$zelga" "$blog_small" --format json /D:-1 </dev/null >"$tmp/json.out" 2>"$tmp/err" &&
		head -n 1 "$tmp/json.out" | grep -q '"direction":'; then
		binkd_reads=1
	else
		binkd_why=$(head -n 1 "$tmp/err")
		binkd_why=${binkd_why:-its rows have no direction}
		note "zelga does not read binkd logs ($binkd_why); timing wc -l and mkbinkdlog alone"
	fi
fi
if [ "$binkd_reads" = 1 ]; then
	"$zelga" "$blog" --format json /D:-1 </dev/null >"$tmp/json.out" ||
		die "zelga --format json failed on the binkd log"
	got=$(grep -c '^{.*}$' "$tmp/json.out" || true)
	if [ "$got" -ne "$binkd_big" ] || [ "$(wc -l <"$tmp/json.out")" -ne "$binkd_big" ]; then
		die "zelga --format json wrote $got objects for $binkd_big sessions"
	fi
	got=$(grep -c '"result":"ok"' "$tmp/json.out" || true)
	[ "$got" -eq "$(summary ok)" ] ||
		die "zelga --format json has $got sessions OK, mkbinkdlog wrote $(summary ok)"
	rm -f "$tmp/json.out"
	"$zelga" "$blog" --stats </dev/null >/dev/null || die "zelga --stats failed on the binkd log"
	"$zelga" "$blog_small" /D:-1 </dev/null >"$tmp/listing.out" ||
		die "zelga failed on the binkd log of $binkd_small sessions"
	got=$(grep -cE "$callre" "$tmp/listing.out" || true)
	[ "$got" -eq "$binkd_small" ] ||
		die "zelga listed $got of the $binkd_small sessions of the binkd log"
	rm -f "$tmp/listing.out"
fi

# --- timing -----------------------------------------------------------------

# The commands, on history file $hist, listing $list, wtmp file $wtmp; the
# arguments, if any, go before the command (GNU time, strace).
run_cat()       { "$@" cat "$list" </dev/null; }
run_floor()     { "$@" "$floor" "$hist" </dev/null; }
run_zelga()     { "$@" "$zelga" "$hist" /D:-1 </dev/null; }
run_zelga_r()   { "$@" "$zelga" "$hist" /D:-1 /R </dev/null; }
run_json()      { "$@" "$zelga" "$hist" --format json /D:-1 </dev/null; }
run_address()   { "$@" "$zelga" "$hist" --address '*' /D:-1 </dev/null; }
run_pexhost()   { "$@" "$pexhost" --lines 0 --color never "$plugin" "$hist" /D:-1 <"$key"; }
run_pexhost_r() { "$@" "$pexhost" --lines 0 --color never "$plugin" "$hist" /D:-1 /R <"$key"; }
run_last()      { "$@" last -f "$wtmp" </dev/null; }
run_true()      { "$@" /bin/true </dev/null; }
# On the binkd logs $blog and $blog_small, and the history file $bhist.
run_bwc()       { "$@" wc -l "$blog" </dev/null; }
run_bgen()      { "$@" "$mkbinkdlog" "$binkd_big" - </dev/null; }
run_bjson()     { "$@" "$zelga" "$blog" --format json /D:-1 </dev/null; }
run_bstats()    { "$@" "$zelga" "$blog" --stats </dev/null; }
run_blist()     { "$@" "$zelga" "$blog_small" /D:-1 </dev/null; }
run_bhist()     { "$@" "$zelga" "$bhist" /D:-1 </dev/null; }
run_bjson_small() { "$@" "$zelga" "$blog_small" --format json /D:-1 </dev/null; }

cmds=(cat floor zelga zelga_r pexhost pexhost_r json address)
[ "$use_last" = 0 ] || cmds+=(last)

declare -A us   # "n name" -> the run times in microseconds

# One timed run of run_$2, its times kept under key $1.
tick() {
	local t0 t1
	t0=${EPOCHREALTIME/[.,]/}
	"run_$2" >/dev/null || die "failed: $2 on ${hist##*/}"
	t1=${EPOCHREALTIME/[.,]/}
	us[$1]+=" $((t1 - t0))"
}

# The median of the times under key $1, in ms.
median_ms() {
	# shellcheck disable=SC2086
	printf '%s\n' ${us[$1]} | sort -n |
		awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

for n in "${counts[@]}"; do
	hist=$tmp/history.$n list=$tmp/listing.$n wtmp=$tmp/wtmp.$n
	for c in "${cmds[@]}"; do "run_$c" >/dev/null || die "failed: $c on $n calls"; done
	for ((r = 0; r < runs; r++)); do
		for c in "${cmds[@]}"; do tick "$n $c" "$c"; done
	done
done

# --stats on calls from 5,000 systems over three years, beside the plain
# listing of the same file; and the peak memory of both.
spread=$tmp/spread.dat
"$mkhistory" spread "$big" 5000 1095 "$spread" || die "mkhistory spread failed"
"$zelga" "$spread" --stats --format json </dev/null >"$tmp/stats.json" ||
	die "zelga --stats failed on $big calls"
grep -q "\"calls\":$big,\"undated\":0,\"systems\":5000,\"days\":1095," "$tmp/stats.json" ||
	die "zelga --stats does not count $big calls from 5000 systems on 1095 days"
run_spread()       { "$@" "$zelga" "$spread" /D:-1 </dev/null; }
run_spread_stats() { "$@" "$zelga" "$spread" --stats </dev/null; }

# The same calls from 200 systems, the first one's year made 1: the
# charts must be as long as the calls make them, not the span.
stray=$tmp/stray.dat
"$mkhistory" spread "$big" 200 1095 "$tmp/stray.in" || die "mkhistory spread failed"
{ printf '\001\000'; tail -c +3 "$tmp/stray.in"; } >"$stray"
rm -f "$tmp/stray.in"
stray_lines=$("$zelga" "$stray" --stats </dev/null | wc -l) || die "zelga --stats failed on year 1"
[ "$stray_lines" -lt 1000 ] || die "zelga --stats wrote $stray_lines lines for 200 systems and year 1"
run_stray()        { "$@" "$zelga" "$stray" /D:-1 </dev/null; }
run_stray_stats()  { "$@" "$zelga" "$stray" --stats </dev/null; }
# A million systems, one call each: the figures' memory per system.
distinct=$tmp/distinct.dat
"$mkhistory" distinct "$big" "$distinct" || die "mkhistory distinct failed"
"$zelga" "$distinct" --stats --format json </dev/null >"$tmp/stats.json" ||
	die "zelga --stats failed on $big distinct systems"
grep -q "\"calls\":$big,\"undated\":0,\"systems\":$big," "$tmp/stats.json" ||
	die "zelga --stats does not count $big calls from $big systems"
rm -f "$tmp/stats.json"
run_distinct_stats() { "$@" "$zelga" "$distinct" --stats --format json </dev/null; }
for ((r = 0; r < runs; r++)); do
	for c in spread spread_stats stray stray_stats distinct_stats; do tick "$c" "$c"; done
done

# The binkd logs: wc -l and mkbinkdlog always, zelga when it reads them.
bcmds=(bwc bgen)
[ "$binkd_reads" = 0 ] || bcmds+=(bjson bstats blist bhist)
if [ "$use_binkd" = 1 ]; then
	hist=$blog
	for ((r = 0; r < runs; r++)); do
		for c in "${bcmds[@]}"; do tick "$c" "$c"; done
	done
fi

hist=$empty
for ((r = 0; r < startup_runs; r++)); do
	for c in true zelga pexhost; do tick "start $c" "$c"; done
done

declare -A ms
for k in "${!us[@]}"; do ms[$k]=$(median_ms "$k"); done

# --- peak memory, instructions, system calls ------------------------------

declare -A rss
if [ -n "$gnutime" ]; then
	for n in "${counts[@]}"; do
		hist=$tmp/history.$n
		for c in zelga pexhost json; do
			"run_$c" "$gnutime" -f '%M' -o "$tmp/rss" >/dev/null ||
				die "failed: $c under GNU time"
			rss[$n $c]=$(tail -n 1 "$tmp/rss")
		done
	done
fi

# Instructions that valgrind counts for "$@", on a history file.
instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$tmp/vg.log" \
		"$@" </dev/null >/dev/null || die "valgrind failed: $*"
	awk '/Collected :/ { print $NF }' "$tmp/vg.log"
}

if [ "$use_callgrind" = 1 ]; then
	hist=$tmp/history.$big
	declare -A ipl
	base=$(instructions "$zelga" "$empty" /D:-1)
	all=$(instructions "$zelga" "$hist" /D:-1)
	ipl[zelga]=$(((all - base) / big))
	all=$(instructions "$zelga" "$hist" /D:-1 /R)
	ipl[zelga_r]=$(((all - base) / big))
	base=$(instructions "$floor" "$empty")
	all=$(instructions "$floor" "$hist")
	ipl[floor]=$(((all - base) / big))
fi

# lseek, read and pread64 counts of strace -c -f for run_$1 on the large file.
syscalls() {
	local hist=$tmp/history.$big
	"run_$1" strace -c -f -o "$tmp/strace" >/dev/null || die "failed: $1 under strace"
	awk 'function get(s) { return s in n ? n[s] : 0 }
	     $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ { n[$NF] = $4 }
	     END { printf "%9d %9d %9d", get("lseek"), get("read"), get("pread64") }' "$tmp/strace"
}

# --- report -----------------------------------------------------------------

# ratio A B: A / B to two places, or "-".
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# met R T: whether ratio R is at most T.
met() { awk -v r="$1" -v t="$2" 'BEGIN { print (r != "-" && r + 0 <= t + 0) ? "met" : "not met" }'; }

echo "zelga:   $zelga ($("$zelga" --version 2>/dev/null || echo '?'))"
echo "pexhost: $pexhost $plugin"
echo "floor:   $floor${floor_note-}"
[ "$use_last" = 0 ] || echo "last:    $(command -v last) ($(last --version))"
echo "all calls listed (/D:-1) to /dev/null; wall time in ms, median of $runs rounds taken in turn"
echo "call lines: the floor's equal zelga's at every size and on edge values;" \
     "pexhost's hold zelga's fields: $pex_same"
[ -z "${pex_diff-}" ] || echo "$pex_diff"
echo

head=$(printf '%9s %8s %8s %8s %8s %8s %9s %8s %8s' calls cat floor zelga zelga/R pexhost pexhost/R \
	json address)
[ "$use_last" = 0 ] || head+=$(printf ' %8s' "last -f")
echo "$head"
for n in "${counts[@]}"; do
	line=$(printf '%9s' "$n")
	for c in "${cmds[@]}"; do
		w=8
		[ "$c" != pexhost_r ] || w=9
		line+=$(printf " %${w}s" "${ms[$n $c]}")
	done
	echo "$line"
done
echo

target() { # label ratio limit
	printf '  %-38s %6s  (target <= %s): %s\n' "$1" "$2" "$3" "$(met "$2" "$3")"
}
echo "targets"
target "zelga / cat at $small" "$(ratio "${ms[$small zelga]}" "${ms[$small cat]}")" 2
target "zelga / floor at $big" "$(ratio "${ms[$big zelga]}" "${ms[$big floor]}")" 1.3
target "pexhost / zelga at $big" "$(ratio "${ms[$big pexhost]}" "${ms[$big zelga]}")" 3
target "pexhost /R / zelga /R at $big" "$(ratio "${ms[$big pexhost_r]}" "${ms[$big zelga_r]}")" 3
target "json / zelga at $big" "$(ratio "${ms[$big json]}" "${ms[$big zelga]}")" 2
target "address '*' / zelga at $big" "$(ratio "${ms[$big address]}" "${ms[$big zelga]}")" 1.2
target "--stats / zelga, 5000 systems, 3 years" "$(ratio "${ms[spread_stats]}" "${ms[spread]}")" 2
echo "  (--stats ${ms[spread_stats]} ms, the listing ${ms[spread]} ms, $big calls)"
target "--stats / zelga, a call of year 1" "$(ratio "${ms[stray_stats]}" "${ms[stray]}")" 2
echo "  (--stats ${ms[stray_stats]} ms in $stray_lines lines, the listing ${ms[stray]} ms, $big calls)"
echo "  --stats --format json, $big systems of a call each: ${ms[distinct_stats]} ms"
echo
if [ "$use_last" = 1 ]; then
	for n in "${counts[@]}"; do
		r=$(ratio "${ms[$n zelga]}" "${ms[$n last]}")
		printf 'zelga / last -f at %s records: %s (at most a tenth: %s)\n' "$n" "$r" \
			"$(awk -v r="$r" 'BEGIN { print (r != "-" && r + 0 <= 0.1) ? "yes" : "no" }')"
	done
	echo
fi

if [ "$use_binkd" = 1 ]; then
	echo "binkd logs (mkbinkdlog): $binkd_big sessions in $blines lines, $bmib MiB;" \
	     "$binkd_small sessions beside $binkd_small calls of a history file"
	# bms KEY: the median under KEY, or "-" when it was not timed.
	bms() { if [ -n "${ms[$1]-}" ]; then echo "${ms[$1]}"; else echo -; fi; }
	printf '%9s %8s %10s %8s %8s %8s %8s\n' sessions "wc -l" mkbinkdlog json --stats listing history
	printf '%9s %8s %10s %8s %8s %8s %8s\n' "$binkd_big" "$(bms bwc)" "$(bms bgen)" "$(bms bjson)" \
		"$(bms bstats)" - -
	printf '%9s %8s %10s %8s %8s %8s %8s\n' "$binkd_small" - - - - "$(bms blist)" "$(bms bhist)"
	if [ "$binkd_reads" = 1 ]; then
		target "binkd json / wc -l at $binkd_big" "$(ratio "${ms[bjson]}" "${ms[bwc]}")" 4
		target "binkd --stats / json at $binkd_big" "$(ratio "${ms[bstats]}" "${ms[bjson]}")" 1.2
		target "binkd / history listing at $binkd_small" \
			"$(ratio "${ms[blist]}" "${ms[bhist]}")" 2
	else
		echo "  zelga does not read binkd logs ($binkd_why): no targets"
	fi
	echo
fi

echo "start-up, an empty file, median of $startup_runs runs:" \
     "zelga ${ms[start zelga]} ms, pexhost ${ms[start pexhost]} ms" \
     "(spawning /bin/true: ${ms[start true]} ms)"

if [ -n "$gnutime" ]; then
	echo
	printf 'peak RSS in KiB  %9s %9s %9s  flat (growth <= %s KiB)\n' "$small" "$big" grew "$flat_kib"
	for c in zelga pexhost json; do
		lo=${rss[$small $c]} hi=${rss[$big $c]}
		grow=$((hi - lo))
		if [ "$grow" -le "$flat_kib" ]; then verdict=yes; else verdict=no; fi
		printf '  %-14s %9s %9s %9s  %s\n' "${c/json/zelga json}" "$lo" "$hi" "$grow" "$verdict"
	done
	for c in spread spread_stats; do
		"run_$c" "$gnutime" -f '%M' -o "$tmp/rss" >/dev/null || die "failed: $c under GNU time"
		rss[$c]=$(tail -n 1 "$tmp/rss")
	done
	printf '  %-14s %9s KiB (the listing of the same file: %s KiB)\n' "zelga --stats" \
		"${rss[spread_stats]}" "${rss[spread]}"
	run_distinct_stats "$gnutime" -f '%M' -o "$tmp/rss" >/dev/null ||
		die "failed: distinct_stats under GNU time"
	rss[distinct_stats]=$(tail -n 1 "$tmp/rss")
	printf '  %-14s %9s KiB for %s systems of a call each, --format json (target < %s KiB): %s\n' \
		"zelga --stats" "${rss[distinct_stats]}" "$big" $((120 * 1024)) \
		"$(awk -v v="${rss[distinct_stats]}" 'BEGIN { print v < 120 * 1024 ? "met" : "not met" }')"
	if [ "$binkd_reads" = 1 ]; then
		for c in bjson bjson_small; do
			"run_$c" "$gnutime" -f '%M' -o "$tmp/rss" >/dev/null || die "failed: $c under GNU time"
			rss[$c]=$(tail -n 1 "$tmp/rss")
		done
		kb=${rss[bjson]} kb_small=${rss[bjson_small]}
		printf '  %-14s %9s KiB for a binkd log of %s sessions: %s bytes a session' \
			"zelga json" "$kb" "$binkd_big" $((kb * 1024 / binkd_big))
		printf ' (target <= 200 and 4 MiB: %s),\n' "$(awk -v v="$kb" -v n="$binkd_big" \
			'BEGIN { print v * 1024 <= 200 * n + 4 * 1048576 ? "met" : "not met" }')"
		printf '  %-14s %9s bytes a session more than the %s KiB of %s sessions\n' "" \
			$(((kb - kb_small) * 1024 / (binkd_big - binkd_small))) "$kb_small" "$binkd_small"
	fi
fi

if [ "$use_callgrind" = 1 ]; then
	echo
	echo "instructions per call line (callgrind, $big calls, less an empty file's run)"
	printf '  %-14s %6s  (target <= 300): %s\n' zelga "${ipl[zelga]}" \
		"$(awk -v v="${ipl[zelga]}" 'BEGIN { print v <= 300 ? "met" : "not met" }')"
	printf '  %-14s %6s\n' "zelga /R" "${ipl[zelga_r]}" floor "${ipl[floor]}"
	printf '  %-14s %6s\n' "zelga / floor" "$(ratio "${ipl[zelga]}" "${ipl[floor]}")"
fi

if [ "$use_hyperfine" = 1 ]; then
	echo
	# A run of 32,768 calls takes a few milliseconds, within the noise of a
	# shared machine: its pair is run many more times, at little cost.
	small_runs=$((runs * 20 > 100 ? runs * 20 : 100))
	batches=5
	echo "hyperfine -N, $small_runs runs at $small calls (and $binkd_small sessions) and $runs at" \
	     "$big, after warm-up runs, in $batches batches taken in turn; medians, ms"
	# hf COUNT COMMAND...: the median of hyperfine's COUNT runs of COMMAND, in hfms.
	hf() {
		local count=$1
		shift
		hyperfine -N --style none --warmup 3 --runs "$count" --output null \
			--export-csv "$tmp/hf.csv" "$*" >/dev/null 2>"$tmp/hf.err" ||
			{ cat "$tmp/hf.err" >&2; die "hyperfine failed: $*"; }
		hfms=$(awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$tmp/hf.csv")
	}
	# of WORDS...: their median.
	of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
	# pair N LIMIT LABEL_A COMMAND_A LABEL_B COMMAND_B: B beside A at N calls,
	# the two timed in batches taken in turn, so that a stretch when the
	# machine is slower weighs on both; the ratio is the median of the
	# batches' ratios.
	pair() {
		local n=$1 limit=$2 la=$3 ca=$4 lb=$5 cb=$6 count=$runs i a b
		[ "$n" -lt "$big" ] && count=$small_runs
		local per=$(((count + batches - 1) / batches))
		[ "$per" -ge 3 ] || per=3
		local as=() bs=() rs=()
		for ((i = 0; i < batches; i++)); do
			hf "$per" $ca; a=$hfms
			hf "$per" $cb; b=$hfms
			as+=("$a"); bs+=("$b"); rs+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')")
		done
		printf '  %-24s %8s\n' "$la at $n" "$(of "${as[@]}")" "$lb at $n" "$(of "${bs[@]}")"
		target "$lb / $la at $n" "$(of "${rs[@]}")" "$limit"
	}
	pair "$small" 2 cat "cat $tmp/listing.$small" zelga "$zelga $tmp/history.$small /D:-1"
	pair "$big" 1.3 floor "$floor $tmp/history.$big" zelga "$zelga $tmp/history.$big /D:-1"
	if [ "$binkd_reads" = 1 ]; then
		pair "$binkd_big" 4 "wc -l" "wc -l $blog" "binkd json" "$zelga $blog --format json /D:-1"
		pair "$binkd_big" 1.2 "binkd json" "$zelga $blog --format json /D:-1" \
			"binkd --stats" "$zelga $blog --stats"
		pair "$binkd_small" 2 "history" "$zelga $bhist /D:-1" "binkd log" "$zelga $blog_small /D:-1"
	fi
fi

if [ "${STRACE:-0}" != 0 ]; then
	echo
	echo "system calls on $big calls (strace -c -f; pread64 counts the loader's too)"
	printf '  %-14s %9s %9s %9s\n' "" lseek read pread64
	for c in pexhost pexhost_r zelga zelga_r; do
		got=$(syscalls "$c")
		printf '  %-14s %s\n' "${c/_r/ \/R}" "$got"
	done
fi
exit 0
