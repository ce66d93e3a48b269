#!/usr/bin/env bash
# Writes the generated tempo set into a folder: click tracks and drum patterns (kick,
# snare and hi-hat made by sox; straight, syncopated, swung and four-on-the-floor; 3/4,
# 4/4 and 6/4; some with a bass line, noise or a silent intro), 60 s each, named
# "<bpm>-<what>.wav" by their true tempo.
set -euo pipefail
out=${1:?usage: make_tempo_set.sh <folder>}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=44100
fmt=(-r $rate -c 1 -b 16)

sox -n "${fmt[@]}" "$work/kick.wav" synth 0.3 sine 160-45 fade q 0.002 0.3 0.25 gain -5
sox -n "${fmt[@]}" "$work/snare.wav" synth 0.2 whitenoise synth 0.2 sine mix 190 fade q 0.001 0.2 0.18 gain -6
sox -n "${fmt[@]}" "$work/hat.wav" synth 0.05 whitenoise gain -12 highpass 7000 fade q 0.001 0.05 0.045
sox -n "${fmt[@]}" "$work/click.wav" synth 0.003 sine 2000 gain -1

# bar <file> <samples> <event>... : mixes "<instrument>@<sample offset>" events into one bar.
bar() {
  local file=$1 samples=$2
  shift 2
  local inputs=()
  for e in "$@"; do
    inputs+=(-v 1 "|sox $work/${e%@*}.wav -p pad ${e#*@}s")
  done
  inputs+=(-v 1 "|sox -r $rate -c 1 -n -p synth ${samples}s sine 0 gain -100")
  sox -m "${inputs[@]}" "${fmt[@]}" "$file" trim 0 "${samples}s"
}

# track <name> <bpm> <meter> <style> <extras>
track() {
  local name=$1 bpm=$2 meter=$3 style=$4 extras=$5
  local beat; beat=$(awk -v b="$bpm" -v r=$rate 'BEGIN { printf "%.6f", 60 * r / b }')
  local samples; samples=$(awk -v p="$beat" -v m="$meter" 'BEGIN { printf "%d", p * m + 0.5 }')
  at() { awk -v p="$beat" -v x="$1" 'BEGIN { printf "%d", p * x + 0.5 }'; }
  local events=() b
  for ((b = 0; b < meter; b++)); do
    case $style in
      clicks) events+=("click@$(at $b)") ;;
      straight)
        if ((b % 2 == 0)); then events+=("kick@$(at $b)"); else events+=("snare@$(at $b)"); fi
        events+=("hat@$(at $b)" "hat@$(at "$b.5")") ;;
      syncopated)
        if ((b == 0)); then events+=("kick@$(at 0)"); fi
        if ((b % 2 == 1)); then events+=("snare@$(at $b)" "kick@$(at "$b.5")"); fi
        events+=("hat@$(at $b)" "hat@$(at "$b.5")") ;;
      swung)
        if ((b % 2 == 0)); then events+=("kick@$(at $b)"); else events+=("snare@$(at $b)"); fi
        events+=("hat@$(at $b)" "hat@$(at "$b.6667")") ;;
      floor)
        events+=("kick@$(at $b)" "hat@$(at "$b.5")")
        if ((b % 2 == 1)); then events+=("snare@$(at $b)"); fi ;;
    esac
  done
  bar "$work/bar.wav" "$samples" "${events[@]}"
  local bars=$(( (60 * rate) / samples + 2 ))
  local parts=("$work/bar.wav")
  sox "$work/bar.wav" "$work/loop.wav" repeat $((bars - 1))
  local mix=(-v 1 "$work/loop.wav")
  if [[ $extras == *bass* ]]; then
    # A bass note on every beat, walking between two pitches per bar.
    local notes=() n
    for ((n = 0; n < meter; n++)); do
      local hz=$(( n % 2 == 0 ? 55 : 82 ))
      sox -n "${fmt[@]}" "$work/note$n.wav" synth "$(awk -v p="$beat" -v r=$rate 'BEGIN { printf "%.4f", 0.8 * p / r }')" \
        sine $hz fade q 0.005 0 0.05 gain -10
      notes+=("note$n@$(at $n)")
    done
    bar "$work/bassbar.wav" "$samples" "${notes[@]}"
    sox "$work/bassbar.wav" "$work/bass.wav" repeat $((bars - 1))
    mix+=(-v 1 "$work/bass.wav")
  fi
  if [[ $extras == *noise* ]]; then
    sox -n "${fmt[@]}" "$work/noise.wav" synth "$((bars * samples))s" pinknoise gain -24
    mix+=(-v 1 "$work/noise.wav")
  fi
  local intro=()
  [[ $extras == *intro* ]] && intro=(pad 4)
  if ((${#mix[@]} > 3)); then
    sox -m "${mix[@]}" -r $rate -c 2 -b 16 "$out/$name.wav" "${intro[@]}" trim 0 60
  else
    sox "$work/loop.wav" -r $rate -c 2 -b 16 "$out/$name.wav" "${intro[@]}" trim 0 60
  fi
}

tempi=(60 66 72 80 88 96 100 108 115 120 126 132 140 150 160 170 174 185 192 200)
styles=(straight syncopated swung floor)
meters=(4 3 4 6 4)
extras=("" bass noise "bass intro" "" intro "bass noise")
i=0
for bpm in "${tempi[@]}"; do
  if ((i % 2 == 0)); then track "$bpm-clicks" "$bpm" 4 clicks ""; fi
  for k in 0 1; do
    s=${styles[$(((i * 2 + k) % ${#styles[@]}))]}
    m=${meters[$(((i * 2 + k) % ${#meters[@]}))]}
    x=${extras[$(((i * 2 + k) % ${#extras[@]}))]}
    [[ $s == swung ]] && m=4
    tag=${x// /-}
    track "$bpm-$s-$m${tag:+-$tag}" "$bpm" "$m" "$s" "$x"
  done
  i=$((i + 1))
done
