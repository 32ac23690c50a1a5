#!/usr/bin/env bash
# package_check.sh BUILD_DIR WORK_DIR
# Builds the .deb from BUILD_DIR, checks its metadata and desktop files, what
# Debian expects of it (version, stripped binaries and their debug package,
# docs, manual page, modes, lintian), unpacks it into a scratch root and runs
# the unpacked app and setup script from there.
set -euo pipefail
build=$1 work=$2
app_id=com.quillory.Desk
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/out" "$work/root"
data=$(mktemp -d /tmp/quillory-package-check.XXXXXX)
port=
cleanup() {
  # Stop the board the unpacked setup script started, by its pid file.
  if [[ -n $port ]]; then
    QUILLORY_LAUNCHER_MODE=stop QUILLORY_DATA_HOME="$data" QUILLORY_SHELL_PORT=$port \
      bash "$root/usr/share/quillory-desk/setup.sh" >/dev/null 2>&1 || true
  fi
  rm -rf -- "$data"
}
trap cleanup EXIT
root="$work/root"

# Under umask 077: the modes checked below must not follow the builder's.
echo "== cpack, under umask 077"
pack() { (umask "$2" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$1") >"$1.log" 2>&1 || { cat "$1.log"; fail "cpack"; }; }
pack "$work/out" 077
debs=("$work"/out/quillory-desk_*.deb)
[[ -f ${debs[0]} ]] || fail "no .deb made"
deb=${debs[0]}

echo "== the same bytes from a second pack, later, in another folder and under another umask"
sleep 1
pack "$work/out-again" 022
for made in "$work"/out/*.deb "$work"/out/*.ddeb; do
  cmp -s "$made" "$work/out-again/$(basename "$made")" || fail "$(basename "$made") differs between two packs"
done

echo "== control fields"
[[ $(dpkg-deb -f "$deb" Package) == quillory-desk ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libsoup-3.0 libglib2.0 curl; do
  [[ $depends == *"$need"* ]] || fail "Depends lacks $need"
done
if grep -q 'libwebkitgtk-6.0' <<<"$(readelf -d "$build/quillory-desk-gui.so" 2>/dev/null || true)"; then
  [[ $depends == *libwebkitgtk-6.0* ]] || fail "Depends lacks libwebkitgtk-6.0"
fi
[[ -n $(dpkg-deb -f "$deb" Maintainer) && -n $(dpkg-deb -f "$deb" Description) ]] || fail "maintainer or description"

echo "== version: the release the package is built on"
upstream=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
revision=1~local
os_id=$(. /etc/os-release && echo "${ID:-}") os_release=$(. /etc/os-release && echo "${VERSION_ID:-}")
[[ $os_id == debian && $os_release =~ ^[0-9]+ ]] && revision="1~deb${BASH_REMATCH[0]}u1"
version=$(dpkg-deb -f "$deb" Version)
echo "Version: $version"
[[ $version == "$upstream-$revision" ]] || fail "version $version, expected $upstream-$revision"
[[ $(basename "$deb") == "quillory-desk_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ]] || fail "file name $deb"

echo "== unpack"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
grep -v '^[0-9a-f]\{32\}  usr/' "$work/control/md5sums" && fail "md5sums: paths not relative to the root"
(cd "$root" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums"

echo "== a front end the user cannot read is named with its reason"
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  locked=$(mktemp -d /tmp/quillory-package-locked.XXXXXX)
  cp -a "$root/usr" "$locked/"
  chmod 755 "$locked"
  chmod 700 "$locked/usr/libexec/quillory-desk"
  said=$(setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent \
    "$locked/usr/bin/quillory-desk" 2>&1) && fail "the app ran without its front end"
  rm -rf -- "$locked"
  [[ $said == *"quillory-desk-gui.so: Permission denied"* ]] || fail "the load failure said: $said"
  echo "$said"
else
  echo "(skipped here: needs root and setpriv)"
fi

echo "== stripped, with the debug info in quillory-desk-dbgsym"
size=$(dpkg-deb -f "$deb" Installed-Size)
echo "Installed-Size: $size"
# A sanitizer build's package is for the tests only: several times the size.
if grep -qx 'QUILLORY_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "(sanitizer build: no size limit)"
else
  ((size <= 5000)) || fail "Installed-Size $size KiB is over 5000"
fi
dbgsyms=("$work"/out/quillory-desk-dbgsym_"$version"_*.ddeb)
[[ -f ${dbgsyms[0]} ]] || fail "no debug package"
dbgsym=${dbgsyms[0]}
[[ $(dpkg-deb -f "$dbgsym" Depends) == "quillory-desk (= $version)" ]] || fail "debug package Depends"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
dpkg-deb -e "$dbgsym" "$work/dbgsym-control"
# Paths relative to the root: an absolute one is checked against the build tree.
grep -v '^[0-9a-f]\{32\}  usr/' "$work/dbgsym-control/md5sums" && fail "debug package md5sums: paths not relative to the root"
(cd "$work/dbgsym" && md5sum --quiet -c "$work/dbgsym-control/md5sums") || fail "debug package md5sums"
elves=0
while IFS= read -r -d '' f; do
  [[ $(head -c 4 "$f" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
  elves=$((elves + 1))
  rel=${f#"$root"/}
  # Read whole, then matched: grep -q ending early would break readelf's pipe (pipefail).
  sections=$(readelf -S --wide "$f")
  if grep -qE '\.debug_info|\.comment' <<<"$sections"; then fail "$rel: not stripped"; fi
  id=$(readelf -n "$f" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
  [[ -n $id ]] || fail "$rel: no build id"
  debug="$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  sections=$(readelf -S --wide "$debug" 2>/dev/null || true)
  grep -q '\.debug_info' <<<"$sections" || fail "$rel: no debug info in the debug package"
done < <(find "$root" -type f -print0)
((elves >= 4)) || fail "only $elves ELF files"

echo "== copyright and changelog"
doc="$root/usr/share/doc/quillory-desk"
license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$root/usr/share/metainfo/$app_id.metainfo.xml")
[[ $(head -n 1 "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "copyright is not in the machine-readable format"
grep -qx "License: $license" "$doc/copyright" || fail "copyright does not state $license"
[[ ! -e $doc/changelog.gz ]] || fail "changelog.gz: a package with a Debian revision has changelog.Debian.gz"
# gzip -n: no name, no time stamp (flags byte without FNAME, MTIME zero)
read -r -a head < <(od -An -tx1 -N8 "$doc/changelog.Debian.gz")
[[ ${head[0]}${head[1]} == 1f8b && $((0x${head[3]} & 8)) == 0 && ${head[*]:4:4} == "00 00 00 00" ]] ||
  fail "changelog.Debian.gz is not gzip -n: ${head[*]}"
gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] || fail "changelog version"
# The newest release (or this build, past it) is the metainfo's first, and
# the version everything else says.
release_line=$(grep -m 1 '<release ' "$root/usr/share/metainfo/$app_id.metainfo.xml")
release_date=$(sed -n 's:.*<release version="[^"]*" date="\([^"]*\)".*:\1:p' <<<"$release_line")
[[ $release_line == *"version=\"$upstream\""* ]] || fail "the metainfo's newest release is not $upstream: $release_line"
[[ $("$root/usr/bin/quillory-desk" --version) == "quillory-desk $upstream" ]] || fail "--version is not $upstream"
[[ $(date -u -d "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F) == "$release_date" ]] ||
  fail "changelog date is not the release date $release_date"

echo "== manual page"
man="$root/usr/share/man/man1/quillory-desk.1.gz"
[[ -f $man ]] || fail "no manual page"
warnings=$(gzip -dc "$man" | groff -man -ww -z 2>&1) || fail "groff: $warnings"
[[ -z $warnings ]] || fail "groff: $warnings"
lexgrog "$man" >/dev/null || fail "lexgrog cannot read the NAME section"
gzip -dc "$man" | groff -man -Tascii -P-cbou 2>/dev/null >"$work/man.txt"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$section" "$work/man.txt" || fail "manual page has no $section"
done
# Every variable in README's tables, every option --help names.
mapfile -t documented < <(grep -o '^| `QUILLORY_[A-Z_]*`' "$source_dir/README.md" | tr -d '|` ')
((${#documented[@]} >= 9)) || fail "README's variable tables not found"
options=$("$root/usr/bin/quillory-desk" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[[ $options == *--version* ]] || fail "--help lists no options: $options"
for word in "${documented[@]}" $options; do
  grep -qw -- "$word" "$work/man.txt" || fail "manual page does not mention $word"
done

echo "== modes"
# From the package's own listing: folders 0755, programs and scripts 0755,
# everything else 0644; never a group or other write bit.
while read -r mode _ _ _ _ path _; do
  path=${path#./}
  case $mode in
    l*) continue ;;
    d*) want=drwxr-xr-x ;;
    *) if [[ $path == usr/bin/* || ($path == usr/libexec/* && $path != *.so) ]] ||
          [[ $(head -c 2 "$root/$path") == '#!' ]]; then want=-rwxr-xr-x; else want=-rw-r--r--; fi ;;
  esac
  [[ $mode == "$want" ]] || fail "$path is $mode, expected $want"
done < <(dpkg-deb -c "$deb")
if dpkg-deb -c "$dbgsym" | awk '$1 !~ /^l/ && substr($1, 6, 1) substr($1, 9, 1) ~ /w/' | grep .; then
  fail "group or other may write to the debug package's files"
fi

echo "== lintian"
fail_on=()
lintian --help 2>&1 | grep -q -- '--fail-on' && fail_on=(--fail-on error,warning)
lintian_status=0
lintian --display-info "${fail_on[@]}" "$deb" "$dbgsym" >"$work/lintian.txt" 2>&1 || lintian_status=$?
cat "$work/lintian.txt"
if ((lintian_status)) || grep -E '^[EW]: ' "$work/lintian.txt" >/dev/null; then fail "lintian"; fi
for f in usr/bin/quillory-desk usr/libexec/quillory-desk/quillory-desk-gui.so usr/libexec/quillory-desk/quillory-board-demo usr/share/quillory-desk/setup.sh \
         usr/share/quillory-desk/app/VERSION usr/share/applications/$app_id.desktop \
         usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app_id.svg; do
  [[ -e $root/$f ]] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  file -b "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file -b "$png" 2>&1)"
done

echo "== desktop entry and metainfo"
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon is not $app_id"
grep -qx "StartupWMClass=$app_id" "$desktop" || fail "StartupWMClass is not $app_id"
grep -qx "Exec=quillory-desk" "$desktop" || fail "Exec"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "metainfo launchable"

echo "== the unpacked app's self-test"
"$root/usr/bin/quillory-desk" --self-test >"$work/self-test.txt" 2>&1 || { tail -n 40 "$work/self-test.txt"; fail "--self-test"; }
tail -n 1 "$work/self-test.txt"

echo "== the unpacked setup script finds the unpacked board"
for _ in $(seq 50); do  # a port nothing answers on
  port=$((10000 + RANDOM % 20000))  # below the range of outgoing connections' ports
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
: >"$work/progress"
QUILLORY_DATA_HOME="$data" QUILLORY_SHELL_PORT=$port QUILLORY_LAUNCHER_MODE=serve QUILLORY_PROGRESS_FILE="$work/progress" \
  bash "$root/usr/share/quillory-desk/setup.sh" || { cat "$data/logs/first_run.log"; fail "setup.sh from the package"; }
version=$(<"$root/usr/share/quillory-desk/app/VERSION")
curl -s --noproxy '*' "http://127.0.0.1:$port/api/health" | grep -qF "\"version\":\"$version\"" || fail "health"
echo "OK"
