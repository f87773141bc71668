#!/usr/bin/env bash
# The same requests (requests.txt) through the registered OrvaMail.dll under
# Wine and through the Linux build's OrvaMail.so: the files they write must
# be byte for byte the same once identifiers and time stamps are replaced.
#
#   comparison_test.sh LINUX_BUILD WORK_PARENT
source "$(dirname "$0")/../wine_test.sh"
here=$(dirname "$0")
linux_build=$1
[[ -f $linux_build/OrvaMail.so && -d $linux_build/python/orvamail ]] ||
  fail "no Linux build in $linux_build (OrvaMail.so and python/orvamail); build it with scripts/build"
make_work_dir "$2"
clear_server_settings

data=$WORK/data
mkdir -p "$data" "$WORK/windows" "$WORK/linux"
python3 - "$data" <<'PY'
import sys
data = sys.argv[1] + "/"
files = {
    "bytes.bin": bytes(range(256)) * 2 + b"\r\n.\r\n\x00\xff\x1a",
    "45.bin": bytes(range(200, 245)),
    "people.csv": b"email,name,city\r\nann@example.org,Ann,Paris\r\n",
    "embedded.eml": b"From: old@example.org\r\nSubject: Embedded\r\n\r\nFirst line\r\n.\r\n"
                    b"LF only\nstays in the line\r\n\r\n\x1aafter the end of file",
    "raw.eml": b"From: news@example.org\r\nTo: ann@example.org\r\nSubject: Raw\r\n\r\n"
               b"A finished message.\r\n..\r\n.\r\n",
}
for name, content in files.items():
    with open(data + name, "wb") as f:
        f.write(content)
PY

# A zone an hour ahead of UTC in winter shows the Date line's zone text and
# the boundary's local seconds in both builds.
export TZ=Europe/Paris
run_script "$here/drive.js" "$(win_path "$here/requests.txt")" "$(win_path "$data")\\" \
  "$(win_path "$WORK/windows")\\" "$(win_path "$WORK/windows.txt")"
ORVAMAIL_REGISTRY=$WORK/no-registry.reg python3 "$here/drive.py" "$linux_build" \
  "$here/requests.txt" "$data/" "$WORK/linux/" "$WORK/linux.txt"
python3 "$here/compare.py" "$WORK/windows" "$WORK/linux" "$WORK/windows.txt" "$WORK/linux.txt" \
  "$(win_path "$data")\\" "$data/"
