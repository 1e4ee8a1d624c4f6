#!/usr/bin/env bash
# Builds the fuzzers of the SW LUT reader, the picture reader and the YUV4MPEG2 reader
# and runs each for
# a bounded time (seconds, default 60) on a seed corpus made from the programs' own
# output.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
tables=$(mktemp -d)
pictures=$(mktemp -d)
streams=$(mktemp -d)
trap 'rm -rf "$tables" "$pictures" "$streams"' EXIT
cd "$tables"
for args in "" "-m 1" "-f 62 -g 1.25 -m 1" "-f 105 -g 1.4" "-f 10 -m 1" "-f 99 -g 1.001"; do
  # shellcheck disable=SC2086  # the arguments are meant to split
  "$root/build/fuzz/swlut" $args
done
cd "$pictures"
for pattern in zoneplate edge ramp; do
  for out in "$pattern.png" "$pattern.pgm"; do
    "$root/build/fuzz/swlut-preview" --pattern "$pattern" --pattern-size 24x16 --cut-off 60 "$out" >/dev/null
  done
done
# Plain PGM and PPM, with comments in the header.
printf 'P2\n# plain\n3 2\n255\n0 10 20\n30 40 255\n' > plain.pgm
printf 'P3 2 1 255 1 2 3 4 5 6\n' > plain.ppm
# A raw PPM, which a streamed run reads a few rows at a time.
printf 'P6\n# raw\n2 3\n255\n\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022' > raw.ppm
"$root/build/fuzz/sw_lut_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 "$tables"
"$root/build/fuzz/picture_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1 "$pictures"
# Small streams of each form and depth, written by hand.
cd "$streams"
printf 'YUV4MPEG2 W3 H3 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\nFRAME\n%s' \
  "$(printf '%017d' 0)" > 420.y4m
printf 'YUV4MPEG2 W2 H1 C422p10\nFRAME Ixyz\n\001\000\377\003\000\000\000\000' > 422p10.y4m
printf 'YUV4MPEG2 W2 H2 Cmono16 XCOLORRANGE=LIMITED\nFRAME\n\377\377\000\000\001\002\003\004' > mono16.y4m
"$root/build/fuzz/y4m_reader_fuzzer" -max_total_time="$seconds" -max_len=16384 \
  -rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1 "$streams"
