#!/usr/bin/env bash
# Registers or unregisters a server library through regsvr32 in the test
# prefix: the set-up and clean-up of the tests that create objects.
#
#   server.sh register|unregister DLL
source "$(dirname "$0")/wine_test.sh"
case $1 in
register) register_server "$2" ;;
unregister) unregister_server "$2" ;;
*) fail "usage: server.sh register|unregister DLL" ;;
esac
