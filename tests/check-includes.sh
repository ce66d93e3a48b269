#!/bin/sh
# Builds the include probes: each upward one must fail for want of its header, the
# other must compile. usage: check-includes.sh <build folder>
build=$1
status=0
probe() {
  out=$(cmake --build "$build" --target "$1" 2>&1)
  result=$?
  case "$2" in
    fails)
      if [ $result -eq 0 ] || ! printf '%s' "$out" | grep -q "$3: No such file or directory"; then
        echo "$1: expected \"$3\" not to be found" >&2
        printf '%s\n' "$out" >&2
        status=1
      fi ;;
    builds)
      if [ $result -ne 0 ]; then
        echo "$1: did not compile" >&2
        printf '%s\n' "$out" >&2
        status=1
      fi ;;
  esac
}
probe include_probe_up_analysis fails mixdoc/SpecObject.h
probe include_probe_up_settings fails shell/PromptPane.h
probe include_probe_up_mixdoc fails export/EncoderMgr.h
probe include_probe_up_controls fails shell/framedraw/SkinImageFrame.h
probe include_probe_up_shell fails shell/appstart/MainFrame.h
probe include_probe_below builds
exit $status
