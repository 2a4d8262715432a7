#!/usr/bin/env bash
# The desktop window test, on a private virtual X display.
#
#   scripts/test-window.sh            the program build/tidemarsh: the page
#                                     loads from the app scheme, the bridge
#                                     answers, sign-in through the real UI;
#                                     printing opens GTK's print dialog
#   scripts/test-window.sh --smoke    build/tidemarsh_window_smoke: the fixture
#                                     UI against a stand-in API, twice on one
#                                     data directory (local storage persists),
#                                     then the real save dialog via xdotool
#
# BUILD_DIR overrides build/. Screenshots go to test-artifacts/. The page is
# observed through the test hook TIDEMARSH_WINDOW_PROBE (docs/window-host.md).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mode=program
[[ ${1:-} == --smoke ]] && mode=smoke
artifacts=$root/test-artifacts
mkdir -p "$artifacts"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
set -E
# Only the test's own shell reports; a failing command substitution is judged
# by its caller.
trap '[[ $BASHPID == "$$" ]] && fail "unexpected failure at line $LINENO"' ERR

fail() {
  echo "window test ($mode): FAILED: $*" >&2
  for f in "$work"/*.log; do [[ -f $f ]] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  echo "0 passed, 1 failed"
  exit 1
}

# Polls `cond` every 0.1 s for at most `secs` seconds.
wait_for() {
  local secs=$1 what=$2
  shift 2
  local i
  for ((i = 0; i < secs * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out after ${secs}s waiting for $what"
}

# A free display chosen by the server itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 10 "Xvfb" test -s "$work/display"
display=":$(cat "$work/display")"

# run_window EXE PROBE_JS DATA_DIR: starts the window in $work, waits for the
# probe's result and leaves the process running in $app_pid.
run_window() {
  local exe=$1 probe=$2 data=$3
  cp "$probe" "$work/probe.js"
  rm -f "$work/probe.js.out"
  (cd "$work" && exec env -u TIDEMARSH_HEADLESS -u TIDEMARSH_PORT DISPLAY="$display" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    TIDEMARSH_DATA_DIR="$data" TIDEMARSH_WINDOW_PROBE="$work/probe.js" \
    "$exe" >"$work/app.log" 2>&1) &
  app_pid=$!
  wait_for 90 "the page probe" probe_done
}
probe_done() {
  [[ -f $work/probe.js.out ]] && return 0
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended early"
  return 1
}

# Closes the window the way SIGTERM does (like the user closing it) and
# expects a clean exit.
stop_window() {
  kill -TERM "$app_pid"
  wait_for 20 "the program to end" exited
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [[ $rc -eq 0 ]] || fail "the program ended with status $rc"
}
exited() { ! kill -0 "$app_pid" 2>/dev/null; }

# check JS_EXPRESSION_OVER_r: asserts on the probe's JSON result.
check() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failed = [];
    for (const expr of process.argv.slice(2)) {
      let ok = false;
      try { ok = Function("r", "return (" + expr + ")")(r); } catch (e) {}
      if (!ok) failed.push(expr);
    }
    if (failed.length) {
      console.error("probe result:", JSON.stringify(r, null, 2));
      console.error("failed checks:\n  " + failed.join("\n  "));
      process.exit(1);
    }' "$work/probe.js.out" "$@" || fail "checks on the page"
}

# Without any display the window cannot open: start-up reports it in one line
# and ends instead of hanging or crashing.
check_no_display() {
  local exe=$1 want_rc=$2 rc=0
  timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u TIDEMARSH_HEADLESS -u TIDEMARSH_PORT \
    TIDEMARSH_DATA_DIR="$work/nodisplay" "$exe" >"$work/nodisplay.log" 2>&1 || rc=$?
  [[ $rc -eq $want_rc ]] || fail "without a display the program ended with status $rc"
  grep -q '^程序启动失败: ' "$work/nodisplay.log" || fail "no start-up failure line without a display"
}

# next_dialog: waits for a window titled "导出 Excel" that was not seen before
# and focuses it; its id is in $dialog.
seen_dialogs=" "
next_dialog() {
  local i id
  for ((i = 0; i < 900; i++)); do
    for id in $(DISPLAY=$display xdotool search --onlyvisible --name '导出 Excel' 2>/dev/null || true); do
      # Focusing fails while the window is still being mapped: try again.
      if [[ $seen_dialogs != *" $id "* ]] &&
        DISPLAY=$display xdotool windowfocus --sync "$id" 2>/dev/null; then
        seen_dialogs+="$id "
        dialog=$id
        return 0
      fi
    done
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "timed out waiting for the save dialog"
}
# Types `path` into the focused file chooser's name field and confirms.
type_path() {
  DISPLAY=$display xdotool key --clearmodifiers ctrl+a
  DISPLAY=$display xdotool type --delay 5 "$1"
  # Drops an inline completion the chooser may have selected after the text.
  DISPLAY=$display xdotool key Delete
  DISPLAY=$display xdotool key Return
}
press() { DISPLAY=$display xdotool key "$1"; }

screenshot() {
  DISPLAY=$display import -window root "$artifacts/$1" || fail "screenshot"
}

if [[ $mode == smoke ]]; then
  exe=$build/tidemarsh_window_smoke
  [[ -x $exe ]] || fail "$exe not built"
  data=$work/data
  run_window "$exe" "$root/scripts/window-probe/smoke.js" "$data"
  screenshot window-smoke.png
  main_window=$(DISPLAY=$display xdotool search --onlyvisible --name '^潮田宝 Tidemarsh$' | head -n 1 || true)
  [[ -n $main_window ]] || fail "no visible window titled 潮田宝 Tidemarsh"
  DISPLAY=$display xdotool getwindowgeometry "$main_window" | grep -q 'Geometry: 1440x900' ||
    fail "the window does not open at 1440x900"
  # The desktop entry finds its window by the X11 class (StartupWMClass) and
  # by the instance name, which is the entry's id.
  entry=$root/packaging/cn.tidemarsh.Tidemarsh.desktop
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
  DISPLAY=$display xdotool search --onlyvisible --class "^$wm_class\$" | grep -qx "$main_window" ||
    fail "the window's X11 class is not the desktop entry's StartupWMClass ($wm_class)"
  DISPLAY=$display xdotool search --onlyvisible --classname '^cn\.tidemarsh\.Tidemarsh$' |
    grep -qx "$main_window" || fail "the window's X11 instance name is not the desktop entry's id"
  check 'r.origin === "tidemarsh://app"' 'r.href === "tidemarsh://app/index.html"' \
    'r.secure === true' 'r.bridge === "object"' \
    '/^http:\/\/127\.0\.0\.1:\d+$/.test(r.api_base)' 'r.version === "1.0.0"' \
    'r.bad_save.startsWith("rejected: ") && r.bad_save.includes("Base64")' \
    'r.unknown_call === "rejected"' 'r.malformed_rejected === 5' \
    'r.logo_loaded === true' 'r.heading_color === "rgb(22, 119, 255)"' \
    'r.json_type === "application/json; charset=utf-8"' 'r.json["名称"] === "塘口"' \
    'r.missing_status === 404' \
    'r.login_status === 200' 'r.login.code === 0' \
    'r.login.data.origin === "tidemarsh://app"' 'r.login.data.preflight === true' \
    'r.previous_mark === null'
  stop_window
  [[ -d $data/webview ]] || fail "no browser storage under the data directory"

  run_window "$exe" "$root/scripts/window-probe/smoke.js" "$data"
  check 'r.previous_mark === "set by an earlier run"' 'r.login.code === 0'
  stop_window

  # The real save dialog, answered through the X server like a user would.
  command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-deps.sh)"
  mkdir -p "$work/out"
  export_file=$work/out/export
  cp "$root/scripts/window-probe/save.js" "$work/probe.js"
  rm -f "$work/probe.js.out"
  # From $work, so that a dialog answered wrongly saves nowhere else.
  (cd "$work" && exec env -u TIDEMARSH_HEADLESS DISPLAY="$display" GSETTINGS_BACKEND=memory \
    NO_AT_BRIDGE=1 TIDEMARSH_DATA_DIR="$data" TIDEMARSH_WINDOW_PROBE="$work/probe.js" \
    "$exe" >"$work/app.log" 2>&1) &
  app_pid=$!
  next_dialog
  type_path "$export_file"
  next_dialog
  type_path "$export_file"
  next_dialog # asks whether to replace export.xlsx; the default is no
  press Return
  next_dialog
  press Escape
  wait_for 30 "the save probe" probe_done
  check "r.written.path === \"$export_file.xlsx\"" 'r.declined.path === ""' \
    'r.cancelled.path === ""'
  stop_window
  [[ $(od -An -tx1 "$export_file.xlsx" | tr -d ' \n') == 504b03040a0000000000 ]] ||
    fail "the exported file does not hold the decoded bytes"
  [[ $(stat -c %a "$export_file.xlsx") == 644 ]] || fail "the exported file is not mode 644"
  [[ $(ls "$work/out") == export.xlsx ]] || fail "files other than export.xlsx were written"

  check_no_display "$exe" 1
else
  exe=$build/tidemarsh
  [[ -x $exe ]] || fail "$exe not built"
  data=$work/data
  run_window "$exe" "$root/scripts/window-probe/signin.js" "$data"
  screenshot window-signed-in.png
  check 'r.error === undefined' 'r.origin === "tidemarsh://app"' 'r.bridge === "object"' \
    '/^http:\/\/127\.0\.0\.1:\d+$/.test(r.api_base)' 'r.version === "1.0.0"' \
    'r.public_info_status === 200' \
    'r.hash !== "" && !r.hash.startsWith("#/login")' 'r.token_stored === true' \
    'r.title.includes("潮田宝 Tidemarsh")'
  stop_window
  [[ -f $data/data/tidemarsh.db ]] || fail "no database in the data directory"

  # window.print() in the window opens GTK's print dialog (WebKitGTK's own
  # handler), which is closed again unanswered.
  run_window "$exe" "$root/scripts/window-probe/print.js" "$data"
  check 'r.error === undefined' 'r.title === "水产养殖生产记录"' 'r.print_enabled === true'
  print_dialog=""
  for ((i = 0; i < 200; i++)); do
    print_dialog=$(DISPLAY=$display xdotool search --onlyvisible --name '^(Print|打印)$' 2>/dev/null |
      head -n 1 || true)
    [[ -n $print_dialog ]] && break
    sleep 0.1
  done
  [[ -n $print_dialog ]] || fail "window.print() opened no print dialog"
  screenshot window-print-dialog.png
  DISPLAY=$display xdotool windowfocus --sync "$print_dialog" 2>/dev/null || true
  press Escape
  stop_window

  check_no_display "$exe" 1
fi

echo "window test ($mode): ok, screenshot in test-artifacts/"
echo "1 passed, 0 failed"
