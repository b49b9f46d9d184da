#!/usr/bin/env bash
# Times the tool's many-files form on 32 generated ten-second stereo 16-bit
# 44.1 kHz WAVs, one worker (-j 1) against one per core (-j CORES), the two
# alternating in the same run (best of N runs each), and reports the speed-up
# against the core count.
#   bash bench/many_files.sh [RINGMOD] [RUNS] [TOOL OPTIONS...]
# RINGMOD defaults to build/bench/bin/ringmod, RUNS to 3; further arguments
# go to the tool. Needs sox (Debian package sox).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/bench/bin/ringmod}")
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
options=("$@")
files=32
cores=$(nproc)
for need in "$tool" "$(command -v sox || true)"; do
  if [[ -z "$need" || ! -x "$need" ]]; then
    echo "many_files.sh: ${need:-sox} is missing or not executable" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tones and a little noise, each file its own pair of tones.
mkdir "$work/in"
for ((i = 0; i < files; i++)); do
  sox -q -n -r 44100 -c 2 -b 16 "$work/in/take$i.wav" synth 10 sine $((200 + 10 * i)) sine $((300 + 15 * i)) \
    synth 10 whitenoise mix vol 0.25
done
inputs=("$work"/in/*.wav)

calc() { awk "BEGIN { print $1 }"; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); calc "$t1 - $t0"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
one_times=() all_times=()
# The outputs are removed before each run (outside the timing), so that no
# run pays for replacing the previous one's files.
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/out"
  one_times+=("$(seconds "$tool" -q "${options[@]}" -j 1 --output-dir "$work/out" "${inputs[@]}")")
  rm -rf "$work/out"
  all_times+=("$(seconds "$tool" -q "${options[@]}" -j "$cores" --output-dir "$work/out" "${inputs[@]}")")
done
one_best=$(best "${one_times[@]}")
all_best=$(best "${all_times[@]}")
speedup=$(calc "$one_best / $all_best")

printf 'files: %d ten-second stereo 16-bit 44.1 kHz WAVs, %s bytes each\n' "$files" \
  "$(stat -c %s "${inputs[0]}")"
printf 'ringmod %s-j 1:  best of %d %.3f s (runs: %s)\n' "${options[*]:+${options[*]} }" "$runs" "$one_best" \
  "${one_times[*]}"
printf 'ringmod %s-j %d: best of %d %.3f s (runs: %s)\n' "${options[*]:+${options[*]} }" "$cores" "$runs" \
  "$all_best" "${all_times[*]}"
printf 'load average before: %s, after: %s\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'speed-up: %.2fx on %d cores = %.2f x the core count\n' "$speedup" "$cores" "$(calc "$speedup / $cores")"
