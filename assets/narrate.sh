#!/usr/bin/env bash
# A spoken sentence in the kana voices' speaker and register (Open JTalk, else espeak-ng), trimmed,
# levelled like the voices and written as a 44.1 kHz stereo OGG.
#   narrate.sh ASSETGEN TEXT WORKSTEM OUT.ogg [OPEN_JTALK DICTIONARY VOICE]
set -euo pipefail
assetgen=$1 text=$2 stem=$3 out=$4
jtalk=${5:-} dic=${6:-} htsvoice=${7:-}

target=-18 max_peak=-1
if [ -n "$jtalk" ]; then
  # The voices' pitch and vocal tract; a little slower than the speaker's own pace for small ears.
  printf '%s\n' "$text" | "$jtalk" -x "$dic" -m "$htsvoice" -fm 12 -a 0.58 -r 0.9 -ow "$stem-raw.wav"
else
  espeak-ng -v ja -s 120 -p 68 -w "$stem-raw.wav" "$text"
fi
sox "$stem-raw.wav" "$stem-trim.wav" gain -6 silence 1 0.005 -48d reverse silence 1 0.005 -48d reverse
sox "$stem-trim.wav" "$stem-shaped.wav" fade t 0.004 0 0.1 rate -v 44100 channels 2 pad 0.1 0.2
gain=$("$assetgen" level "$stem-shaped.wav" "$target" "$max_peak")
sox "$stem-shaped.wav" -C 4 "$out" gain "$gain"
rm -f "$stem-raw.wav" "$stem-trim.wav" "$stem-shaped.wav"
