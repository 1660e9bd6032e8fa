#!/bin/sh
# Checks what installing Zelga puts where, that the programs work from
# there (pexhost finding the plug-in by its bare name beside itself, both
# programs their texts in etc/zelga), and the Debian package as dpkg,
# lintian and a second build see it:
#
#   tests/install_test.sh layout BUILD SOURCE        cmake --install into scratch prefixes
#                                                    under umask 000 and 077, the modes
#                                                    the same under both
#   tests/install_test.sh deb BUILD SOURCE           the package cpack makes, unpacked (and
#                                                    its modes under umask 077 and 000)
#   tests/install_test.sh conffiles BUILD SOURCE     the package installed by dpkg in a
#                                                    scratch root: the sysop's edits kept
#   tests/install_test.sh lintian BUILD SOURCE       lintian on the package: no E: or W:
#   tests/install_test.sh reproducible BUILD SOURCE  two release builds of two copies of
#                                                    the sources: the same package, byte
#                                                    for byte
#
# CMAKE and CPACK name the cmake and cpack to use (default: from PATH).
# Everything is written in a scratch directory under BUILD, removed at the
# end.  Exit status 77: the package cannot or should not be made from this
# build (no cpack or dpkg-deb, or a sanitizer build), or dpkg cannot
# install into a scratch root here (conffiles, as a user other than root).
set -u

usage() { echo "usage: $0 layout|deb|conffiles|lintian|reproducible BUILD SOURCE" >&2; exit 2; }
[ $# -eq 3 ] || usage
mode=$1 build=$2 src=$3
case $mode in layout | deb | conffiles | lintian | reproducible) ;; *) usage ;; esac
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

# The installed files, relative to the prefix (etc/ is /etc in the
# package), nothing more and nothing less.  After a data file, the source
# it must be a copy of (gunzipped, for a .gz); the files without one are
# the programs and the plug-in.
expected_files='
bin/zelga
bin/pexhost
lib/zelga/zelgapex.pex
etc/zelga/zelga.ini                      samples/es.ini
etc/zelga/zelgapex.ini                   samples/en.ini
share/man/man1/zelga.1.gz                man/zelga.1
share/man/man1/pexhost.1.gz              man/pexhost.1
share/doc/zelga/README.md                README.md
share/doc/zelga/copyright                cmake/deb/copyright
share/doc/zelga/changelog.gz             cmake/deb/changelog
share/doc/zelga/samples/HISTORY.DAT      samples/HISTORY.DAT
share/doc/zelga/samples/es.ini           samples/es.ini
share/doc/zelga/samples/en.ini           samples/en.ini
share/doc/zelga/samples/door32.sys       samples/door32.sys
share/doc/zelga/samples/stats.png        samples/stats.png
share/doc/zelga/samples/binkd.log        samples/binkd.log
'

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }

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

# Where the table's path $2 is in a tree of prefix $1: etc/ under $1, or
# beside a prefix named usr as the programs look for it.
tree_path() {
	case $2 in
	etc/*) [ "${1##*/}" = usr ] && { echo "${1%/usr}/$2"; return; } ;;
	esac
	echo "$1/$2"
}

# The data files are the sources, byte for byte.
check_copies() {
	echo "$expected_files" | while read -r path from; do
		[ -n "$from" ] || continue
		file=$(tree_path "$1" "$path")
		case $path in
		*.gz) gzip -dc "$file" 2>&1 | cmp -s "$src/$from" - ;;
		*) cmp -s "$src/$from" "$file" ;;
		esac || echo "$path is not a copy of $from"
	done >"$tmp/copies"
	[ -s "$tmp/copies" ] && fail "$(cat "$tmp/copies")"
}

# Runs "$@" with stdin from $stdin in an empty directory and an empty home,
# so that no plug-in or texts file is found but the installed ones; passes
# if it exits 0 and prints $want.
stdin=/dev/null
check_run() {
	want=$1
	shift
	rm -rf "$tmp/cwd" "$tmp/home" && mkdir "$tmp/cwd" "$tmp/home"
	(cd "$tmp/cwd" && HOME=$tmp/home XDG_CONFIG_HOME= "$@") <"$stdin" >"$tmp/out" 2>&1
	rc=$?
	if [ $rc -ne 0 ] || ! grep -q "$want" "$tmp/out"; then
		fail "$*: status $rc; expected status 0 and \"$want\" in the output, which ends:"
		tail -n 8 "$tmp/out" >&2
	fi
}

