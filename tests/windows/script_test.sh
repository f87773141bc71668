#!/usr/bin/env bash
# Runs one VBScript or JScript test against the registered server, with no
# mail server settings in the registry, and a fresh work folder (its Windows
# path ending in "\") as its argument.
#
#   script_test.sh SCRIPT WORK_PARENT
source "$(dirname "$0")/wine_test.sh"
make_work_dir "$2"
clear_server_settings
run_script "$1" "$(win_path "$WORK")\\"
