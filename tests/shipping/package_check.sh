#!/usr/bin/env bash
# package_check.sh BUILD_DIR WORK_DIR
# Builds the .deb from BUILD_DIR, checks its metadata and desktop files, unpacks
# it into a scratch root and runs the unpacked app and setup script from there.
set -euo pipefail
build=$1 work=$2
app_id=com.quillory.Desk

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

echo "== cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/quillory-desk_*.deb)
[[ -f ${debs[0]} ]] || fail "no .deb made"
deb=${debs[0]}

echo "== control fields"
[[ $(dpkg-deb -f "$deb" Package) == quillory-desk ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libsoup-3.0 libglib2.0 curl; do
  [[ $depends == *"$need"* ]] || fail "Depends lacks $need"
done
if readelf -d "$build/quillory-desk-gui.so" 2>/dev/null | grep -q 'libwebkitgtk-6.0'; then
  [[ $depends == *libwebkitgtk-6.0* ]] || fail "Depends lacks libwebkitgtk-6.0"
fi
[[ -n $(dpkg-deb -f "$deb" Maintainer) && -n $(dpkg-deb -f "$deb" Description) ]] || fail "maintainer or description"

echo "== unpack"
dpkg-deb -x "$deb" "$root"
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
  port=$((20000 + RANDOM % 20000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
: >"$work/progress"
QUILLORY_DATA_HOME="$data" QUILLORY_SHELL_PORT=$port QUILLORY_LAUNCHER_MODE=serve QUILLORY_PROGRESS_FILE="$work/progress" \
  bash "$root/usr/share/quillory-desk/setup.sh" || { cat "$data/logs/first_run.log"; fail "setup.sh from the package"; }
version=$(<"$root/usr/share/quillory-desk/app/VERSION")
curl -s --noproxy '*' "http://127.0.0.1:$port/api/health" | grep -qF "\"version\":\"$version\"" || fail "health"
echo "OK"