# The programs from the installed tree of prefix $1.  Run after
# check_copies: the texts in etc/zelga are edited here, for the
# programs' built-in texts are the same as the installed ones (zelga's
# the Spanish, pexhost's the English).
check_programs() {
	sample=$1/share/doc/zelga/samples/HISTORY.DAT
	stdin=/dev/null
	sed -i 's/Total llamadas/Total del sistema/' "$(tree_path "$1" etc/zelga/zelga.ini)"
	check_run "Total del sistema" "$1/bin/zelga" "$sample"
	# "c" goes on without prompts, "x" answers the last wait.  "Total of
	# the node" comes from the installed texts in etc/zelga, and only from
	# there.
	sed -i 's/Total calls/Total of the node/' "$(tree_path "$1" etc/zelga/zelgapex.ini)"
	printf cx >"$tmp/keys"
	stdin=$tmp/keys
	check_run "Total of the node" "$1/bin/pexhost" --color never "$1/lib/zelga/zelgapex.pex" "$sample"
	check_run "Total of the node" "$1/bin/pexhost" --color never zelgapex "$sample"
	# Installed executable, as built: run on its own it names its kit (status 1).
	out=$("$1/lib/zelga/zelgapex.pex" </dev/null 2>&1)
	rc=$?
	[ $rc -eq 1 ] && [ "$out" = "$(printf 'ProBoard SDK 2.10\r')" ] ||
		fail "$1/lib/zelga/zelgapex.pex on its own: status $rc, output \"$out\""
}

# Every file and directory of the prefix $1, the prefix included, has its
# mode whatever the umask $2 of the install: directories and programs
# 0755, data files 0644.  A directory anyone may write to would let anyone
# replace the plug-in.  But a directory $3 that was there before the
# install keeps its mode, 2775: the install changes no directory it did
# not make.
check_modes() {
	echo "$expected_files" | awk 'NF == 1 { print $1 }' >"$tmp/programs"
	find "$1" -printf '%y %m %P\n' | awk -v programs="$tmp/programs" -v umask="$2" -v kept="${3:-}" '
		BEGIN { while ((getline p <programs) > 0) program[p] = 1 }
		{
			want = $1 == "d" || ($3 in program) ? "755" : "644"
			if (kept != "" && $3 == kept)
				want = "2775"
			if ($2 != want)
				print ($3 == "" ? "the prefix" : $3) " is " $2 ", not " want " (umask " umask ")"
		}
	' >"$tmp/modes"
	[ -s "$tmp/modes" ] && fail "$(cat "$tmp/modes")"
}

if [ "$mode" = layout ]; then
	# 000 gives every directory made by the umask alone to anyone to
	# write; 077 shuts everyone else out.  The first install makes its
	# prefix; the second finds it there, with a share as Debian makes
	# /usr/local/share, the group staff's to write to.
	for mask in 000 077; do
		prefix=$tmp/prefix-$mask kept=
		if [ $mask = 077 ]; then
			kept=share
			mkdir -m 755 "$prefix" && mkdir -m 2775 "$prefix/$kept" || exit 1
		fi
		if ! (umask $mask && "$cmake" --install "$build" --prefix "$prefix") >"$tmp/install.log" 2>&1; then
			cat "$tmp/install.log" >&2
			echo "FAIL: cmake --install $build under umask $mask" >&2
			exit 1
		fi
		check_modes "$prefix" $mask $kept
		(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$tmp/installed.list"
		check_list "$tmp/installed.list" "cmake --install under umask $mask"
		check_copies "$prefix"
		check_programs "$prefix"
	done
	exit $failed
fi

# The package.
command -v "$cpack" >/dev/null || skip "no cpack ($cpack)"
for tool in dpkg-deb dpkg; do command -v $tool >/dev/null || skip "no $tool"; done
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
sanitize=$(cache_value ZELGA_SANITIZE)
fuzz=$(cache_value ZELGA_FUZZ)
case $fuzz in ON | on | TRUE | true | 1 | YES | yes) sanitize="$sanitize fuzzer" ;; esac
[ -z "$sanitize" ] || skip "a sanitizer build ($sanitize): the package is made from the release build"
# CPack computes the dependencies with these, the test reads the changelog
# with dpkg-parsechangelog; tools/deps installs them.
for tool in dpkg-shlibdeps dpkg-parsechangelog file; do
	command -v $tool >/dev/null ||
		{ echo "FAIL: no $tool: install the packages dpkg-dev and file" >&2; exit 1; }
done
if [ "$mode" = conffiles ]; then
	[ "$(id -u)" -eq 0 ] || skip "not root: dpkg installs into a scratch root as root only"
fi
if [ "$mode" = lintian ]; then
	command -v lintian >/dev/null ||
		{ echo "FAIL: no lintian: install the package lintian (tools/deps does)" >&2; exit 1; }
fi

