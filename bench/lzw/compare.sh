#!/usr/bin/env bash
# Times the stub's method-9 expansion (bench_expand: pipeline-like calls with
# the CRC-16) against uncompress -c and compress -d -c on the same stream, in
# one hyperfine run per corpus file (wall time) and 25 runs in turns
# (processor time), and prints the ratios. Also times
# methods 3 and 8 on their own streams.
#
#   bench/lzw/compare.sh [BUILD_DIR]      (default: build)
#
# Needs compress (ncompress), gzip's uncompress and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
expand_bin=$build/bin/bench_expand
[ -x "$expand_bin" ] || cmake --build "$build" --target bench_expand >/dev/null
for tool in compress uncompress hyperfine; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/sfx86-lzw-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A reproducible corpus of about 8 MB a file.
size=$((8 << 20))
make_text() {  # prose: the licence texts of the system, repeated with line numbers
  local i=0
  while [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -lt "$size" ]; do
    cat /usr/share/common-licenses/* 2>/dev/null | awk -v n=$i '{ print n ":" NR ": " $0 }' >>"$1"
    i=$((i + 1))
    [ -s "$1" ] || { seq 1 200000 | awk '{ print "line " $1 " of the text, word " ($1 * 7919) % 1000 }' >>"$1"; }
  done
  truncate -s "$size" "$1"
}
make_source() {  # C and C++ source: this project and the system's C++ headers
  { find src tests -type f \( -name '*.cpp' -o -name '*.h' \) | sort | xargs cat
    find /usr/include/c++ -type f 2>/dev/null | sort | head -2000 | xargs cat 2>/dev/null || true; } >"$1"
  while [ "$(stat -c %s "$1")" -lt "$size" ]; do cat "$1" "$1" >"$1.2" && mv "$1.2" "$1"; done
  truncate -s "$size" "$1"
}
make_executable() {  # a large executable
  local exe=/usr/bin/cmake
  [ -f "$exe" ] || exe=$expand_bin
  head -c "$size" "$exe" >"$1"
}
make_repetitive() {  # long runs and short repeating patterns
  { for i in $(seq 1 400); do
      head -c $((1000 + i * 37)) /dev/zero | tr '\0' 'z'
      { yes 'abcab' || true; } | head -c $((3000 + i * 11))
      printf '%05d' "$i"
    done; } >"$1"
  while [ "$(stat -c %s "$1")" -lt "$size" ]; do cat "$1" "$1" >"$1.2" && mv "$1.2" "$1"; done
  truncate -s "$size" "$1"
}

names=(text source executable repetitive)
make_text "$work/text"
make_source "$work/source"
make_executable "$work/executable"
make_repetitive "$work/repetitive"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t * 1000 }'; }
# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds).
field() { awk -F, -v row="$2" -v col="$3" 'NR == row + 1 { print $col }' "$1"; }
cpu() { awk -F, -v row="$2" 'NR == row + 1 { print $5 + $6 }' "$1"; }

printf '%-11s %6s | %8s %8s %8s %6s %6s | %8s %8s %8s %6s %6s\n' corpus MB \
  ours unc cmp-d x_unc x_cmpd ours unc cmp-d x_unc x_cmpd
printf '%-11s %6s | %-43s | %-43s\n' "" "" "wall time, mean ms" "CPU time (user+sys), least of 25, ms"
for name in "${names[@]}"; do
  f=$work/$name
  compress -b 13 -c "$f" >"$f.Z" || true   # exit status 2 when nothing is saved
  tail -c +4 "$f.Z" >"$f.m9"
  "$expand_bin" 9 "$f.m9" "$f.out" >/dev/null
  cmp -s "$f" "$f.out" || { echo "$name: method 9 expansion differs" >&2; exit 1; }
  hyperfine -N --warmup 3 --min-runs 15 --style none --export-csv "$f.csv" \
    "$expand_bin 9 $f.m9" "uncompress -c $f.Z" "compress -d -c $f.Z" >/dev/null 2>&1
  w1=$(field "$f.csv" 1 2) w2=$(field "$f.csv" 2 2) w3=$(field "$f.csv" 3 2)
  # Processor time, the three taken in turns: steadier than the means on a
  # shared machine.
  { read -r c1; read -r c2; read -r c3; } < <(bench/least_cpu.py 25 \
    "$expand_bin 9 $f.m9" "uncompress -c $f.Z" "compress -d -c $f.Z")
  printf '%-11s %6.1f | %8s %8s %8s %6s %6s | %8s %8s %8s %6s %6s\n' "$name" \
    "$(awk -v s="$(stat -c %s "$f")" 'BEGIN { print s / 1e6 }')" \
    "$(ms "$w1")" "$(ms "$w2")" "$(ms "$w3")" "$(ratio "$w2" "$w1")" "$(ratio "$w3" "$w1")" \
    "$c1" "$c2" "$c3" "$(ratio "$c2" "$c1")" "$(ratio "$c3" "$c1")"
done
echo "(ours: bench_expand 9 with the CRC-16; unc: uncompress -c; cmp-d: compress -d -c; x_: their time / ours)"

echo
printf '%-11s %-7s %9s %9s %9s %9s\n' corpus method wall_ms MB/s cpu_ms MB/s
for name in text repetitive; do
  f=$work/$name
  for method in 3 8; do
    "$expand_bin" --make "$method" "$f" "$f.m$method"
    "$expand_bin" "$method" "$f.m$method" "$f.out" >/dev/null
    cmp -s "$f" "$f.out" || { echo "$name: method $method expansion differs" >&2; exit 1; }
    hyperfine -N --warmup 3 --min-runs 15 --style none --export-csv "$f.m$method.csv" \
      "$expand_bin $method $f.m$method" >/dev/null 2>&1
    t=$(field "$f.m$method.csv" 1 2) c=$(cpu "$f.m$method.csv" 1)
    printf '%-11s %-7s %9s %9.0f %9s %9.0f\n' "$name" "$method" "$(ms "$t")" \
      "$(awk -v t="$t" -v s="$(stat -c %s "$f")" 'BEGIN { print s / t / 1e6 }')" "$(ms "$c")" \
      "$(awk -v t="$c" -v s="$(stat -c %s "$f")" 'BEGIN { print s / t / 1e6 }')"
  done
done
echo "(whole process with the CRC-16 and the writes to /dev/null)"
