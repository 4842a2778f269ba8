#!/bin/sh
# The sample window on the virtual screen: rendered, driven by real mouse
# input through X, and looked at in screenshots (kept in the output folder).
# A first pass runs at 96 DPI, a second at 144 DPI, where the program's
# manifest already made it DPI-aware and the whole skin is drawn at 150 %.
#   screen_test.sh <wine-run> <arch> <kit_sample.exe> <skin root> <output folder>
set -u
RUN=$1; ARCH=$2; EXE=$3; SKIN=$4; OUT=$5
mkdir -p "$OUT"
LOG="$OUT/clicks.log"
rm -f "$LOG" "$OUT"/*.png
PID=""
DPI_KEY='HKCU\Control Panel\Desktop'
set_dpi() { "$RUN" "$ARCH" reg add "$DPI_KEY" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
# The prefix is shared with the other tests: always leave it at 96 DPI.
trap 'set_dpi 96' EXIT
# A Wine process ignores SIGTERM; SIGKILL lets the Wine server clean up after it.
fail() { echo "FAIL: $*"; [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null; exit 1; }
winpath() { echo "Z:$1" | tr / '\\'; }

# pixel <file> <x> <y>: the colour at window coordinates as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.r)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.g)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.b)]" info:
}
shot() { import -display "$DISPLAY" -window root "$OUT/$1.png"; }
expect_pixel() {  # <shot> <x> <y> <r,g,b> <what>
  got=$(pixel "$OUT/$1.png" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel ($2,$3) of $1.png is $got, expected $4"
}

# start_sample: runs the program and waits for its window; sets W, X, Y,
# WIDTH and HEIGHT.
start_sample() {
  "$RUN" "$ARCH" "$EXE" "$(winpath "$SKIN")\\" "$(winpath "$LOG")" >/dev/null 2>&1 &
  PID=$!
  W=""
  for _ in $(seq 200); do
    # Only the mapped window: Wine may make and drop X windows while it creates one.
    W=$(xdotool search --onlyvisible --name '^Kit Sample$' 2>/dev/null | head -n 1)
    [ -n "$W" ] && break
    sleep 0.05
  done
  [ -n "$W" ] || fail "the window did not appear"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$W")"   # X, Y, WIDTH, HEIGHT
}

# wait_for_exit <what>: the program ends by itself.
wait_for_exit() {
  for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$PID" 2>/dev/null && fail "$1 did not end the program"
  PID=""
}

# ---- 96 DPI ---------------------------------------------------------------------
# Layout of tests/kit/skin/themes/default/sample/sample.xml at 100 %:
# title bar 0..40 (closebtn 360..400, minbtn 320..360), message 40..90,
# actions 90..150 with "ok" at 20..140 x 100..140 and "agree" at 356..380 x 108..132.
set_dpi 96
start_sample
[ "$WIDTH" = 400 ] && [ "$HEIGHT" = 260 ] || fail "window is ${WIDTH}x$HEIGHT, not 400x260"
xdotool mousemove 5 5
sleep 0.3
shot normal
expect_pixel normal 200 5 32,80,160 "title bar"
expect_pixel normal 25 105 0,0,255 "ok normal image"
expect_pixel normal 365 20 90,90,90 "closebtn normal image"
expect_pixel normal 380 20 255,255,255 "the cross on closebtn"

xdotool mousemove --window "$W" 80 120
sleep 0.3
shot hot
expect_pixel hot 25 105 0,200,0 "ok hot image"

xdotool mousedown 1
sleep 0.3
shot pushed
expect_pixel pushed 25 105 220,0,0 "ok pushed image"
xdotool mouseup 1
sleep 0.3

xdotool mousemove --window "$W" 368 120 click 1
sleep 0.3
shot selected
expect_pixel selected 360 112 0,150,80 "agree selected image"

# The caption band drags the window: nothing is clicked there.
xdotool mousemove --window "$W" 200 20 click 1
sleep 0.2

xdotool mousemove --window "$W" 390 20
sleep 0.3
shot close_hot
expect_pixel close_hot 365 20 230,60,60 "closebtn hot image"
xdotool click 1
wait_for_exit "the close button"

clicks=$(tr -d '\r' < "$LOG" | tr '\n' ' ')
[ "$clicks" = "click ok click agree click closebtn " ] || fail "clicks were: $clicks"

# ---- 144 DPI: every length of the skin at 150 % -------------------------------------
rm -f "$LOG"
set_dpi 144
start_sample
[ "$WIDTH" = 600 ] && [ "$HEIGHT" = 390 ] || fail "at 144 DPI the window is ${WIDTH}x$HEIGHT, not 600x390"
xdotool mousemove 5 5
sleep 0.3
shot scaled
expect_pixel scaled 300 8 32,80,160 "title bar at 150 %"
expect_pixel scaled 38 158 0,0,255 "ok normal image at 150 %"
expect_pixel scaled 548 30 90,90,90 "closebtn normal image at 150 %"
# The badge (a row at 182..202 at 100 %) draws its dot at dest 10,4,22,16, scaled too.
expect_pixel scaled 24 288 250,0,250 "badge at 150 %"
xdotool mousemove --window "$W" 120 180 click 1
sleep 0.2
xdotool mousemove --window "$W" 570 30 click 1
wait_for_exit "the close button at 150 %"
clicks=$(tr -d '\r' < "$LOG" | tr '\n' ' ')
[ "$clicks" = "click ok click closebtn " ] || fail "clicks at 150 % were: $clicks"

echo "screen test passed; screenshots in $OUT"