version=$(sed -n 's/^project(zelga VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb_name=zelga_${version}_$arch.deb

# Makes the package of the build tree $1 in the directory $2; exits on
# failure.
make_package() {
	if ! "$cpack" --config "$1/CPackConfig.cmake" -G DEB -B "$2" >"$2.log" 2>&1; then
		cat "$2.log" >&2
		echo "FAIL: cpack -G DEB in $1" >&2
		exit 1
	fi
	if [ ! -f "$2/$deb_name" ]; then
		echo "FAIL: no $deb_name; cpack made:" >&2
		ls "$2" >&2
		exit 1
	fi
}

if [ "$mode" = reproducible ]; then
	# Each copy new, its files dated now, and built in a directory of
	# its own at another path; the same moment (the changelog's, as
	# dpkg-buildpackage takes it) and the umask dpkg-buildpackage sets.
	epoch=$(dpkg-parsechangelog -l "$src/cmake/deb/changelog" -S Timestamp) ||
		{ echo "FAIL: dpkg-parsechangelog -l cmake/deb/changelog" >&2; exit 1; }
	jobs=$(nproc 2>/dev/null || echo 2)
	for copy in "$tmp/one/zelga" "$tmp/the-second/zelga-$version"; do
		mkdir -p "$copy"
		tar -C "$src" --exclude-vcs --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$copy" -xmf - ||
			{ echo "FAIL: copying $src to $copy" >&2; exit 1; }
		if ! (umask 022 && export SOURCE_DATE_EPOCH="$epoch" &&
			"$cmake" -G "$(cache_value CMAKE_GENERATOR)" -S "$copy" -B "$copy.build" \
				-DCMAKE_BUILD_TYPE=Release -DZELGA_TESTS=OFF \
				-DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" &&
			"$cmake" --build "$copy.build" -j "$jobs") >"$copy.log" 2>&1; then
			tail -n 40 "$copy.log" >&2
			echo "FAIL: the release build of $copy" >&2
			exit 1
		fi
		(umask 022 && export SOURCE_DATE_EPOCH="$epoch" && make_package "$copy.build" "$copy.pkg") ||
			exit 1
	done
	a=one/zelga.pkg b=the-second/zelga-$version.pkg
	cmp -s "$a/$deb_name" "$b/$deb_name" && exit 0
	# What differs: the archive's members, the files' names, modes,
	# owners and times, and which files' contents (the control files'
	# shown, the others named).
	echo "FAIL: two builds of the same sources give different packages:" >&2
	for pkg in "$a" "$b"; do
		ar tv "$pkg/$deb_name" >"$pkg/members"
		dpkg-deb -c "$pkg/$deb_name" >"$pkg/contents"
		dpkg-deb -R "$pkg/$deb_name" "$pkg/tree"
	done
	for what in members contents tree; do
		diff -r "$a/$what" "$b/$what" >&2
	done
	exit 1
fi

# The other modes check the package of this build, made under a umask that
# lets no one else read: the package's modes must not depend on it.
(umask 077 && make_package "$build" "$tmp/pkg") || exit 1
deb=$tmp/pkg/$deb_name

if [ "$mode" = lintian ]; then
	# Info tags shown too, to see what remains; errors and warnings fail.
	lintian --display-info "$deb" >"$tmp/lintian" 2>&1
	rc=$?
	cat "$tmp/lintian"
	if [ $rc -ne 0 ] || grep -q '^[EW]: ' "$tmp/lintian"; then
		fail "lintian $deb_name: status $rc, errors or warnings above"
	fi
	exit $failed
fi

if [ "$mode" = conffiles ]; then
	printf '/etc/zelga/zelga.ini\n/etc/zelga/zelgapex.ini\n' >"$tmp/conffiles.want"
	dpkg-deb -I "$deb" conffiles >"$tmp/conffiles" 2>&1
	cmp -s "$tmp/conffiles.want" "$tmp/conffiles" ||
		fail "the package's conffiles are not /etc/zelga/zelga.ini and zelgapex.ini: $(cat "$tmp/conffiles")"

	# A root of its own with an empty dpkg database; the package's
	# libraries are the real system's, so their dependencies are forced.
	root=$tmp/root
	mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
	: >"$root/var/lib/dpkg/status"
	: >"$root/var/lib/dpkg/available"
	dpkg_root() {
		PATH=$PATH:/usr/sbin:/sbin dpkg --root="$root" --log="$tmp/dpkg.log" --force-depends "$@" \
			</dev/null >>"$tmp/dpkg.out" 2>&1
	}
	# A package of one file first: if dpkg cannot install that here, it
	# is this system, not Zelga's package.
	mkdir -p "$tmp/probe/DEBIAN" "$tmp/probe/usr/share/zelga-probe"
	printf 'Package: zelga-probe\nVersion: 1\nArchitecture: all\nMaintainer: Probe <probe@zelga.invalid>\nDescription: probe\n' \
		>"$tmp/probe/DEBIAN/control"
	: >"$tmp/probe/usr/share/zelga-probe/file"
	dpkg-deb --root-owner-group -b "$tmp/probe" "$tmp/probe.deb" >/dev/null 2>&1 &&
		dpkg_root -i "$tmp/probe.deb" && dpkg_root -P zelga-probe ||
		skip "dpkg cannot install into a scratch root here: $(tail -n 3 "$tmp/dpkg.out")"

	etc=$root/etc/zelga
	if ! dpkg_root -i "$deb"; then
		cat "$tmp/dpkg.out" >&2
		echo "FAIL: dpkg -i $deb_name into a scratch root" >&2
		exit 1
	fi
	check_copies "$root/usr"
	for f in zelga.ini zelgapex.ini; do
		echo "; the sysop's $f" >>"$etc/$f"
		cp "$etc/$f" "$tmp/$f.edited"
	done
	# Reinstalled, removed, installed again: the edited texts stay.
	for step in -i -r -i; do
		case $step in -i) what=$deb ;; *) what=zelga ;; esac
		dpkg_root $step "$what" || fail "dpkg $step ${what##*/}: $(tail -n 5 "$tmp/dpkg.out")"
		for f in zelga.ini zelgapex.ini; do
			cmp -s "$tmp/$f.edited" "$etc/$f" ||
				fail "after dpkg $step ${what##*/}, /etc/zelga/$f is not the edited one"
		done
	done
	dpkg_root -P zelga || fail "dpkg -P zelga: $(tail -n 5 "$tmp/dpkg.out")"
	left=$(cd "$root" && find etc usr -type f 2>/dev/null)
	[ -z "$left" ] || fail "dpkg -P zelga left: $left"
	exit $failed
