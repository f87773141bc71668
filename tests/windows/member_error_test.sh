#!/usr/bin/env bash
# Registers the copy of the server whose operator new fails above a limit,
# runs member_error.vbs against it; then, with limits low enough to fail the
# object's initialisation, creation_failure.vbs, which must see the creation
# refused after the server showed its message box; unregisters the copy.
#
#   member_error_test.sh FAILING_DLL WORK_PARENT
source "$(dirname "$0")/wine_test.sh"
dll=$1
make_work_dir "$2"
clear_server_settings
limit=1000000
head -c $((limit * 2)) /dev/zero >"$WORK/big.bin"
register_server "$dll"
readonly DEBUG_KEY='HKCU\Software\Wine\Debug'
trap 'run_wine reg delete "$DEBUG_KEY" /v RelayInclude /f >/dev/null 2>&1 || true
  unregister_server "$dll"; rm -rf "$WORK"' EXIT
ORVAMAIL_TEST_ALLOCATION_LIMIT=$limit run_script "$(dirname "$0")/member_error.vbs" \
  "$(win_path "$WORK")\\" "$limit"

# Wine without a display returns from MessageBoxA at once; its relay trace,
# kept to that one function, shows the call. The lowest limits fail the
# library's own loading, which shows no message box, so the first limit at
# which the box appears is the one that fails the object's initialisation.
run_wine reg add "$DEBUG_KEY" /v RelayInclude /d user32.MessageBoxA /f >/dev/null
shown=
for creation_limit in 256 512 1024 2048; do
  output=$(ORVAMAIL_TEST_ALLOCATION_LIMIT=$creation_limit WINEDEBUG=+relay \
    run_script "$(dirname "$0")/creation_failure.vbs" 2>&1) || continue
  shown=$(grep -o 'Call user32.MessageBoxA(.*' <<<"$output" || true)
  [[ -n $shown ]] && break
done
[[ -n $shown ]] || fail "no limit made the creation fail with a message box"
echo "limit $creation_limit: $shown"
[[ $shown =~ \"std::bad_alloc\.\",[0-9a-f]+\ \"RIZ\ Error\",([0-9a-f]+)\) ]] ||
  fail "the message box does not show \"std::bad_alloc.\" captioned \"RIZ Error\""
style=$((16#${BASH_REMATCH[1]}))
# An error icon (MB_ICONERROR), OK alone, brought to the foreground.
(((style & 0xF0) == 0x10 && (style & 0xF) == 0 && (style & 0x10000) != 0)) ||
  fail "message box style ${BASH_REMATCH[1]}"
