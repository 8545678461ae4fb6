#!/usr/bin/env bash
# Where the accessibility bus says the window and its parts are, at scales 1,
# 1.25, 2 and 3 (QT_SCALE_FACTOR): within 4 px of where the X server shows them,
# so that a magnifier's focus tracking and a screen reader's mouse review land
# on them. The main window, a group box, a label and a button of the toolkit's
# own classes, a field of ours, and the error box with its button. Runs the real
# program on a virtual display with a bus of its own (tests/desktop/run).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# A screen that holds the window at scale 3, which would otherwise be brought
# down to a scale that fits.
if [[ ${2:-} != --inside ]]; then
  ZERKOL_DESKTOP_SCREEN=2400x1600x24 exec "$here/../desktop/run" bash "$0" "$build" --inside
fi
source "$here/xwindow.bash"
need_tools accessible_position_test xwininfo /usr/bin/python3
client=$here/../desktop/bus_client.py
failures=0

# The X server's rectangle of window $1: "x y width height".
x_rect() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# The bus's rectangle of the first object of role $2 named $3, from the places $1.
bus_rect() {
  awk -F'\t' -v role="$2" -v name="$3" '$1 == role && $2 == name {print $3; exit}' <<<"$1"
}

# Fails unless rectangles $2 (the bus's) and $3 (the screen's) agree within 4 px.
agree() {
  local what=$1 a b
  read -r -a a <<<"$2"
  read -r -a b <<<"$3"
  if ((${#a[@]} != 4)); then
    echo "accessible_position_test: scale $scale: $what is not on the bus" >&2
    failures=$((failures + 1))
    return
  fi
  for i in 0 1 2 3; do
    local d=$((a[i] - b[i]))
    if ((d > 4 || d < -4)); then
      echo "accessible_position_test: scale $scale: $what is at ${a[*]} on the bus, ${b[*]} on the screen" >&2
      failures=$((failures + 1))
      return
    fi
  done
  printf '  %-28s bus %-20s screen %s\n' "$what" "${a[*]}" "${b[*]}"
}

# A control's designed rectangle in the window at ($wx, $wy), at the scale.
scaled_control() {
  local cx cy cw ch
  read -r cx cy cw ch < <(designed_rect "$1")
  awk -v s="$scale" -v x="$wx" -v y="$wy" -v cx="$cx" -v cy="$cy" -v cw="$cw" -v ch="$ch" \
    'BEGIN {printf "%d %d %d %d\n", x + cx * s + 0.5, y + cy * s + 0.5, cw * s + 0.5, ch * s + 0.5}'
}

for scale in 1 1.25 2 3; do
  QT_SCALE_FACTOR=$scale "$build/zerkol" 2>/dev/null &
  pid=$!
  if ! id=$(wait_for_window "Зерколь" $pid); then
    echo "accessible_position_test: no window at scale $scale" >&2
    exit 1
  fi
  # The program is on the bus once it lists its window.
  places=
  for _ in $(seq 1 100); do
    places=$(/usr/bin/python3 "$client" $pid places 2>/dev/null || true)
    [[ $places == *"Результаты"* ]] && break
    sleep 0.1
  done
  echo "scale $scale"
  read -r wx wy ww wh < <(x_rect "$id")
  if ((ww < 526 * ${scale%.*})); then
    echo "accessible_position_test: the window is $ww px wide at scale $scale: not the scale asked for" >&2
    failures=$((failures + 1))
  fi
  agree "the window" "$(bus_rect "$places" frame "Зерколь")" "$wx $wy $ww $wh"
  agree "group box Результаты" "$(bus_rect "$places" panel "Результаты")" "$(scaled_control GroupBox2)"
  agree "label Число элементов:" "$(bus_rect "$places" label "Число элементов:")" "$(scaled_control StaticText1)"
  agree "field Максимум:" "$(bus_rect "$places" "spin button" "Максимум:")" "$(scaled_control SpinEdit2)"
  agree "button Заполнить поток" "$(bus_rect "$places" "push button" "Заполнить поток")" \
    "$(scaled_control Button1)"
  # A text's characters lie inside it: the field's first digit, the label's first letter.
  for control in "spin button"$'\t'"Максимум:" "label"$'\t'"Число элементов:"; do
    read -r cx cy cw ch < <(awk -F'\t' -v role="${control%%$'\t'*}" -v name="${control#*$'\t'}" \
      '$1 == role && $2 == name {print $4; exit}' <<<"$places")
    read -r ox oy ow oh < <(bus_rect "$places" "${control%%$'\t'*}" "${control#*$'\t'}")
    if [[ -z ${ch:-} ]] || ((cx < ox || cy < oy || cx + cw > ox + ow || cy + ch > oy + oh || cw <= 0)); then
      echo "accessible_position_test: scale $scale: the first character of ${control#*$'\t'} is at" \
        "'${cx:-} ${cy:-} ${cw:-} ${ch:-}', outside it at $ox $oy $ow $oh" >&2
      failures=$((failures + 1))
    else
      printf '  %-28s bus %s\n' "its first character" "$cx $cy $cw $ch"
    fi
  done

  # The error box: a count that cannot be had, then Fill.
  /usr/bin/python3 "$client" $pid value "Число элементов:" -1 >/dev/null
  /usr/bin/python3 "$client" $pid press "Заполнить поток" >/dev/null
  box=
  for _ in $(seq 1 100); do
    box=$(window_named zerkol)
    [[ -n $box ]] && break
    sleep 0.1
  done
  if [[ -z $box ]]; then
    echo "accessible_position_test: scale $scale: no error box" >&2
    failures=$((failures + 1))
  else
    sleep 0.3
    places=$(/usr/bin/python3 "$client" $pid places)
    agree "error box" "$(bus_rect "$places" alert zerkol)" "$(x_rect "$box")"
    read -r bx by _ _ < <(x_rect "$box")
    ok=$(bus_rect "$places" "push button" OK)
    read -r ox oy ow oh <<<"$ok"
    # The button lies inside the box as the screen shows it.
    if [[ -z $ok ]] || ((ox < bx || oy < by || ow <= 0 || oh <= 0)); then
      echo "accessible_position_test: scale $scale: the box's OK is at '$ok', the box at $bx $by" >&2
      failures=$((failures + 1))
    else
      printf '  %-28s bus %s\n' "its OK button" "$ok"
    fi
  fi
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
done
((failures == 0))