fi

# deb: the control fields, the files and their modes, the unpacked copies
# and the programs run from there.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelga ] || fail "Package: $(field Package), not zelga"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), not $arch"
field Depends | grep -Eq '(^|, )libc6( |,|$)' ||
	fail "Depends: \"$(field Depends)\" does not name libc6"
# No maintainer scripts (no ldconfig call, no trigger): the plug-in is no
# library of the loader's path.
dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ' >"$tmp/control"
[ "$(cat "$tmp/control")" = "conffiles control md5sums " ] ||
	fail "control files: $(cat "$tmp/control")(expected conffiles control md5sums)"

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$tmp/contents"
awk '$3 != "./" && $3 !~ /^\.\/(usr\/|etc\/(zelga\/.*)?$)/ { print $3 }' "$tmp/contents" >"$tmp/outside"
[ -s "$tmp/outside" ] && fail "the package has paths outside /usr and /etc/zelga: $(cat "$tmp/outside")"
awk '$1 !~ /^d/ { print $3 }' "$tmp/contents" | sed 's|^\./usr/||; s|^\./||' | sort >"$tmp/packaged.list"
check_list "$tmp/packaged.list" "the package"
# Owned by root; directories and programs 0755, data files 0644: in this
# package, and in one made under umask 000.
echo "$expected_files" | awk 'NF == 1 { print "./usr/" $1 }' >"$tmp/programs"
check_package_modes() {
	dpkg-deb -c "$1" | awk '{ print $1, $2, $6 }' |
		awk -v programs="$tmp/programs" -v umask="$2" '
		BEGIN { while ((getline p <programs) > 0) program[p] = 1 }
		{ want = $1 ~ /^d/ ? "drwxr-xr-x" : ($3 in program) ? "-rwxr-xr-x" : "-rw-r--r--" }
		substr($1, 1, 10) != want || $2 != "root/root" {
			print $3 " is " $1 " " $2 ", not " want " root/root (umask " umask ")"
		}
	' >"$tmp/modes"
	[ -s "$tmp/modes" ] && fail "$(cat "$tmp/modes")"
}
check_package_modes "$deb" 077
(umask 000 && make_package "$build" "$tmp/pkg-000") || exit 1
check_package_modes "$tmp/pkg-000/$deb_name" 000

root=$tmp/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb" >&2; exit 1; }
check_copies "$root/usr"
gzip -dc "$root/usr/share/doc/zelga/changelog.gz" >"$tmp/changelog"
cl_version=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>"$tmp/changelog.err")
[ "$cl_version" = "$version" ] ||
	fail "the changelog's version is \"$cl_version\", not $version: $(cat "$tmp/changelog.err")"
check_programs "$root/usr"
exit $failed
