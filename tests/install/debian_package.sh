#!/usr/bin/env bash
# The Debian package of a build holds exactly the files an install into /usr writes (both programs
# among them), its desktop entry starts /usr/bin/corvane, and its dependencies name the package of
# every library the executable links. Read from the package with dpkg-deb; nothing is installed on this machine.
#
#   debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$tmp/out/corvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb (made: $(ls "$tmp/out"))"
[ "$(dpkg-deb -f "$deb" Package)" = corvane ] || fail "package name"

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/root" && find . ! -type d | sort) >"$tmp/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$tmp/packaged"
diff -u "$tmp/installed" "$tmp/packaged" || fail "the package's files differ from the install's"
for program in corvane corvane-hotkey; do
  grep -qx "./usr/bin/$program" "$tmp/packaged" || fail "the package holds no /usr/bin/$program"
done

dpkg-deb -x "$deb" "$tmp/unpacked"
grep -qx "Exec=/usr/bin/corvane" "$tmp/unpacked/usr/share/applications/com.corva.app.desktop" ||
  fail "the packaged desktop entry does not start /usr/bin/corvane"

binary=$tmp/root/usr/bin/corvane
# Each linked library with its file as the loader finds it.
objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}' >"$tmp/needed"
ldd "$binary" | awk 'NR == FNR {needed[$1]; next} $2 == "=>" && ($1 in needed) {print $1, $3}' "$tmp/needed" - \
  >"$tmp/linked"
[ "$(wc -l <"$tmp/linked")" -eq "$(wc -l <"$tmp/needed")" ] || fail "not every linked library is found"
# Every name dpkg may have recorded a library file under (merged /usr), asked in one query.
candidates() { printf '%s\n' "$1" "$(realpath "$1")" "/usr$1" "${1#/usr}"; }
while read -r _ path; do candidates "$path"; done <"$tmp/linked" | sort -u >"$tmp/candidates"
dpkg -S $(cat "$tmp/candidates") 2>/dev/null | sed -n 's/^\([^ ,:]*\)\(:[^ ]*\)\?: \(.*\)$/\3 \1/p' >"$tmp/owners" || true

depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
while read -r library path; do
  # clang's sanitizer runtime, linked by the test command's builds, comes with no package to depend on.
  [[ $library == libclang_rt.* ]] && continue
  package=$(candidates "$path" | awk 'NR == FNR {owner[$1] = $2; next} ($1 in owner) {print owner[$1]; exit}' \
    "$tmp/owners" -)
  [ -n "$package" ] || fail "no package holds $path"
  # The package's shlibs or symbols file may name another package (or a virtual one) to depend on.
  declared=$(awk -v lib="$library" '$1 ".so." $2 == lib {print $3; exit} $1 == lib {print $2; exit}' \
    $(dpkg-query --control-path "$package" shlibs) $(dpkg-query --control-path "$package" symbols) 2>/dev/null || true)
  grep -qx -e "$package" ${declared:+-e "$declared"} <<<"$depends" ||
    fail "Depends names neither $package nor ${declared:-another package} (for $library): $depends"
done <"$tmp/linked"
linked=$(cat "$tmp/needed")
echo "$(basename "$deb"): $(wc -l <"$tmp/packaged") files, $(wc -w <<<"$linked") libraries' packages in Depends"
