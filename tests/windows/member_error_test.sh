#!/usr/bin/env bash
# Registers the copy of the server whose operator new fails above a limit,
# runs member_error.vbs against it and unregisters it again.
#
#   member_error_test.sh FAILING_DLL WORK_PARENT
source "$(dirname "$0")/wine_test.sh"
dll=$1
make_work_dir "$2"
clear_server_settings
limit=1000000
head -c $((limit * 2)) /dev/zero >"$WORK/big.bin"
register_server "$dll"
trap 'unregister_server "$dll"; rm -rf "$WORK"' EXIT
ORVAMAIL_TEST_ALLOCATION_LIMIT=$limit run_script "$(dirname "$0")/member_error.vbs" \
  "$(win_path "$WORK")\\" "$limit"
