# Shared by scripts/test, scripts/demo and scripts/bench (sourced, bash).
# Expects ROOT (the checkout) to be set.

# Installs the tool chain when something is missing.
quill_ensure_tools() {
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null \
     || [ ! -x /usr/lib/wine/wine64 ] || [ ! -f "$ROOT/.deps/minizip/unzip.c" ] || ! command -v Xvfb >/dev/null \
     || ! command -v rsvg-convert >/dev/null || ! command -v qemu-i386-static >/dev/null \
     || ! command -v gcc >/dev/null || ! command -v ip >/dev/null || ! command -v tinyproxy >/dev/null \
     || ! command -v osslsigncode >/dev/null \
     || ! /usr/bin/python3 -c 'import pytest' 2>/dev/null; then
    echo "== setup"
    if [ "$(id -u)" = 0 ]; then "$ROOT/scripts/setup"; else sudo "$ROOT/scripts/setup"; fi
  fi
}

# RUN_ARCH: the build that runs under Wine here. The shipped files are always
# the 32-bit build; a host that executes no 32-bit user code runs a 64-bit
# build of the same sources instead.
quill_pick_arch() {
  if /usr/lib/wine/wine --version >/dev/null 2>&1 && [ "${QUILL_TEST_ARCH:-}" != x86_64 ]; then
    RUN_ARCH=i686
  else
    RUN_ARCH=x86_64
  fi
}

# quill_build <arch> <build dir> <tests ON|OFF> [extra cmake arguments]
# Configures every time (cheap once cached) so the options given now hold.
quill_build() {
  local arch=$1 dir=$2 tests=$3; shift 3
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUILL_TESTS="$tests" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# quill_wine_env <prefix folder>: the environment every Wine call uses.
quill_wine_env() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=d"
  if [ "$RUN_ARCH" = i686 ]; then
    export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine
  else
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
  fi
  export WINE=$WINELOADER
}

# quill_make_prefix <build dir>: a fresh prefix with its server running,
# fonts, real user folders, and the preparation hooks of tests/prefix.d.
quill_make_prefix() {
  local build=$1
  wineserver -k >/dev/null 2>&1 </dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 </dev/null
  "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
  # Keep every write out of the host's home folder.
  local u="$WINEPREFIX/drive_c/users/$(id -un)" d f hook
  for d in Desktop Documents Downloads Music Pictures Videos; do
    if [ -L "$u/$d" ]; then rm "$u/$d"; mkdir -p "$u/$d"; fi
  done
  # Fonts: Wine's own, plus replacements for the faces skins name.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  for f in "Arial=Liberation Sans" "Segoe UI=Liberation Sans" "Tahoma=Liberation Sans" \
           "Microsoft YaHei=WenQuanYi Micro Hei" "SimSun=WenQuanYi Micro Hei"; do
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${f%%=*}" /t REG_SZ /d "${f#*=}" /f \
      >/dev/null 2>&1 </dev/null
  done
  for hook in "$ROOT"/tests/prefix.d/*.sh; do
    [ -f "$hook" ] && BUILD="$build" sh "$hook"
  done
}

# quill_start_xvfb: a private virtual screen; sets DISPLAY and XVFB_PID.
quill_start_xvfb() {
  local n num=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then num=$n; break; fi
  done
  Xvfb ":$num" -screen 0 1920x1200x24 -nolisten tcp -wr >/dev/null 2>&1 </dev/null &
  XVFB_PID=$!
  export DISPLAY=":$num"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
}

quill_stop_wine_and_display() {
  wineserver -k >/dev/null 2>&1 </dev/null || true
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
