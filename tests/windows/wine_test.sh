# Shared by the drivers of the Windows tests (sourced, bash): the Wine
# programs they run, path conversion, registration and script runs.
#
# The tests run in the Wine prefix that scripts/run-windows-tests makes; they
# never fall back to the user's own prefix.
set -euo pipefail

if [[ -z ${WINEPREFIX:-} ]]; then
  echo "WINEPREFIX is not set: run the Windows tests through scripts/run-windows-tests" >&2
  exit 1
fi
export WINEDEBUG=${WINEDEBUG:--all}

# Wine's programs of the bitness under test (ORVAMAIL_WINDOWS_BITS, 64 unless
# set): `wine_of 32` starts the 32-bit programs (under syswow64), which see
# the 32-bit registry view and load only 32-bit servers; `wine_of 64` the
# 64-bit ones. The loaders are those first on PATH (scripts/setup-wine32
# puts its own there), else Debian's.
ORVAMAIL_WINDOWS_BITS=${ORVAMAIL_WINDOWS_BITS:-64}

wine_of() {
  local bits=$1
  shift
  case $bits in
  64) if command -v wine64 >/dev/null; then wine64 "$@"; else /usr/lib/wine/wine64 "$@"; fi ;;
  32) wine "$@" ;;
  *) fail "no Wine for $bits bits" ;;
  esac
}

run_wine() { wine_of "$ORVAMAIL_WINDOWS_BITS" "$@"; }

fail() {
  echo "FAIL $*" >&2
  exit 1
}

# The Windows form of a Unix path: drive C: for the prefix's own drive,
# Z: (the whole Unix tree) for anything else.
win_path() {
  local path
  path=$(realpath -m "$1")
  local drive_c
  drive_c=$(realpath -m "$WINEPREFIX/drive_c")
  if [[ $path == "$drive_c"/* ]]; then
    path="C:${path#"$drive_c"}"
  else
    path="Z:$path"
  fi
  printf '%s\n' "${path//\//\\}"
}

register_server() {
  run_wine regsvr32 /s "$(win_path "$1")" || fail "regsvr32 $1 exited with $?"
}

unregister_server() {
  run_wine regsvr32 /u /s "$(win_path "$1")" || fail "regsvr32 /u $1 exited with $?"
}

# A fresh folder below $1 (the test's work folder), removed again on exit.
make_work_dir() {
  mkdir -p "$1"
  WORK=$(mktemp -d "$1/work.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
}

# Runs a VBScript or JScript test with the checks of its language in front
# (check.vbs or check.js beside this file) and passes the remaining
# arguments. cscript reports an unhandled script error by neither printing
# nor failing, so the run counts only when the script printed
# "DONE <its name>" and quit with status 0.
run_script() {
  local script=$1
  shift
  local name extension
  name=$(basename "$script")
  extension=${name##*.}
  local joined="$WORK/run-$name"
  cat "$(dirname "${BASH_SOURCE[0]}")/check.$extension" "$script" >"$joined"
  local output status=0
  output=$(run_wine cscript //nologo "$(win_path "$joined")" "$@" 2>&1) || status=$?
  output=${output//$'\r'/}
  printf '%s\n' "$output"
  grep -qx "DONE ${name%.*}" <<<"$output" || fail "$name did not reach its end"
  [[ $status == 0 ]] || fail "$name exited with status $status"
}

# The mail server's settings under HKEY_LOCAL_MACHINE (POST, log and base
# folders), which objects read when they are made.
readonly SERVER_KEY='HKLM\Software\Halvex\CorventMailServer'

clear_server_settings() {
  run_wine reg delete "$SERVER_KEY" /f >/dev/null 2>&1 || true
}

set_server_setting() {
  run_wine reg add "$1" /v "$2" /d "$3" /f >/dev/null || fail "reg add $1 $2"
}
