#!/bin/sh
# Runs one test binary with a fresh VELMOR_HOME, removed afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/velmor-test.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
VELMOR_HOME="$home" "$@"
