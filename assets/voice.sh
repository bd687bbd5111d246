#!/usr/bin/env bash
# The voice of kana number K, said the way a grown-up says a kana to a small child: drawn out and
# a little high. Spoken by Open JTalk's statistical voice (espeak-ng when that voice is missing),
# cut to the speech, evened out in loudness and written as a 44.1 kHz stereo OGG. The phonemes the
# synthesiser says it spoke go to READING, so that a test can check は is "ha" and を is "o".
#   voice.sh ASSETGEN K WORKSTEM OUT.ogg READING [OPEN_JTALK DICTIONARY VOICE]
set -euo pipefail
assetgen=$1 k=$2 stem=$3 out=$4 reading=$5
jtalk=${6:-} dic=${7:-} htsvoice=${8:-}

target=-18    # RMS dBFS of the spoken part of every finished voice
max_peak=-1   # dBFS: the gain stops short of this, so nothing clips

if [ -n "$jtalk" ]; then
  half_tones=14   # the speaker's ~115 Hz up to ~250 Hz, where children's apps speak
  all_pass=0.58   # a little above the voice's 0.55: a shorter vocal tract, a younger sound
  # A single kana comes out in 0.1 s. Written with long-vowel marks it is drawn out as a speaker
  # would to a child. In katakana, so that は is read "ha" and not the particle "wa". へ alone is
  # taken for the particle "e" whatever the script; its own vowel after it keeps the h. ん is a
  # short hum, so it is held one beat longer.
  case $k in
    28) text="へえーーー" ;;
    45) text="$("$assetgen" kana K "$k")ーーーー" ;;
    *) text="$("$assetgen" kana K "$k")ーーー" ;;
  esac
  printf '%s\n' "$text" | "$jtalk" -x "$dic" -m "$htsvoice" -fm "$half_tones" -a "$all_pass" \
    -ow "$stem-raw.wav" -ot "$stem-trace.txt"
  # The output labels give each phoneme's start and end in 100 ns; the cut keeps the speech.
  read -r from to phonemes < <(awk '
    /^\[Output label\]/ { on = 1; next }
    /^\[/ { on = 0 }
    on && NF >= 3 {
      split($3, part, /[-+]/); p = part[2]
      if (p != "sil" && p != "pau") { if (from == "") from = $1; to = $2; list = list " " p }
    }
    END { printf "%.4f %.4f%s\n", from / 1e7, to / 1e7, list }' "$stem-trace.txt")
  if [ -z "$phonemes" ]; then
    echo "voice.sh: open_jtalk spoke nothing for kana $k" >&2
    exit 1
  fi
  start=$(awk -v s="$from" 'BEGIN { printf "%.4f", (s > 0.02) ? s - 0.02 : 0 }')
  end=$(awk -v e="$to" 'BEGIN { printf "%.4f", e + 0.05 }')
  # The synthesiser's output runs near full scale: 6 dB of room before resampling.
  sox "$stem-raw.wav" "$stem-trim.wav" trim "$start" "=$end" gain -6 \
    silence 1 0.005 -48d reverse silence 1 0.005 -48d reverse
  printf '%s open_jtalk %s\n' "$k" "$phonemes" >"$reading"
  rm -f "$stem-trace.txt"
else
  rate=125      # words a minute: slower than espeak's 175, clear for small children
  pitch=68      # 0..99, espeak's default 50 sounds stern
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
  printf '%s espeak-ng %s\n' "$k" "$(espeak-ng -v ja -q -x "$kana" | tr -s ' \n' ' ')" >"$reading"
fi

sox "$stem-trim.wav" "$stem-shaped.wav" fade t 0.004 0 0.06 rate -v 44100 channels 2 pad 0.02 0.05
# Plain gain, measured as the asset test measures it (sox's limiter would squash the voice).
gain=$("$assetgen" level "$stem-shaped.wav" "$target" "$max_peak")
sox "$stem-shaped.wav" -C 4 "$out" gain "$gain"
rm -f "$stem-raw.wav" "$stem-trim.wav" "$stem-shaped.wav"
