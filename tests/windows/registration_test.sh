#!/usr/bin/env bash
# Registration through regsvr32: the entries under HKEY_CLASSES_ROOT are
# exactly the class's, the ProgID's and the type library's; registering
# twice changes nothing; unregistering leaves none of them, also when
# nothing was registered; a library in a folder whose path holds a space is
# registered under its short path.
#
#   registration_test.sh DLL
source "$(dirname "$0")/wine_test.sh"
dll=$1

readonly CLSID='{2F20C83D-99E6-481C-8001-AC71440A1F33}'
readonly LIBID='{D2B7245D-D2C9-46C2-9A75-E295FE132363}'
readonly TREES=("CLSID\\$CLSID" OrvaMail.SendMail "TypeLib\\$LIBID"
  'Interface\{2E9835B3-F804-4CF8-9572-E1B3CAA8176F}'
  'Interface\{A0451125-BC1E-4559-980B-BDD20B9EA721}')

# One line per key ("key") and per value ("key|name|type|data") below
# HKEY_CLASSES_ROOT\$1, sorted; nothing when the key does not exist.
entries() {
  local listing
  # reg reports a missing key on standard output.
  if ! listing=$(run_wine reg query "HKCR\\$1" /s 2>&1); then
    [[ $listing == *'Unable to find the specified registry key'* ]] ||
      fail "reg query HKCR\\$1 failed: $listing"
    return 0
  fi
  awk -v root='HKEY_CLASSES_ROOT\\' '
    { sub(/\r$/, "") }
    index($0, root) == 1 { key = substr($0, length(root) + 1); print key; next }
    /^    / {
      line = substr($0, 5)
      n = split(line, part, "    ")
      data = part[3]
      for (i = 4; i <= n; i++) data = data "    " part[i]
      print key "|" part[1] "|" part[2] "|" data
    }' <<<"$listing" | LC_ALL=C sort
}

all_entries() {
  local tree
  for tree in "${TREES[@]}"; do entries "$tree"; done
}

# The class's and the ProgID's entries as registration writes them for a
# library at the Windows path $1.
expected_class_entries() {
  LC_ALL=C sort <<EOF2
CLSID\\$CLSID
CLSID\\$CLSID|(Default)|REG_SZ|SendMail Object
CLSID\\$CLSID\\InprocServer32
CLSID\\$CLSID\\InprocServer32|(Default)|REG_SZ|$1
CLSID\\$CLSID\\InprocServer32|ThreadingModel|REG_SZ|Apartment
CLSID\\$CLSID\\ProgID
CLSID\\$CLSID\\ProgID|(Default)|REG_SZ|OrvaMail.SendMail
CLSID\\$CLSID\\TypeLib
CLSID\\$CLSID\\TypeLib|(Default)|REG_SZ|$LIBID
CLSID\\$CLSID\\Version
CLSID\\$CLSID\\Version|(Default)|REG_SZ|1.0
OrvaMail.SendMail
OrvaMail.SendMail|(Default)|REG_SZ|SendMail Object
OrvaMail.SendMail\\Clsid
OrvaMail.SendMail\\Clsid|(Default)|REG_SZ|$CLSID
EOF2
}

# The values the type library's registration must hold for a library at
# the Windows path $1; the platform may add keys of its own (FLAGS).
expected_type_library_values() {
  LC_ALL=C sort <<EOF2
TypeLib\\$LIBID\\1.0|(Default)|REG_SZ|OrvaMail Library
TypeLib\\$LIBID\\1.0\\409\\win$ORVAMAIL_WINDOWS_BITS|(Default)|REG_SZ|$1
TypeLib\\$LIBID\\1.0\\HELPDIR|(Default)|REG_SZ|${1%\\*}\\
EOF2
}

check_registered_at() {
  local path=$1 listing
  listing=$( (entries "CLSID\\$CLSID"; entries OrvaMail.SendMail) | LC_ALL=C sort)
  diff <(expected_class_entries "$path") <(printf '%s\n' "$listing") ||
    fail "class entries differ from the expected ones (< expected, > found)"
  local missing
  missing=$(LC_ALL=C comm -23 <(expected_type_library_values "$2") <(entries "TypeLib\\$LIBID"))
  [[ -z $missing ]] || fail "type library registration lacks: $missing"
  [[ -n $(entries 'Interface\{2E9835B3-F804-4CF8-9572-E1B3CAA8176F}') ]] ||
    fail "the type library's registration names no ISendMail interface"
}

check_nothing_registered() {
  local left
  left=$(all_entries)
  [[ -z $left ]] || fail "entries left after unregistration: $left"
}

unregister_server "$dll"
check_nothing_registered

windows_dll=$(win_path "$dll")
register_server "$dll"
check_registered_at "$windows_dll" "$windows_dll"
first=$(all_entries)
register_server "$dll"
[[ $(all_entries) == "$first" ]] || fail "a second registration changed the entries"
unregister_server "$dll"
check_nothing_registered

# The prefix's C:\Program Files is a folder whose path holds a space.
spaced="$WINEPREFIX/drive_c/Program Files/OrvaMail Test"
mkdir -p "$spaced"
trap 'rm -rf "$spaced"' EXIT
cp "$dll" "$spaced/OrvaMail.dll"
long=$(win_path "$spaced/OrvaMail.dll")
short=$(run_wine winepath -s "$long" | tr -d '\r')
# Wine forms its own 8.3 names (C:\PROG~FBU\...), not C:\PROGRA~1\...
[[ $short == 'C:\'*'~'* && $short != *' '* ]] || fail "unexpected short path '$short'"
register_server "$spaced/OrvaMail.dll"
check_registered_at "$short" "$long"
unregister_server "$spaced/OrvaMail.dll"
check_nothing_registered
echo "registration entries as expected"
