#!/bin/sh
# The sample window on the virtual screen: rendered, driven by real mouse
# input through X, and looked at in screenshots (kept in the output folder).
#   screen_test.sh <wine-run> <arch> <kit_sample.exe> <skin root> <output folder>
set -u
RUN=$1; ARCH=$2; EXE=$3; SKIN=$4; OUT=$5
mkdir -p "$OUT"
LOG="$OUT/clicks.log"
rm -f "$LOG" "$OUT"/*.png
fail() { echo "FAIL: $*"; [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null; exit 1; }
winpath() { echo "Z:$1" | tr / '\\'; }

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
[ "$WIDTH" = 400 ] && [ "$HEIGHT" = 260 ] || fail "window is ${WIDTH}x$HEIGHT, not 400x260"

# pixel <file> <x> <y>: the colour at window coordinates as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.r)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.g)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.b)]" info:
}
shot() { import -display "$DISPLAY" -window root "$OUT/$1.png"; }
expect_pixel() {  # <shot> <x> <y> <r,g,b> <what>
  got=$(pixel "$OUT/$1.png" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel ($2,$3) of $1.png is $got, expected $4"
}

# Layout of tests/kit/skin/themes/default/sample/sample.xml at 100 %:
# title bar 0..40 (closebtn 360..400, minbtn 320..360), message 40..90,
# actions 90..150 with "ok" at 20..140 x 100..140 and "agree" at 356..380 x 108..132.
xdotool mousemove 5 5
sleep 0.3
shot normal
expect_pixel normal 200 5 32,80,160 "title bar"
expect_pixel normal 25 105 0,0,255 "ok normal image"
expect_pixel normal 365 20 90,90,90 "closebtn normal image"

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

xdotool mousemove --window "$W" 380 20 click 1
for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$PID" 2>/dev/null && fail "the close button did not end the program"

clicks=$(tr -d '\r' < "$LOG" | tr '\n' ' ')
[ "$clicks" = "click ok click agree click closebtn " ] || fail "clicks were: $clicks"
echo "screen test passed; screenshots in $OUT"
