#!/usr/bin/env bash
# Times the tool on a generated 10-minute stereo 16-bit 44.1 kHz WAV against a
# plain sox copy of the same file, in the same run (best of N runs each), and
# compares the tool's peak memory on that file with its peak on a 10-second
# file (GNU time's "Maximum resident set size").
#   bash bench/whole_file.sh [RINGMOD] [RUNS] [TOOL OPTIONS...]
# RINGMOD defaults to build/bench/bin/ringmod, RUNS to 3; further arguments
# go to the tool (e.g. --block 8192). Needs sox and /usr/bin/time (Debian
# packages sox and time).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/bench/bin/ringmod}")
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
options=("$@")
for need in "$tool" /usr/bin/time "$(command -v sox || true)"; do
  if [[ -z "$need" || ! -x "$need" ]]; then
    echo "whole_file.sh: ${need:-sox} is missing or not executable" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tone pair with a little noise, so that no stage can take shortcuts on
# silence or on a constant signal.
make_wav() { sox -q -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine 440 sine 660 \
               synth "$2" whitenoise mix vol 0.25; }
make_wav "$work/long.wav" 600
make_wav "$work/short.wav" 10

calc() { awk "BEGIN { print $1 }"; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); calc "$t1 - $t0"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

sox_times=() tool_times=()
# Each output is removed before its run (outside the timing), so that no run
# pays for truncating the previous one's file.
for ((i = 0; i < runs; i++)); do
  rm -f "$work/copy.wav" "$work/out.wav"
  sox_times+=("$(seconds sox -q "$work/long.wav" "$work/copy.wav")")
  tool_times+=("$(seconds "$tool" -q "${options[@]}" "$work/long.wav" "$work/out.wav")")
done
sox_best=$(best "${sox_times[@]}")
tool_best=$(best "${tool_times[@]}")

peak_kb() { /usr/bin/time -v "$tool" -q "${options[@]}" "$1" "$work/peak.wav" 2>&1 >/dev/null |
              awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'; }
peak_long=$(peak_kb "$work/long.wav")
peak_short=$(peak_kb "$work/short.wav")

printf 'file: 10 min stereo 16-bit 44.1 kHz WAV, %s bytes\n' "$(stat -c %s "$work/long.wav")"
printf 'sox copy:  best of %d %.3f s (runs: %s)\n' "$runs" "$sox_best" "${sox_times[*]}"
printf 'ringmod %s:   best of %d %.3f s (runs: %s)\n' "${options[*]}" "$runs" "$tool_best" "${tool_times[*]}"
printf 'tool speed / sox copy speed: %.0f%%\n' "$(calc "100 * $sox_best / $tool_best")"
printf 'peak RSS: 10 min %s kB, 10 s %s kB, ratio %.2f\n' "$peak_long" "$peak_short" \
  "$(calc "$peak_long / $peak_short")"
