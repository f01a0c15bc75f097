#!/usr/bin/env bash
# Start the program, wait for its frame, leave through File > Exit by keyboard: it must end with 0.
source "$(dirname "$0")/e2e_lib.sh"

start_x
start_app

step "File > Exit with no document"
menu f x
expect_exit 0
