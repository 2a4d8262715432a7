#!/usr/bin/env bash
# The Debian package as a farm office meets it: builds it from the build tree
# (scripts/package.sh), checks it with lintian, appstreamcli and
# desktop-file-validate, installs it into this machine with apt-get, starts
# /usr/bin/tidemarsh headless on a fresh data folder and signs in, then
# purges the package and checks that nothing of it is left in /usr or /etc.
#
#   scripts/test-package.sh      BUILD_DIR overrides build/
#
# Needs root; exits 77 (skipped) without it, or when a tidemarsh package is
# already installed here (this test would replace it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

skip() {
  echo "package test: SKIPPED: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "installing a package needs root (run as root, as CI does)"
if dpkg-query -W -f='${Status}' tidemarsh 2>/dev/null | grep -q 'ok installed'; then
  skip "a tidemarsh package is already installed on this machine; not replacing it"
fi
for tool in lintian appstreamcli desktop-file-validate systemd-analyze cpack; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done

work=$(mktemp -d)
pid=""
installed=0
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  if ((installed)); then apt-get purge -y -q tidemarsh >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: FAILED: $*" >&2
  for f in "$work"/*.log; do [[ -f $f ]] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  echo "0 passed, 1 failed"
  exit 1
}
export DEBIAN_FRONTEND=noninteractive

deb=$("$root/scripts/package.sh" "$build") || fail "scripts/package.sh"
[[ $(basename "$deb") =~ ^tidemarsh_[0-9]+\.[0-9]+\.[0-9]+_amd64\.deb$ ]] || fail "package name $deb"

# The fields: runtime libraries from dpkg-shlibdeps, the window's only
# recommended so that a machine without them can run the program headless.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for want in libc6 libsqlite3-0 libssl3 libstdc++6; do
  [[ $depends == *"$want"* ]] || fail "Depends lacks $want: $depends"
done
for want in libgtk-3-0 libwebkit2gtk-4.1-0; do
  [[ $recommends == *"$want"* ]] || fail "Recommends lacks $want: $recommends"
  [[ $depends != *"$want"* ]] || fail "Depends names the window's $want: $depends"
done

# lintian: no error and no warning (any left would need a justified override).
lintian --fail-on error,warning --info --display-level '>=info' "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian"
grep -v '^N:' "$work/lintian.log" | sed 's/^/  /'

dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate --no-net --pedantic \
  "$work/tree/usr/share/metainfo/cn.tidemarsh.Tidemarsh.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate"
sed 's/^/  /' "$work/appstream.log"
desktop-file-validate "$work/tree/usr/share/applications/cn.tidemarsh.Tidemarsh.desktop" \
  >"$work/desktop.log" 2>&1 || fail "desktop-file-validate"
[[ ! -s $work/desktop.log ]] || fail "desktop-file-validate has hints: $(cat "$work/desktop.log")"
for size in 48 128 256; do
  [[ $(identify -format '%wx%h' "$work/tree/usr/share/icons/hicolor/${size}x$size/apps/tidemarsh.png") == "${size}x$size" ]] ||
    fail "the ${size}x$size icon has another size"
done

# Installed like any package; the recommended window libraries are already
# here (the build needed them).
apt-get install -y -q "$deb" >"$work/install.log" 2>&1 || fail "apt-get install"
installed=1
listed=$(dpkg -L tidemarsh)
[[ $(/usr/bin/tidemarsh --version) == "tidemarsh $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "tidemarsh --version"
/usr/bin/tidemarsh --help | grep -q TIDEMARSH_DATA_DIR || fail "tidemarsh --help"
# Machines that exclude manual pages from installs (dpkg path-exclude) still
# have the packaged one checked.
if [[ -f /usr/share/man/man1/tidemarsh.1.gz ]]; then
  [[ $(man -w tidemarsh) == /usr/share/man/man1/tidemarsh.1.gz ]] || fail "man -w tidemarsh"
fi
MANWIDTH=80 man --warnings -l "$work/tree/usr/share/man/man1/tidemarsh.1.gz" >"$work/man.txt" \
  2>"$work/man.log" || fail "the manual page does not render"
[[ ! -s $work/man.log ]] || fail "the manual page renders with warnings"
grep -q 'TIDEMARSH_DATA_DIR' "$work/man.txt" || fail "the manual page lacks the environment"
systemd-analyze verify --man=no /usr/lib/systemd/user/tidemarsh.service >"$work/unit.log" 2>&1 ||
  fail "systemd-analyze verify"

# The installed program finds its window plug-in in /usr/lib/tidemarsh: with
# no display the failure is about the display, not a missing plug-in.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY TIDEMARSH_DATA_DIR="$work/nodisplay" /usr/bin/tidemarsh 2>&1) &&
  fail "a window without a display started"
[[ $out == "程序启动失败: 无法打开图形界面显示"* ]] || fail "window start-up said: $out"

# Headless on a fresh data folder, with the service's settings file and a
# free port in place of its fixed one.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(
  set -a
  . /etc/tidemarsh/tidemarsh.conf
  exec env TIDEMARSH_HEADLESS=1 TIDEMARSH_PORT="$port" TIDEMARSH_DATA_DIR="$work/farm" \
    /usr/bin/tidemarsh 2>"$work/headless.log"
) &
pid=$!
for ((i = 0; i < 200; i++)); do
  grep -q 'Tidemarsh API' "$work/headless.log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the headless program ended"
  sleep 0.05
done
[[ $(head -n 1 "$work/headless.log") == "Tidemarsh API: http://127.0.0.1:$port" ]] ||
  fail "headless start-up line"
grep -qE 'gtk|webkit|gst' "/proc/$pid/maps" && fail "headless maps the window's libraries"
base=http://127.0.0.1:$port
curl -sf "$base/" | grep -q '<div id="app">' || fail "the compiled-in UI is not served"
curl -sf -XPOST "$base/api/auth/login" -H 'Content-Type: application/json' \
  -d '{"username":"admin","password":"pearl905"}' >"$work/login.json" || fail "sign-in request"
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert d["code"] == 0 and len(d["data"]["token"]) > 0, d' "$work/login.json" || fail "sign-in"
[[ -f $work/farm/data/tidemarsh.db ]] || fail "no database in the data folder"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

apt-get purge -y -q tidemarsh >"$work/purge.log" 2>&1 || fail "apt-get purge"
installed=0
while IFS= read -r path; do
  [[ $path == / || -d $path ]] && continue
  [[ ! -e $path ]] || fail "left after purge: $path"
done <<<"$listed"
left=$(find /usr /etc -name '*tidemarsh*' -o -name 'cn.tidemarsh.*' 2>/dev/null)
[[ -z $left ]] || fail "left after purge: $left"

echo "package test: ok ($(basename "$deb"), $(du -h "$deb" | cut -f1))"
echo "1 passed, 0 failed"
