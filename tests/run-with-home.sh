#!/bin/sh
# Runs one test binary with a fresh VELMOR_HOME, removed afterwards, and the null audio
# device instead of a sound card.
home=$(mktemp -d "${TMPDIR:-/tmp}/velmor-test.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
VELMOR_HOME="$home" VELMOR_AUDIO=null "$@"
