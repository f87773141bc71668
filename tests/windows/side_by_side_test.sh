#!/usr/bin/env bash
# Both servers registered in one 64-bit prefix, as on a 64-bit machine: the
# 64-bit one in the native registry view, the 32-bit one in the 32-bit view
# (which 64-bit programs see below Wow6432Node); a client of each bitness
# creates the object of its own server; unregistering one server leaves the
# other's class, unregistering both leaves neither.
#
#   side_by_side_test.sh DLL64 CLIENT64 DLL32 CLIENT32
source "$(dirname "$0")/wine_test.sh"
readonly CLSID='{2F20C83D-99E6-481C-8001-AC71440A1F33}'
dll64=$1 client64=$2 dll32=$3 client32=$4

# The class's InprocServer32 below $2 as Wine's programs of $1 bits read it;
# nothing when the key is missing.
server_in() {
  local output
  output=$(wine_of "$1" reg query "$2\\CLSID\\$CLSID\\InprocServer32" /ve 2>&1) || return 0
  sed -n 's/.*REG_SZ *//p' <<<"$output" | tr -d '\r'
}

# The 64-bit view's server, then the 32-bit view's, seen from both sides.
check_servers() {
  local view
  for view in "64 HKCR|$1" "32 HKCR|$2" "64 HKLM\\Software\\Classes\\Wow6432Node|$2"; do
    local where=${view%%|*} expected=${view#*|}
    [[ $(server_in $where) == "$expected" ]] ||
      fail "InprocServer32 in $where is '$(server_in $where)', expected '$expected'"
  done
}

register() { ORVAMAIL_WINDOWS_BITS=$1 register_server "$2"; }
unregister() { ORVAMAIL_WINDOWS_BITS=$1 unregister_server "$2"; }
trap 'unregister 32 "$dll32"; unregister 64 "$dll64"' EXIT

register 64 "$dll64"
register 32 "$dll32"
check_servers "$(win_path "$dll64")" "$(win_path "$dll32")"
# Each client checks that the object it created comes from the library given.
wine_of 64 "$(win_path "$client64")" "$(win_path "$dll64")" || fail "the 64-bit client failed"
wine_of 32 "$(win_path "$client32")" "$(win_path "$dll32")" || fail "the 32-bit client failed"

unregister 32 "$dll32"
check_servers "$(win_path "$dll64")" ""
register 32 "$dll32"
unregister 64 "$dll64"
check_servers "" "$(win_path "$dll32")"
unregister 32 "$dll32"
check_servers "" ""
echo "both servers side by side as expected"
