# The window test of the windows suite (sourced by scripts/test-windows.sh, which has built
# qvcal.exe and qvcal_probe.exe, started the simulators on COM7 (first family) and COM8
# (second family) with their consoles open, and started the Wine server).
#
# qvcal.exe runs under Wine on a virtual X display (Xvfb) and is driven like an operator drives
# it: xdotool clicks at the form's own client pixels and types into its fields. What the window
# shows is read by qvcal_probe.exe (texts, enabled and checked states, status panels, message
# boxes) and by the pixels of a screenshot (the point table's check marks, which are painted).
# What the transmitter holds is read from the simulator's console. Every wait has a deadline;
# a failed check prints what was seen.
#
# Checks: the automatic search and a fixed port each find a transmitter of either family; rows
# ticked at loads set on the simulator capture its input codes; the table written equals the
# one qvctl builds from a ROWS.csv of the same rows (the Linux window's table, built by the same
# core); a refused download keeps the rows, and pressing again writes them; the table is saved
# to a file through the save dialog and loaded back through the open dialog; the second
# family's zero is corrected; a held Return answers neither a box nor the save dialog; closing
# during a transfer and during a search ends the process cleanly, and the port is free
# afterwards. At the bench: every caption fits its box in the font it is drawn with; a
# decimal comma in the maximum load is a point; the fixed-port box lists the machine's ports
# and a missing fixed port is named at once; the chosen range holds across a connect; the
# first click after a box is taken; a close during a stalled transfer (the simulator stops
# taking bytes) closes once the transfer has failed; at 150 % the window fits the work area
# and nothing in it is clipped. The lab dialogs: one whole verification
# (each load brought on at the simulator and confirmed, the verdict recorded) and a restore
# of the table found before a write, from the journal dialog, every control clicked with the
# mouse; at 100 % and at 150 % every caption of the dialogs fits its box and every control is
# inside its dialog and the screen.

window_checks=0
window_failures=0

