#!/usr/bin/env bash
# Runs the send scripts of one language with their fixture files and checks
# the bytes of what they queued: copies equal their sources, control files
# are unlocked, texts are held in the ANSI code page.
#
#   sends_test.sh vbs|js HOLD_FILE_EXE WORK_PARENT
source "$(dirname "$0")/wine_test.sh"
language=$1
hold_file=$2
make_work_dir "$3"
here=$(dirname "$0")

printf 'not a folder\r\n' >"$WORK/afile"
printf 'From: news@example.org\r\nSubject: Raw\r\n\r\nA finished message.\r\n.\r\n' >"$WORK/raw.eml"
cp "$WORK/raw.eml" "$WORK/rawdel.eml"
cp "$WORK/raw.eml" "$WORK/locked.eml"
cp "$WORK/raw.eml" "$WORK/shared.eml"
head -c 100 /dev/urandom >"$WORK/written.bin"
head -c 1000 /dev/urandom >"$WORK/attach.bin"

# Files held open by other processes while the scripts run: locked.eml by
# nobody else to be opened, shared.eml for reading by readers only (so it
# cannot be deleted), written.bin for writing.
holders=()
release_holders() {
  touch "$WORK/release"
  local holder
  for holder in "${holders[@]}"; do wait "$holder" || true; done
}
trap 'release_holders; clear_server_settings; rm -rf "$WORK"' EXIT

hold() {
  local mode=$1 file=$2
  run_wine "$(win_path "$hold_file")" "$mode" "$(win_path "$file")" \
    "$(win_path "$file.held")" "$(win_path "$WORK/release")" &
  holders+=($!)
  local waited=0
  until [[ -e $file.held ]]; do
    kill -0 $! 2>/dev/null || fail "hold_file ended before it held $file"
    ((waited++ < 600)) || fail "hold_file did not hold $file"
    sleep 0.05
  done
}

work=$(win_path "$WORK")\\
clear_server_settings
hold exclusive "$WORK/locked.eml"
hold reader "$WORK/shared.eml"
hold writer "$WORK/written.bin"

only_file() {
  local found=("$1"/$2)
  [[ ${#found[@]} == 1 && -f ${found[0]} ]] || fail "expected one file $1/$2, found: ${found[*]}"
  printf '%s\n' "${found[0]}"
}

same_bytes() {
  cmp "$1" "$2" || fail "$2 differs from $1"
}

# $1 holds one message and $2 control files of it, and nothing else.
check_queued() {
  local message id
  message=$(only_file "$1" '*.mbx')
  id=$(basename "$message" .mbx)
  local controls=("$1"/*_"$id".mail) all=("$1"/*)
  [[ ${#controls[@]} == "$2" && ${#all[@]} == $(($2 + 1)) ]] ||
    fail "$1 should hold one message and $2 control files: ${all[*]}"
}

check_unlocked() {
  local control
  for control in "$1"/*_*.mail; do
    cmp -s -n 28 <(printf '[Control]\r\nStatus=UNLOCKED\r\n') "$control" ||
      fail "$control does not start unlocked"
  done
}

case $language in
vbs)
  run_script "$here/sends.vbs" spool "$work"
  same_bytes "$(only_file "$WORK/spool/new/deeper" '*.mbx')" \
    "$(only_file "$WORK/saved/composed" 'Orva-*.mail')"
  same_bytes "$WORK/raw.eml" "$(only_file "$WORK/spool/raw" '*.mbx')"
  same_bytes "$WORK/raw.eml" "$(only_file "$WORK/saved/raw" 'Orva-*.mail')"
  same_bytes "$WORK/raw.eml" "$(only_file "$WORK/spool/undeletable" '*.mbx')"
  embedded=$(only_file "$WORK/spool/lockedembedded" '*.mbx')
  grep -Pzq '\r\nContent-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n\r\n--[^\r]+--\r\n\r\n\.\r\n$' \
    "$embedded" || fail "$embedded does not end in an empty embedded part"
  check_unlocked "$WORK/spool/new/deeper"

  set_server_setting "$SERVER_KEY\\POST\\" OutDir "${work}post\\out"
  run_script "$here/sends.vbs" post "$work"
  clear_server_settings
  set_server_setting "$SERVER_KEY" BaseDirectory "${work}base"
  run_script "$here/sends.vbs" base "$work"
  clear_server_settings
  run_script "$here/sends.vbs" none "$work"
  ;;
js)
  acp=$(run_wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
    sed -n 's/.*REG_SZ *//p' | tr -d '\r')
  [[ $acp == 1252 ]] || fail "the prefix's ANSI code page is $acp; the checks below expect 1252"
  run_script "$here/sends.js" "$work"
  check_queued "$WORK/spool-js/composed" 1
  check_queued "$WORK/spool-js/raw" 1
  grep -q $'^Content-type: application/x-test; name="attach.bin"\r$' "$WORK"/spool-js/composed/*.mbx ||
    fail "the composed message lacks its attachment"
  grep -q $'^name=Ann+%26+co\r$' "$WORK"/spool-js/composed/*_*.mail ||
    fail "the control file lacks the token"
  same_bytes "$WORK/raw.eml" "$(only_file "$WORK/spool-js/raw" '*.mbx')"
  check_unlocked "$WORK/spool-js/composed"
  ansi_message=$(only_file "$WORK/ansi" '*.mbx')
  grep -q $'^caf\xe9 \x80\r$' "$ansi_message" ||
    fail "the message does not hold the text in code page 1252 (0xE9, 0x80)"
  pairs() { for ((i = 0; i < $1; ++i)); do printf '\xe9\xa3'; done; }
  LC_ALL=C grep -qx "x$(pairs 9)"$'\xe9\r' "$ansi_message" && LC_ALL=C grep -qx $'\xa3'"$(pairs 5)"$'\r' "$ansi_message" ||
    fail "a long word in code page 1252 is not cut at exactly 20 bytes"
  ;;
*) fail "unknown language $language" ;;
esac
echo "sends as expected"
