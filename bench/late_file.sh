#!/usr/bin/env bash
# Times the tool on one generated stereo 16-bit 44.1 kHz WAV (60 minutes by
# default) with the carrier at 440 Hz and at 5 kHz, alternating in one run,
# best of N runs each: at 5 kHz the angles pass 2^23 radians after 4.5
# minutes, at 440 Hz only after 51, so the ratio shows what late frames cost.
# The output goes to standard output and on to /dev/null, so that the disk
# does not time the writes.
#   bash bench/late_file.sh [RINGMOD] [RUNS] [MINUTES]
# RINGMOD defaults to build/bench/bin/ringmod, RUNS to 3. Needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/bench/bin/ringmod}")
runs=${2:-3}
minutes=${3:-60}
for need in "$tool" "$(command -v sox || true)"; do
  if [[ -z "$need" || ! -x "$need" ]]; then
    echo "late_file.sh: ${need:-sox} is missing or not executable" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tone pair with a little noise, as in whole_file.sh.
sox -q -n -r 44100 -c 2 -b 16 "$work/long.wav" synth "$((minutes * 60))" sine 440 sine 660 \
  synth "$((minutes * 60))" whitenoise mix vol 0.25

calc() { awk "BEGIN { print $1 }"; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); calc "$t1 - $t0"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

low=() high=()
for ((i = 0; i < runs; i++)); do
  low+=("$(seconds "$tool" -q --freq 440 "$work/long.wav" --type wav -)")
  high+=("$(seconds "$tool" -q --freq 5000 "$work/long.wav" --type wav -)")
done
low_best=$(best "${low[@]}")
high_best=$(best "${high[@]}")
printf 'file: %d min stereo 16-bit 44.1 kHz WAV, %s bytes\n' "$minutes" "$(stat -c %s "$work/long.wav")"
printf 'ringmod --freq 440:  best of %d %.3f s (runs: %s)\n' "$runs" "$low_best" "${low[*]}"
printf 'ringmod --freq 5000: best of %d %.3f s (runs: %s)\n' "$runs" "$high_best" "${high[*]}"
printf 'time at 5 kHz / time at 440 Hz: %.2f\n' "$(calc "$high_best / $low_best")"
