#!/usr/bin/env bash
# Makes the directory view benchmark's folder once: 5,000 short WAVs and 5,000 one-frame
# PNGs (copies of one of each, so that making them takes seconds).
set -euo pipefail
folder=$1
count=${2:-5000}
mkdir -p "$folder"
[ "$(ls -f "$folder" | wc -l)" -ge $((2 * count + 2)) ] && exit 0
sox -n -r 22050 -c 1 -b 16 "$folder/tone.wav" synth 0.2 sine 440 vol 0.3
ffmpeg -v error -nostdin -y -f lavfi -i color=c=0x3080C0:s=64x48 -frames:v 1 "$folder/still.png"
for i in $(seq 1 "$count"); do
  cp "$folder/tone.wav" "$folder/a$i.wav"
  cp "$folder/still.png" "$folder/p$i.png"
done
rm "$folder/tone.wav" "$folder/still.png"
