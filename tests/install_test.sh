#!/bin/sh
# Checks what installing Zelga puts where, and that the programs work from
# there (pexhost finding the plug-in by its bare name beside itself):
#
#   tests/install_test.sh layout BUILD SOURCE   cmake --install into a scratch prefix
#   tests/install_test.sh deb BUILD SOURCE      the Debian package cpack makes, unpacked
#
# CMAKE and CPACK name the cmake and cpack to use (default: from PATH).
# Everything is written in a scratch directory under BUILD, removed at the
# end.  Exit status 77: the package cannot or should not be made from this
# build (no cpack or dpkg-deb, or a sanitizer build).
set -u

usage() { echo "usage: $0 layout|deb BUILD SOURCE" >&2; exit 2; }
[ $# -eq 3 ] || usage
mode=$1 build=$2 src=$3
case $mode in layout | deb) ;; *) usage ;; esac
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

# The installed files, relative to the prefix, nothing more and nothing
# less; after a data file, the source file it must be a copy of.
expected_files='
bin/zelga
bin/pexhost
lib/zelga/zelgapex.pex
lib/zelga/zelgapex.ini                   samples/zelga.ini
share/man/man1/zelga.1                   man/zelga.1
share/man/man1/pexhost.1                 man/pexhost.1
share/doc/zelga/README.md                README.md
share/doc/zelga/samples/HISTORY.DAT      samples/HISTORY.DAT
share/doc/zelga/samples/zelga.ini        samples/zelga.ini
share/doc/zelga/samples/door32.sys       samples/door32.sys
'

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

tmp=$(mktemp -d "$build/install-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$tmp" || exit 1

# Compares a sorted list of paths (file $1) with the table.
check_list() {
	echo "$expected_files" | awk 'NF { print $1 }' | sort >"$tmp/expected.list"
	if ! diff -u "$tmp/expected.list" "$1" >"$tmp/list.diff"; then
		fail "$2 is not the expected set of files (- missing, + not expected):"
		sed '1,2d' "$tmp/list.diff" >&2
	fi
}

# The data files are the sources, byte for byte.
check_copies() {
	echo "$expected_files" | while read -r path from; do
		[ -n "$from" ] || continue
		cmp -s "$src/$from" "$1/$path" || echo "$path is not a copy of $from"
	done >"$tmp/copies"
	[ -s "$tmp/copies" ] && fail "$(cat "$tmp/copies")"
}

# Runs "$@" with stdin from $stdin in an empty directory, so that no plug-in
# or texts file is found where it is run; passes if it exits 0 and prints
# $want.
stdin=/dev/null
check_run() {
	want=$1
	shift
	rm -rf "$tmp/cwd" && mkdir "$tmp/cwd"
	(cd "$tmp/cwd" && "$@") <"$stdin" >"$tmp/out" 2>&1
	rc=$?
	if [ $rc -ne 0 ] || ! grep -q "$want" "$tmp/out"; then
		fail "$*: status $rc; expected status 0 and \"$want\" in the output, which ends:"
		tail -n 8 "$tmp/out" >&2
	fi
}

# The programs from the installed tree at $1.
check_programs() {
	sample=$1/share/doc/zelga/samples/HISTORY.DAT
	stdin=/dev/null
	check_run "Total llamadas" "$1/bin/zelga" "$sample"
	# "c" goes on without prompts, "x" answers the last wait.  "Total calls"
	# comes from the installed texts beside the plug-in, and only from there.
	printf cx >"$tmp/keys"
	stdin=$tmp/keys
	check_run "Total calls" "$1/bin/pexhost" --color never "$1/lib/zelga/zelgapex.pex" "$sample"
	check_run "Total calls" "$1/bin/pexhost" --color never zelgapex "$sample"
	# Installed executable, as built: run on its own it names its kit (status 1).
	out=$("$1/lib/zelga/zelgapex.pex" </dev/null 2>&1)
	rc=$?
	[ $rc -eq 1 ] && [ "$out" = "$(printf 'ProBoard SDK 2.10\r')" ] ||
		fail "$1/lib/zelga/zelgapex.pex on its own: status $rc, output \"$out\""
}

if [ "$mode" = layout ]; then
	prefix=$tmp/prefix
	if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
		cat "$tmp/install.log" >&2
		echo "FAIL: cmake --install $build" >&2
		exit 1
	fi
	(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$tmp/installed.list"
	check_list "$tmp/installed.list" "cmake --install"
	check_copies "$prefix"
	check_programs "$prefix"
	exit $failed
fi

# The package.
skip() { echo "SKIPPED: $*" >&2; exit 77; }
command -v "$cpack" >/dev/null || skip "no cpack ($cpack)"
for tool in dpkg-deb dpkg; do command -v $tool >/dev/null || skip "no $tool"; done
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
sanitize=$(cache_value ZELGA_SANITIZE)
fuzz=$(cache_value ZELGA_FUZZ)
case $fuzz in ON | on | TRUE | true | 1 | YES | yes) sanitize="$sanitize fuzzer" ;; esac
[ -z "$sanitize" ] || skip "a sanitizer build ($sanitize): the package is made from the release build"
# CPack computes the dependencies with these; tools/deps installs them.
for tool in dpkg-shlibdeps file; do
	command -v $tool >/dev/null ||
		{ echo "FAIL: no $tool: install the packages dpkg-dev and file" >&2; exit 1; }
done

if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
	cat "$tmp/cpack.log" >&2
	echo "FAIL: cpack -G DEB" >&2
	exit 1
fi

version=$(sed -n 's/^project(zelga VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/zelga_${version}_$arch.deb
if [ ! -f "$deb" ]; then
	echo "FAIL: no zelga_${version}_$arch.deb; cpack made:" >&2
	ls "$tmp/pkg" >&2
	exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelga ] || fail "Package: $(field Package), not zelga"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), not $arch"
field Depends | grep -Eq '(^|, )libc6( |,|$)' ||
	fail "Depends: \"$(field Depends)\" does not name libc6"

dpkg-deb -c "$deb" | awk '{ print $1, $6 }' >"$tmp/contents"
awk '$2 != "./" && $2 !~ /^\.\/usr\// { print $2 }' "$tmp/contents" >"$tmp/outside"
[ -s "$tmp/outside" ] && fail "the package has paths outside /usr: $(cat "$tmp/outside")"
awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $2); print $2 }' "$tmp/contents" | sort >"$tmp/packaged.list"
check_list "$tmp/packaged.list" "the package"

root=$tmp/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb" >&2; exit 1; }
check_copies "$root/usr"
check_programs "$root/usr"
exit $failed