window_test() {
  local out="$build/window-test" exe="$build/win32/qvcal.exe"
  local probe="$build/tests/windows/qvcal_probe.exe"
  rm -rf "$out"
  mkdir -p "$out"
  say "qvcal.exe under Wine on a virtual display (COM7 first family, COM8 second)"

  # The automatic search is to find the simulators only: the responders' ports go away.
  local pid
  for pid in "${far_pids[@]:0:${#ports[@]}}"; do kill "$pid" 2>/dev/null || true; done
  for port in "${ports[@]}"; do rm -f "$build/ports/$port"; done

  local wpid="" W=""

  # --- helpers -----------------------------------------------------------------------------
  start_window() {
    (cd "$out" && exec wine "$exe" >>"$out/qvcal.log" 2>&1) &
    wpid=$!
    W=""
    for t in $(seq 300); do
      W=$(xdotool search --onlyvisible --name '^Калибровка QV v2\.2$' 2>/dev/null | head -1) || true
      [ -n "$W" ] && break
      sleep 0.1
    done
    [ -n "$W" ] || window_fail "the window did not appear within 30 s"
  }
  # expect NAME TIMEOUT TEXT...: every TEXT shows in the probe's dump within TIMEOUT seconds.
  # A failure is counted and shown; the test goes on (later checks say how far things got).
  expect() {
    local name=$1 timeout=$2 seen rc=0
    shift 2
    window_checks=$((window_checks + 1))
    seen=$(wine "$probe" wait "$timeout" "$@" 2>&1) || rc=$?
    if [ "$rc" -eq 0 ]; then
      printf '  ok    %s\n' "$name"
    else
      printf '  FAIL  %s\n%s\n' "$name" "$seen"
      window_failures=$((window_failures + 1))
      dismiss_boxes
    fi
    return 0
  }
  # An error box left open would hold every later step: close it.
  dismiss_boxes() {
    local box
    for box in $(xdotool search --onlyvisible --name '^Ошибка$' 2>/dev/null); do
      xdotool key --window "$box" Return 2>/dev/null || true
    done
    let_go Return
  }
  # answer_box TITLE KEY...: the keys pressed in the open box of that title. A box that closes
  # on a key's press is gone before its release can be sent there (xdotool fails with
  # BadWindow), and the key would stay down on the display, repeating: every key is let go.
  answer_box() {
    local title=$1 box=""
    shift
    box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) || true
    if [ -n "$box" ]; then xdotool key --window "$box" "$@" 2>/dev/null || true; fi
    let_go "$@"
  }
  let_go() { xdotool keyup "$@" 2>/dev/null || true; }
  expect_gone() {
    local name=$1 timeout=$2 seen rc=0
    shift 2
    seen=$(wine "$probe" gone "$timeout" "$@" 2>&1) || rc=$?
    [ "$rc" -eq 0 ] || window_fail "$name: $seen"
    return 0
  }
  same() {  # prints 0 when both texts are equal, else 1
    if [ "$1" = "$2" ]; then echo 0; else echo 1; fi
  }
  verdict() {  # verdict NAME STATUS DETAILS
    window_checks=$((window_checks + 1))
    if [ "$2" -eq 0 ]; then
      printf '  ok    %s\n' "$1"
    else
      printf '  FAIL  %s\n%s\n' "$1" "$3"
      window_failures=$((window_failures + 1))
    fi
  }
  # A click once the window answers again (a click that lands while a transfer holds the
  # window's thread would be taken later, out of the test's order).
  click() {
    wine "$probe" wait 60 'window text=' >/dev/null 2>&1 || true
    xdotool mousemove --window "$W" "$1" "$2" click 1
  }
  # The form's places (client pixels at 96 dpi): Panel3 at 203, 24 holds the buttons.
  click_conbtn() { click 372 130; }
  click_download() { click 300 355; }
  click_erase() { click 300 383; }
  click_setnull() { click 300 427; }
  click_load() { click 300 499; }
  click_save() { click 300 527; }
  click_portbox() {  # at its place with the combo box hidden (Top 99) or shown (Top 76)
    if [ "$1" = shown ]; then click 227 108; else click 227 131; fi
  }
  # The colour of one client pixel, as six hex digits.
  pixel() {
    import -window "$W" -depth 8 "$out/shot.png" 2>/dev/null &&
      convert "$out/shot.png" -format "%[hex:p{$1,$2}]" info: 2>/dev/null | cut -c1-6
  }
  # tick ROW LOAD: the simulator's load set to LOAD, then the row's box clicked; waits until the
  # row shows its check mark (the capture answered). Status 1 when it does not.
  tick() {
    local row=$1 load=$2 x=176 y=$((42 + 17 * $1)) colour=""
    sim_cmd "$sim_port" '^ok' load "$load"
    click "$x" "$y"
    for t in $(seq 100); do
      colour=$(pixel "$x" "$y") || true
      [ "$colour" = 000000 ] && return 0
      sleep 0.1
    done
    printf '  note: row %s shows no check mark after its tick (pixel %s,%s is %s)\n' "$row" "$x" "$y" "$colour"
    return 1
  }
  # How often the transmitter has been identified: a connect (or a reconnect) each time.
  ident_count() {
    sim_cmd "$sim_port" '^ok counts' counts
    grep -o ' 0:[0-9]*' <<<"$sim_reply" | cut -d: -f2 || echo 0
  }
  # tick_rows "ROW LOAD"...: ticks the rows. A transmitter that stops answering for a while (the
  # machine under load) is found again, and a new connection starts the rows afresh, as it
  # should: the rows are then ticked once more, up to three times.
  tick_rows() {
    local attempt pair before ok
    for attempt in 1 2 3; do
      before=$(ident_count)
      ok=1
      for pair in "$@"; do
        # shellcheck disable=SC2086
        tick $pair || { ok=0; break; }
      done
      [ "$ok" -eq 1 ] && [ "$(ident_count)" = "$before" ] && return 0
      printf '  note: the connection started again during the ticks; ticking once more\n'
      wine "$probe" wait 30 'Download enabled=1' 'window text=' >/dev/null 2>&1 || true
    done
    window_fail "the rows could not be ticked: $*"
  }
  # dialog_type TEXT: types TEXT and Enter into the file dialog that is open. Wine on a display
  # without a window manager sends the keys to the window under the pointer: it goes there.
  dialog_type() {
    local dialog=""
    for t in $(seq 100); do
      dialog=$(xdotool search --onlyvisible --name '^(Save As|Open|Сохранить как|Открыть)$' \
        2>/dev/null | head -1) || true
      [ -n "$dialog" ] && break
      sleep 0.1
    done
    [ -n "$dialog" ] || { window_fail "no file dialog to type '$1' into"; return 0; }
    xdotool mousemove --window "$dialog" 5 5
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$1"
    xdotool key Return
  }
  on_box() {  # on_box NAME-PATTERN: the pointer onto that window (the keys go where it is)
    local box
    box=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$box" ] && xdotool mousemove --window "$box" 5 5
    return 0
  }
  type_port() {  # the combo box has the focus with its text selected
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$1"  # lower case: xdotool loses the shift state under Wine
  }
  close_window() {  # the operator's close; the process must end by itself
    xdotool key --window "$W" alt+F4
    wait_exit "$1"
  }
  wait_exit() {
    local name=$1 rc=0
    for t in $(seq 600); do kill -0 "$wpid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$wpid" 2>/dev/null; then
      verdict "$name" 1 "qvcal.exe still runs 60 s after the close; $(wine "$probe" dump 2>&1)"
      kill "$wpid" 2>/dev/null || true
      return 1
    fi
    wait "$wpid" || rc=$?
    verdict "$name" "$rc" "qvcal.exe ended with status $rc"
  }
  # The table qvctl builds from ROWS.csv, as the simulator's "table" command shows it.
  expected_table() {
    local family=$1 rows=$2 trr="$out/expected$1.trr" csv line
    "$qvctl_host" build "$rows" --family "$family" -o "$trr" >/dev/null || return 1
    csv=$("$qvctl_host" dump "$trr" --csv) || return 1
    if [ "$family" = 1 ]; then
      line="ok table active"
      local k
      for k in 0 1024 2048 3072 4094; do
        line+=" [$k]=$(awk -F, -v k="$k" '$1 == k { print $2 }' <<<"$csv")"
      done
      line+=" checksum=$("$qvctl_host" --json dump "$trr" | grep -o '"checksum": [0-9]*' | grep -o '[0-9]*$')"
    else
      line="ok table"
      while IFS=, read -r a b; do
        [[ $a =~ ^[0-9]+$ ]] || continue
        [ "$a" = 65535 ] && [ "$b" = 65535 ] && continue
        line+=" ($a,$b)"
      done <<<"$csv"
    fi
    printf '%s\n' "$line"
  }
  # check_table NAME FAMILY ROWS.csv: the simulator holds exactly qvctl's table of these rows
  # (within 30 s: a table the window is still writing is waited for).
  check_table() {
    local name=$1 family=$2 rows=$3 want got=""
    want=$(expected_table "$family" "$rows") || { verdict "$name" 1 "qvctl build failed"; return; }
    for t in $(seq 150); do
      if [ "$family" = 1 ]; then
        sim_cmd COM7 '^ok table' table
      else
        sim_cmd COM8 '^ok image' table
      fi
      got=$(head -1 <<<"$sim_reply")
      [ "$got" = "$want" ] && break
      sleep 0.2
    done
    verdict "$name" "$(same "$got" "$want")" "  simulator: $got"$'\n'"  expected:  $want (qvctl build $rows)"
  }
  window_fail() {
    window_checks=$((window_checks + 1))
    window_failures=$((window_failures + 1))
    printf '  FAIL  %s\n' "$1"
    wine "$probe" dump 2>&1 | sed 's/^/    /'
  }
  # Five rows after the start (count 5): loads 0, 4, 8, 12, 16, 20 t and 4.0 .. 20.0 mA.
  rows_csv() {  # rows_csv FILE CODE1 CODE2 CODE3 CODE4: rows 1..4 ticked with these codes
    printf '0,4,\n4,7.2,%s\n8,10.4,%s\n12,13.6,%s\n16,16.8,%s\n20,20,\n' "$2" "$3" "$4" "$5" >"$1"
  }

  # enter_serial SERIAL: the transmitter dialog that the first table change of a transmitter
  # opens: the serial typed into its first field, which has the focus (lower case: xdotool
  # loses the shift state under Wine; the keys go to the window under the pointer), the
  # temperature into the fifth, and Enter.
  enter_serial() {
    expect "the transmitter dialog asks for the serial" 20 'lab "Датчик" open'
    on_box '^Датчик$'
    xdotool type --delay 30 "$1"
    xdotool key Tab Tab Tab Tab
    xdotool type --delay 30 "21,5"
    expect "the serial and the temperature typed" 10 "lab \"Датчик\" Edit enabled=1 text=\"$1\"" \
      'lab "Датчик" Edit enabled=1 text="21,5"'
    xdotool key Return
    expect_gone "the transmitter dialog closes" 10 'lab "Датчик" open'
  }

  # lab_click TITLE CAPTION | lab_click TITLE item N: the operator's click (xdotool) on the
  # dialog's button or label CAPTION, or on line N of its list, at the screen point the probe
  # finds for it (the dialog's place depends on its owner and the screen).
  lab_click() {
    local at
    wine "$probe" wait 30 "lab \"$1\" open" >/dev/null 2>&1 || true
    at=$(wine "$probe" spot "$@" 2>/dev/null) || {
      window_fail "nothing to click at '${*:2}' in the dialog \"$1\""
      return 0
    }
    # shellcheck disable=SC2086 # "x y"
    xdotool mousemove $at click 1
  }
  # dialogs_fit NAME: every caption of the open dialogs fits its box, measured in the font the
  # dialog draws it with, every control is inside its dialog and the dialog inside the work area.
  dialogs_fit() {
    local seen rc=0
    seen=$(wine "$probe" labfits 2>&1) || rc=$?
    verdict "$1" $rc "$seen"
  }
  # at_density DPI: the screen density of the programs started from now on. Wine's server and
  # its desktop keep the density they started with: they are started again around the change.
  at_density() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
      >>"$out/wine-density.log" 2>&1
    wineserver -w
    wineserver -p 2>>"$out/wineserver.log"
    wine cmd /c exit >>"$out/wine-density.log" 2>&1 || true
  }

  # lab_dialogs TABLE: one whole verification of the rows in use (the operator brings each
  # load on, here the simulator's load, and confirms), its verdict recorded; then the journal
  # puts back the table found before the last write, which must be TABLE again. Every button
  # and list line of the dialogs is clicked with the mouse.
  lab_dialogs() {
    local V="Поверка датчика" J="Журнал датчика" dump="" row="" steps=0 rc=0 got=""
    click 316 575  # "Поверка..."
    expect "the verification dialog opens" 20 "lab \"$V\" open"
    dialogs_fit "at 100 %, the verification dialog's captions fit, inside the dialog and the screen"
    lab_click "$V" "до регулировки"
    expect "as found chosen by a click" 10 "lab \"$V\" Button enabled=1 checked=1 text=\"до регулировки\""
    lab_click "$V" "Начать"
    for t in $(seq 600); do
      dump=$(wine "$probe" dump 2>&1) || true
      grep -q 'text="Результат записан в журнал"' <<<"$dump" && break
      if grep -q "lab \"$V\" Button enabled=1 checked=0 text=\"Нагрузка приложена\"" <<<"$dump"; then
        # "Приложите нагрузку 4.00 тс (строка 1, вверх)": row N was ticked at load N.
        row=$(grep -o 'Приложите нагрузку [^(]*(строка [0-9]*' <<<"$dump" | head -1 |
          grep -o '[0-9]*$') || true
        sim_cmd COM7 '^ok' load "${row:-0}"
        lab_click "$V" "Нагрузка приложена"
        steps=$((steps + 1))
        wine "$probe" gone 30 'Button enabled=1 checked=0 text="Нагрузка приложена"' >/dev/null 2>&1 ||
          true
        continue
      fi
      sleep 0.2
    done
    expect "the verification ends with its verdict, recorded" 5 'text="Результат записан в журнал"'
    printf '  note: %s loads confirmed; verdict: %s\n' "$steps" \
      "$(grep -o 'text="\(Годен\|Не годен\)[^"]*' <<<"$dump" | head -1)"
    rc=0
    [ "$steps" -eq 11 ] || rc=1
    verdict "up and down over six rows: eleven loads" $rc "$dump"
    dialogs_fit "the prompt and the verdict fit the verification dialog"
    lab_click "$V" "Закрыть"
    expect_gone "the verification dialog closes" 10 "lab \"$V\" open"

    click 388 575  # "Журнал..."
    expect "the journal lists the verification first" 20 "lab \"$J\" item 0 text=" \
      "поверка — выполнено"
    expect "the journal is of the serial entered" 5 \
      "lab \"$J\" Static enabled=1 text=\"Заводской номер: sn-w-1\""
    dialogs_fit "at 100 %, the journal dialog's captions fit, inside the dialog and the screen"
    lab_click "$J" item 1
    expect "the write's record chosen" 10 "lab \"$J\" Button enabled=1 checked=0 text=\"Восстановить прежнюю\""
    lab_click "$J" "Восстановить прежнюю"
    expect "the restore asks first" 20 'box title="Подтверждение"'
    answer_box Подтверждение Return
    expect "the table before the write is restored" 60 'text="Таблица восстановлена"' \
      "lab \"$J\" item 0 text=" "восстановление — выполнено"
    for t in $(seq 50); do
      sim_cmd COM7 '^ok table' table
      got=$(head -1 <<<"$sim_reply")
      [ "$got" = "$1" ] && break
      sleep 0.2
    done
    rc=$(same "$got" "$1")
    [[ $got == "ok table"* ]] || rc=1
    verdict "the simulator holds the table found before the write" "$rc" \
      "  simulator: $got"$'\n'"  before:    $1"
    lab_click "$J" "Закрыть"
    expect_gone "the journal dialog closes" 10 "lab \"$J\" open"
  }

  local sim_port
  # --- 1. start: idle ----------------------------------------------------------------------
  start_window
  if [ -z "$W" ]; then return; fi
  expect "starts idle: only the connect button and the port box react" 10 \
    'window text="Калибровка QV v2.2" client=432x608' 'ConBtn enabled=1 visible=1 checked=0' \
    'SetPortBox enabled=1' 'Download enabled=0' 'Panel1 enabled=0' 'StatusPanel2 text=""'

  # --- 2. automatic search, first family (the second family's cable pulled) ---------------
  sim_cmd COM8 '^ok' disconnect
  sim_port=COM7
  click_conbtn
  expect "automatic search finds the first family" 30 'StatusPanel2 text="QV2.2"' \
    'Download enabled=1' 'ConBtn enabled=1 visible=1 checked=1' 'SetNull enabled=1 visible=1 checked=0 text="Установить нуль"'
  expect "the live output current is shown" 10 'InDataStatic enabled=1 visible=1 text="'
  # Every caption fits its box, measured in the font the window draws it with.
  local fits_seen fits_rc=0
  fits_seen=$(wine "$probe" fits 2>&1) || fits_rc=$?
  verdict "every caption fits its box" $fits_rc "$fits_seen"
  # A decimal comma typed into the maximum load enters as a point.
  click 354 47
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "7,25"
  expect "a decimal comma in the maximum load is a point" 10 'StressEdit enabled=1 visible=1 text="7.25"'
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "20.00"
  expect "the maximum load typed again" 10 'StressEdit enabled=1 visible=1 text="20.00"'
  tick_rows "1 1" "2 2" "3 3" "4 4"
  rows_csv "$out/rows1.csv" 760 1120 1480 1840
  # The picture of the manual (docs/window-wine.png): connected, four rows ticked.
  import -window "$W" -depth 8 "$out/window-wine.png" 2>/dev/null || true
  sim_cmd COM7 '^ok table' table
  local table_before
  table_before=$(head -1 <<<"$sim_reply")
  click_download
  # The transmitter's serial is asked for first: accepted empty, the dialog stays and says so.
  expect "a table write without a serial asks for it" 20 'lab "Датчик" open'
  dialogs_fit "at 100 %, the transmitter dialog's captions fit, inside the dialog and the screen"
  lab_click "Датчик" "Принять"
  expect "no serial, nothing written" 10 \
    'lab "Датчик" Static enabled=1 text="Укажите заводской номер датчика"'
  enter_serial sn-w-1
  expect "download, first family: table active, rows reset" 60 'StatusPanel3 text="Таблица активна"' \
    'DownloadPanel enabled=1 visible=0'
  check_table "the simulator holds the table of the ticked rows (first family)" 1 "$out/rows1.csv"

  lab_dialogs "$table_before"

  # --- 3. a refused download keeps the rows ------------------------------------------------
  tick_rows "1 1.5" "2 2.5" "4 4.5"
  printf '0,4,\n4,7.2,940\n8,10.4,1300\n12,13.6,\n16,16.8,2020\n20,20,\n' >"$out/rows1b.csv"
  sim_cmd COM7 '^ok' fault refuse on
  click_download
  expect "a refused download says so" 60 'box title="Ошибка" text="Невозможно записать таблицу'
  local box
  box=$(xdotool search --onlyvisible --name '^Ошибка$' | head -1) || true
  [ -n "$box" ] && xdotool key --window "$box" Return
  expect_gone "the error box closes" 10 'box title="Ошибка"'
  sim_cmd COM7 '^ok' faults off
  # No new tick: the rows kept their marks and codes.
  click_download
  expect "pressing again writes the kept rows" 60 'DownloadPanel enabled=1 visible=0' \
    'StatusPanel3 text="Таблица активна"'
  check_table "the simulator holds the table of the kept rows" 1 "$out/rows1b.csv"

  # --- 4. save to a file, erase, load it back -----------------------------------------------
  click_save
  expect "the save dialog opens" 20 'box title="'
  dialog_type saved1
  for t in $(seq 100); do [ -s "$out/saved1.trr" ] && break; sleep 0.1; done
  local rc=0
  cmp -s "$out/saved1.trr" "$out/expected1.trr" || rc=1
  verdict "the saved file is the table written" $rc "$(ls -l "$out"/*.trr 2>&1)"
  # Erasing asks first: "No" keeps the table, "Yes" erases it.
  click_erase
  expect "erase asks first" 20 'box title="Подтверждение" text="Удалить таблицу из датчика?"'
  answer_box Подтверждение Tab Return
  expect_gone "no: the question closes" 10 'box title="Подтверждение"'
  expect "no: the table stays" 20 'StatusPanel3 text="Таблица активна"'
  click_erase
  expect "erase asks again" 20 'box title="Подтверждение"'
  answer_box Подтверждение Return
  expect "yes: table not active" 20 'StatusPanel3 text="Таблица не активна"'
  # While the file's table goes in (slowed down), the window is painted again where the
  # dialog was: the part of it the dialog covered over the point table (which the load does
  # not change) shows what it showed before, not the dialog's image or a black hole.
  import -window "$W" -depth 8 "$out/before-load.png" 2>/dev/null || true
  click_load
  expect "the open dialog opens" 20 'box title="'
  local dlg="" X=0 Y=0 WIDTH=0 HEIGHT=0 wx=0 wy=0 left top right bottom
  dlg=$(xdotool search --onlyvisible --name '^(Open|Открыть)$' 2>/dev/null | head -1) || true
  if [ -n "$dlg" ]; then
    eval "$(xdotool getwindowgeometry --shell "$W")"
    wx=$X wy=$Y
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
  fi
  # The covered part, in the window's client pixels, left of the buttons' panel (x < 200).
  left=$((X > wx ? X - wx : 0)) top=$((Y > wy ? Y - wy : 0))
  right=$((X + WIDTH - wx)) bottom=$((Y + HEIGHT - wy))
  [ "$right" -le 200 ] || right=200
  [ "$bottom" -le 580 ] || bottom=580
  sim_cmd COM7 '^ok' delay 100 8  # every chunk 100 ms late
  dialog_type saved1.trr
  expect_gone "the open dialog closes" 20 'box title="'
  if [ -n "$dlg" ] && [ "$right" -gt $((left + 10)) ] && [ "$bottom" -gt $((top + 10)) ]; then
    local crop="$((right - left))x$((bottom - top))+$left+$top" differ=1 painted=1 during=1
    convert "$out/before-load.png" -crop "$crop" +repage "$out/before-crop.png" 2>/dev/null || true
    for t in $(seq 50); do
      import -window "$W" -depth 8 "$out/during-load.png" 2>/dev/null &&
        convert "$out/during-load.png" -crop "$crop" +repage "$out/during-crop.png" 2>/dev/null
      differ=$(compare -metric AE -fuzz 10% "$out/before-crop.png" "$out/during-crop.png" \
        null: 2>&1) || true
      if [ "${differ%%.*}" = 0 ]; then painted=0; break; fi
      sleep 0.1
    done
    sim_cmd COM7 '^ok' status
    [[ $sim_reply == *"table inactive"* ]] && during=0
    [ "$painted" = 0 ] && [ "$during" = 1 ] &&
      printf '  note: the window was painted again only once the load had ended\n'
    verdict "where the open dialog was, the window is painted while the file loads" \
      $((painted + during)) "  region $crop: $differ pixels differ; simulator: $sim_reply"
  else
    printf '  note: the open dialog did not cover the point table (%s): repaint not checked\n' \
      "${WIDTH}x${HEIGHT}+$X+$Y"
  fi
  check_table "the file's table went back into the simulator" 1 "$out/rows1b.csv"
  sim_cmd COM7 '^ok' faults off

  # --- 5. fixed port, second family -------------------------------------------------------
  click_conbtn
  expect "released: idle again" 20 'StatusPanel2 text=""' 'Download enabled=0' 'ConBtn enabled=1 visible=1 checked=0'
  sim_cmd COM8 '^link' plug
  sim_port=COM8
  click_portbox hidden
  expect "the port box shows the combo box" 10 'SetPortBox enabled=1 visible=1 checked=1' \
    'SetPortEdt enabled=1 visible=1' 'text="COM1"'
  # The box lists the machine's ports (the registry's SERIALCOMM), the box's own first.
  expect "the port box lists the machine's ports" 10 'items=COM1,' ',COM7' ',COM8'
  # A fixed port that does not exist is named at once, at every press.
  type_port com9
  click_conbtn
  expect "a missing fixed port is named at once" 10 'StatusPanel0 text="Порт com9 не'
  click_conbtn
  expect "released after the missing port" 10 'ConBtn enabled=1 visible=1 checked=0'
  click_conbtn
  expect "and named again at the next press" 10 'StatusPanel0 text="Порт com9 не' \
    'ConBtn enabled=1 visible=1 checked=1'
  click_conbtn
  expect "released again" 10 'ConBtn enabled=1 visible=1 checked=0'
  click 249 130  # into the combo box's field
  type_port com8
  expect "the port typed" 10 'SetPortEdt enabled=1 visible=1' 'text="com8"'
  click_conbtn
  expect "a fixed port finds the second family" 30 'StatusPanel2 text="QV Stand"' \
    'SetNull enabled=1 visible=1 checked=0 text="Корректировка нуля"' 'ResetNull enabled=0' \
    'RadioButton1 enabled=0' 'Label1 enabled=1 visible=1 text="Ном. нагрузка"'
  tick_rows "0 0" "1 1" "2 2" "3 3"
  printf '0,4,1000\n4,7.2,2900\n8,10.4,4800\n12,13.6,6700\n16,16.8,\n20,20,\n' >"$out/rows2.csv"
  click_download
  enter_serial sn-w-2  # another transmitter: asked again
  expect "download, second family" 60 'DownloadPanel enabled=1 visible=0' \
    'StatusPanel3 text="Таблица активна"'
  check_table "the simulator holds the table of the ticked rows (second family)" 2 "$out/rows2.csv"
  # No row at 4 mA ticked: the correction says so and sends nothing.
  click_setnull
  expect "zero correction without a 4 mA row says so" 20 'box title="Ошибка" text="Не указан ноль"'
  answer_box Ошибка Return
  expect_gone "the error box closes" 10 'box title="Ошибка"'
  # A key held down since before a box opened does not answer it: Return held (the display
  # repeats it), the error box and then the save dialog open and stay until a new press.
  xdotool keydown Return
  click_setnull
  expect "a held Return: the error box opens" 20 'box title="Ошибка" text="Не указан ноль"'
  on_box '^Ошибка$'
  sleep 2  # the held key repeats into the box meanwhile
  expect "a held Return: the error box stays open" 1 'box title="Ошибка" text="Не указан ноль"'
  let_go Return
  answer_box Ошибка Return
  expect_gone "a new press closes it" 10 'box title="Ошибка"'
  # The first click after a box closes acts: row 4 clicked once, as soon as the box is gone,
  # shows its mark (the operation is over; only input made during it is dropped). Then cleared.
  local row4_y=$((42 + 17 * 4)) marked=1
  xdotool mousemove --window "$W" 176 "$row4_y" click 1
  for t in $(seq 50); do
    if [ "$(pixel 176 "$row4_y")" = 000000 ]; then marked=0; break; fi
    sleep 0.1
  done
  verdict "the first click after a box is taken" "$marked" "    row 4 shows no mark"
  [ "$marked" = 0 ] && click 176 "$row4_y"
  rm -f "$out/QV.trr"
  xdotool keydown Return
  click_save
  expect "a held Return: the save dialog opens" 20 'box title="'
  on_box '^(Save As|Сохранить как)$'
  sleep 2
  expect "a held Return: the save dialog stays open" 1 'box title="'
  rc=0
  [ ! -e "$out/QV.trr" ] || rc=1
  verdict "a held Return saved nothing" $rc "$(ls -l "$out"/*.trr 2>&1)"
  let_go Return
  xdotool key Escape
  expect_gone "Escape closes the save dialog" 10 'box title="'
  # Zero correction: row 0 (4.00 mA) ticked at the input code the 4 mA point moves to.
  tick_rows "0 0.5"
  click_setnull
  local first=""
  for t in $(seq 100); do  # the correction writes the table again: until it has landed
    sim_cmd COM8 '^ok image' table
    first=$(head -1 <<<"$sim_reply" | grep -o '([0-9]*,[0-9]*)' | head -1)
    [ "$first" = "(1950,0)" ] && break
    sleep 0.2
  done
  expect_gone "no error after the zero correction" 5 'box title='
  verdict "zero correction: the 4 mA point is at the captured code" "$(same "$first" "(1950,0)")" "  simulator: $sim_reply"
  # After an error box and a zero correction the table buttons still act: the save dialog
  # opens and saves the corrected table, and a download writes the rows ticked next.
  click_save
  expect "after the correction the save dialog opens" 20 'box title="'
  dialog_type saved2
  for t in $(seq 100); do [ -s "$out/saved2.trr" ] && break; sleep 0.1; done
  # The dump is read whole first: grep -q leaving early would end qvctl by SIGPIPE, which
  # pipefail reports as a failure.
  local dump2
  dump2=$("$qvctl_host" dump "$out/saved2.trr" --csv 2>&1) || true
  rc=0
  grep -q '^1950,0$' <<<"$dump2" || rc=1
  verdict "the saved file holds the corrected table" $rc "$(head -5 <<<"$dump2")"
  tick_rows "1 1" "2 2" "3 3"
  printf '0,4,1950\n4,7.2,2900\n8,10.4,4800\n12,13.6,6700\n16,16.8,\n20,20,\n' >"$out/rows2b.csv"
  click_download
  expect "after the correction a download writes the ticked rows" 60 'DownloadPanel enabled=1 visible=0'
  check_table "the simulator holds the rows ticked after the correction" 2 "$out/rows2b.csv"

  # --- 6. automatic search, second family; fixed port, first family -------------------------
  click_conbtn
  expect "released" 20 'StatusPanel2 text=""'
  click_portbox shown
  expect "the port box cleared" 10 'SetPortBox enabled=1 visible=1 checked=0' 'SetPortEdt enabled=1 visible=0'
  sim_cmd COM7 '^ok' disconnect
  click_conbtn
  expect "automatic search finds the second family" 30 'StatusPanel2 text="QV Stand"'
  click_conbtn
  expect "released" 20 'StatusPanel2 text=""'
  sim_cmd COM7 '^link' plug
  sim_port=COM7
  click_portbox hidden
  type_port com7
  click_conbtn
  expect "a fixed port finds the first family" 30 'StatusPanel2 text="QV2.2"' \
    'SetNull enabled=1 visible=1 checked=0 text="Установить нуль"' 'ResetNull enabled=1' 'RadioButton1 enabled=1'
  # The range chosen holds across a connect (it used to go back to 0..24).
  click 267 226
  expect "4..20 chosen" 10 'RadioButton1 enabled=1 visible=1 checked=1'
  click_conbtn
  expect "released" 20 'StatusPanel2 text=""'
  click_conbtn
  expect "the chosen range holds across a connect" 30 'StatusPanel2 text="QV2.2"' \
    'RadioButton1 enabled=1 visible=1 checked=1' 'Mode24 enabled=1 visible=1 checked=0'
  click 267 245  # 0..24 again, for the table the next check expects
  expect "0..24 chosen again" 10 'Mode24 enabled=1 visible=1 checked=1'

  # --- 7. closing during a transfer --------------------------------------------------------
  tick_rows "1 1.5" "2 2.5" "4 4.5"
  sim_cmd COM7 '^ok' delay 500 8
  click_download
  enter_serial sn-w-1
  expect "a slow transfer is under way" 30 'window busy' 'DownloadPanel enabled=1 visible=1'
  close_window "closing during a transfer ends the process"
  sim_cmd COM7 '^ok' faults off
  # The close waited for the transfer's end: the whole table went in.
  check_table "the table written while the window closed is whole" 1 "$out/rows1b.csv"
  local detect
  rc=0
  detect=$(cd "$out" && timeout 60 wine "$build/cli/qvctl.exe" --json --port COM7 detect 2>&1) || rc=$?
  grep -q '"family": 1' <<<"$detect" || rc=1
  verdict "the port is free afterwards" $rc "$detect"

  # --- 7b. closing during a stalled transfer -----------------------------------------------
  # The transmitter stops taking bytes halfway through the table (the line fills up): the
  # port's write deadline ends the transfer, which says so, and the close made meanwhile
  # closes the window once the box is read.
  start_window
  [ -n "$W" ] || return
  click_conbtn
  expect "connected again for the stall" 30 'StatusPanel2 text="QV2.2"' 'Download enabled=1'
  tick_rows "1 1.5" "2 2.5" "4 4.5"
  sim_cmd COM7 '^ok' stall chunk 3
  click_download
  enter_serial sn-w-1  # a new session: the transmitter is entered anew
  local stalled=1
  for t in $(seq 100); do
    sim_cmd COM7 '^ok' status
    if [[ $sim_reply == *stalled* ]]; then stalled=0; break; fi
    sleep 0.1
  done
  verdict "the transmitter stops taking bytes halfway" $stalled "  simulator: $sim_reply"
  xdotool key --window "$W" alt+F4
  expect "the stalled transfer fails and says so" 30 \
    'box title="Ошибка" text="Невозможно записать таблицу'
  answer_box Ошибка Return
  wait_exit "the window closes once the stalled transfer has failed"
  sim_cmd COM7 '^ok' faults off

  # --- 8. closing during a search ----------------------------------------------------------
  sim_cmd COM7 '^ok' disconnect
  sim_cmd COM8 '^ok' disconnect
  start_window
  [ -n "$W" ] || return
  expect "the fixed port remembered from the last run" 10 \
    'SetPortBox enabled=1 visible=1 checked=1' 'SetPortEdt enabled=1 visible=1 text="com7"'
  click_conbtn
  expect "searching with no transmitter" 10 'ConBtn enabled=1 visible=1 checked=1' 'Download enabled=0'
  close_window "closing during a search ends the process"
  sim_cmd COM7 '^link' plug
  sim_cmd COM8 '^link' plug

  # --- 9. the lab dialogs at 150 % (144 dpi) -------------------------------------------------
  # The window shrinks to the 768-pixel screen; its dialogs take its scale, and their captions,
  # measured in the font they are drawn with, still fit.
  at_density 144
  start_window
  [ -n "$W" ] || { at_density 96; return; }
  local height
  height=$(xdotool getwindowgeometry "$W" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  click_scaled() { click $(($1 * height / 608)) $(($2 * height / 608)); }
  # The main window: inside the work area, every caption and panel 0's words in their boxes.
  click_scaled 249 130  # into the fixed port's field
  type_port com9
  click_scaled 372 130
  expect "at 150 %, a missing fixed port is named" 10 'StatusPanel0 text="Порт com9 не'
  fits_rc=0
  fits_seen=$(wine "$probe" fits 2>&1) || fits_rc=$?
  verdict "at 150 %, the window fits the work area and every caption its box" $fits_rc \
    "$fits_seen"
  click_scaled 372 130
  expect "at 150 %, released" 10 'ConBtn enabled=1 visible=1 checked=0'
  click_scaled 244 575  # "Датчик..."
  expect "at 150 %, the transmitter dialog opens" 20 'lab "Датчик" open'
  dialogs_fit "at 150 %, the transmitter dialog's captions fit, inside the dialog and the screen"
  lab_click "Датчик" "Отмена"
  expect_gone "at 150 %, the transmitter dialog closes" 10 'lab "Датчик" open'
  click_scaled 316 575  # "Поверка..."
  expect "at 150 %, the verification dialog opens" 20 'lab "Поверка датчика" open'
  dialogs_fit "at 150 %, the verification dialog's captions fit, inside the dialog and the screen"
  lab_click "Поверка датчика" "Закрыть"
  expect_gone "at 150 %, the verification dialog closes" 10 'lab "Поверка датчика" open'
  click_scaled 388 575  # "Журнал..."
  expect "at 150 %, the journal dialog opens" 20 'lab "Журнал датчика" open'
  dialogs_fit "at 150 %, the journal dialog's captions fit, inside the dialog and the screen"
  lab_click "Журнал датчика" "Закрыть"
  expect_gone "at 150 %, the journal dialog closes" 10 'lab "Журнал датчика" open'
  close_window "closing at 150 % ends the process"
  at_density 96
}
