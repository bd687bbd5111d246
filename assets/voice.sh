#!/usr/bin/env bash
# Speaks kana number K with espeak-ng's Japanese voice, trims espeak's silence, evens out the
# loudness (ん comes out far quieter than the rest) and writes a 44.1 kHz stereo OGG.
#   voice.sh ASSETGEN K WORKSTEM OUT.ogg
set -euo pipefail
assetgen=$1 k=$2 stem=$3 out=$4

rate=125      # words a minute: slower than espeak's 175, clear for small children
pitch=68      # 0..99, espeak's default 50 sounds stern
target=-18    # RMS dBFS of every finished voice
min_len=0.3   # seconds of sound at the least

# Fed the kana itself, so は is "ha" and を is "o" as in the kana table, never a letter name.
kana=$("$assetgen" kana H "$k")
espeak-ng -v ja -s "$rate" -p "$pitch" -w "$stem-raw.wav" "$kana"
sox "$stem-raw.wav" "$stem-trim.wav" silence 1 0.005 -48d reverse silence 1 0.005 -48d reverse
# ん comes out as a 0.1 s hum: stretch anything that short (pitch kept) so a child can hear it.
len=$(soxi -D "$stem-trim.wav")
stretch=$(awk -v l="$len" -v m="$min_len" 'BEGIN {printf "%.3f", (l < m) ? l / m : 1}')
if [ "$stretch" != "1.000" ]; then
  sox "$stem-trim.wav" "$stem-long.wav" tempo -s "$stretch"
  mv "$stem-long.wav" "$stem-trim.wav"
fi
sox "$stem-trim.wav" "$stem-shaped.wav" fade t 0.004 0 0.04 rate -v 44100 channels 2 pad 0.02 0.05
# Plain gain up to the target, but never past -1 dBFS peak (sox's limiter would squash it).
levels=$(sox "$stem-shaped.wav" -n stats 2>&1 | awk '/^RMS lev dB/ {r = $4} /^Pk lev dB/ {p = $4} END {print r, p}')
gain=$(echo "$levels" | awk -v t="$target" '{g = t - $1; if (g > -1 - $2) g = -1 - $2; printf "%.2f", g}')
sox "$stem-shaped.wav" -C 4 "$out" gain "$gain"
rm -f "$stem-raw.wav" "$stem-trim.wav" "$stem-shaped.wav"
