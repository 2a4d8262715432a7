#!/usr/bin/env bash
# Builds the Debian package tidemarsh_VERSION_amd64.deb with CPack.
#
#   scripts/package.sh            a build of the program alone in
#                                 build-package/ (run scripts/install-deps.sh
#                                 first), packaged into build-package/package/
#   scripts/package.sh BUILD_DIR  packages that ready build tree (the package
#                                 test uses build/) into BUILD_DIR/package/
#
# Prints the path of the package. Beside it, screenshots/main.png is the
# window cropped from test-artifacts/window-signed-in.png when the window
# test has made one: the image the AppStream metadata names under the web
# site (<homepage>/screenshots/main.png), to be published there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
  build=$root/build-package
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDEMARSH_TESTS=OFF \
    -DTIDEMARSH_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >&2
fi
build=$(cd "$build" && pwd)
out=$build/package
rm -rf "$out"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" >&2
  exit 1
}
deb=$(ls "$out"/tidemarsh_*.deb)
shot=$root/test-artifacts/window-signed-in.png
if [[ -f $shot ]]; then
  mkdir -p "$out/screenshots"
  convert "$shot" -crop 1440x900+0+0 +repage -strip "$out/screenshots/main.png"
fi
echo "$deb"
