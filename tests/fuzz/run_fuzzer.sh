#!/usr/bin/env bash
# Builds the SW LUT reader's fuzzer and runs it for a bounded time (seconds, default
# 60) on a seed corpus made from the generator's own output.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cd "$corpus"
for args in "" "-m 1" "-f 62 -g 1.25 -m 1" "-f 105 -g 1.4" "-f 10 -m 1" "-f 99 -g 1.001"; do
  # shellcheck disable=SC2086  # the arguments are meant to split
  "$root/build/fuzz/swlut" $args
done
"$root/build/fuzz/sw_lut_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 "$corpus"
