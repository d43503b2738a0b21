#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under a chosen prefix and checks that the desktop
# finds a valid menu entry, a valid metainfo and the icon the entry names.
set -euo pipefail

build_dir=${1:?usage: check_install.sh BUILD_DIR}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/delist-check
root="$stage$prefix"

DESTDIR="$stage" cmake --install "$build_dir" --prefix "$prefix" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }

for program in "${@:2}"; do
    [[ -x "$root/bin/$program" ]] || fail "bin/$program is missing"
done

desktop=$(ls "$root"/share/applications/*.desktop)
metainfo=$(ls "$root"/share/metainfo/*.metainfo.xml)
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
appstreamcli validate-tree --no-net "$root"

icon=$(sed -n 's/^Icon=//p' "$desktop")
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x "$root/bin/$exec_name" ]] || fail "the entry starts $exec_name, which is not installed"
for size in 16 32 48 64 128 256; do
    [[ -f "$root/share/icons/hicolor/${size}x${size}/apps/$icon.png" ]] ||
        fail "icon $icon is missing at ${size}x${size}"
done
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
units="$root/lib/systemd/user"
[[ -f "$units/delist-schedule.timer" ]] || fail "the schedule timer is missing"
grep -qx "ExecStart=$prefix/bin/delist-cli schedule run" "$units/delist-schedule.service" ||
    fail "the schedule service does not run the installed delist-cli"
[[ -f "$units/delist-watch.timer" ]] || fail "the watch timer is missing"
grep -qx "ExecStart=$prefix/bin/delist-cli watch run" "$units/delist-watch.service" ||
    fail "the watch service does not run the installed delist-cli"
[[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -path "$stage/opt")" ]] ||
    fail "files installed outside the prefix"
echo "check_install: ok"
