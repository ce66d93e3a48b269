#!/usr/bin/env bash
# Writes the reference mix's two clips into a folder, 100 s each, 44.1 kHz stereo 16-bit:
# clip-a.wav, a two-voice chord with a 5 Hz tremolo; clip-b.wav, a three-voice chord
# gated at 120 BPM (a quarter second on, a quarter off) over a little noise. Peaks stay
# below 0.5 so that the two summed through a crossfade never clip.
set -euo pipefail
out=${1:?usage: make_reference_mix.sh <folder>}
mkdir -p "$out"
seconds=100
gen() { ffmpeg -v error -nostdin -y -f lavfi -i "aevalsrc='$1':s=44100:d=$seconds" -c:a pcm_s16le "$2"; }

tremolo="(0.75+0.25*sin(2*PI*5*t))"
gen "0.22*(sin(2*PI*220*t)+sin(2*PI*329.63*t))*$tremolo|0.22*(sin(2*PI*220*t+0.3)+sin(2*PI*329.63*t+0.3))*$tremolo" \
  "$out/clip-a.wav"

gate="lt(mod(t,0.5),0.25)"
chord="(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))"
gen "0.14*$chord*$gate+0.02*(2*random(0)-1)|0.14*$chord*$gate+0.02*(2*random(1)-1)" "$out/clip-b.wav"
