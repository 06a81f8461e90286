#!/usr/bin/env bash
# Times method-10 expansion (with the CRC, in the stub's pipeline shape)
# against `uncompress` of the same data packed by `compress -b 13`, and
# reports the encoder's speed and its ratio next to compress -b 13.
#
#   bench/alzw/compare.sh [build-dir]      (default: build)
#
# The corpus is rebuilt the same way every time under $BUILD/alzw-corpus.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
driver=$build/bin/bench_expand_alzw
[ -x "$driver" ] || { echo "build the bench_expand_alzw target first" >&2; exit 1; }
for tool in compress hyperfine jq; do
  command -v $tool >/dev/null || { echo "$tool not found" >&2; exit 1; }
done

corpus=$build/alzw-corpus
mkdir -p "$corpus"
export LC_ALL=C

# Text: the packages' copyright notices, in a fixed order, to 4 MB.
if [ ! -s "$corpus/text" ]; then
  find /usr/share/doc -name copyright -type f | sort | xargs cat 2>/dev/null |
    head -c 4000000 > "$corpus/text" || true
fi
# Source code: C and C++ headers of the system in a fixed order, to 6 MB.
if [ ! -s "$corpus/source" ]; then
  find /usr/include -name '*.h' -type f | sort | head -n 3000 | xargs cat 2>/dev/null |
    head -c 6000000 > "$corpus/source" || true
fi
# An executable.
[ -s "$corpus/executable" ] || head -c 9000000 /usr/bin/cmake > "$corpus/executable"
# Repetitive: log-like lines with slowly changing fields, and long runs.
if [ ! -s "$corpus/repetitive" ]; then
  awk 'BEGIN { for (i = 0; i < 120000; i++) {
         printf "%08d INFO worker-%d request %d served in %d ms\n", i, i % 7, i * 13 % 1000, i % 97
         if (i % 1000 == 0) { s = ""; for (j = 0; j < 2000; j++) s = s "="; print s } } }' \
    > "$corpus/repetitive"
fi

m9=$build/bin/bench_expand
[ -x "$m9" ] || { echo "build the bench_expand target first" >&2; exit 1; }
printf '%-11s %9s | %9s %9s %9s %9s | %7s %7s %7s | %s\n' corpus bytes ".Z bytes" "m9 bytes" "alzw" "enc MB/s" \
  "ratio Z" "m9" "alzw" "expand: alzw vs compress -d, then vs uncompress"
for name in text source executable repetitive; do
  f=$corpus/$name
  compress -b 13 -c "$f" > "$f.Z" || true  # compress exits 2 when it cannot shrink
  read -r size packed mbs _ < <("$driver" encode "$f" "$f.alzw")
  "$driver" expand "$f.alzw" 2>/dev/null | cmp -s - "$f" || { echo "$name: round trip FAILED" >&2; exit 1; }
  zsize=$(stat -c %s "$f.Z")
  "$m9" --make 9 "$f" "$f.m9"
  m9size=$(stat -c %s "$f.m9")
  json=$corpus/$name.json
  hyperfine -N -w 3 -r 15 --export-json "$json" \
    "compress -d -c $f.Z" "$driver expand $f.alzw" "uncompress -c $f.Z" >/dev/null 2>&1
  # Processor time, the three taken in turns: the least of 25 runs is the
  # figure least disturbed by other work on the machine.
  { read -r cu; read -r ca; read -r cg; } < <("$root/bench/least_cpu.py" 25 \
    "compress -d -c $f.Z" "$driver expand $f.alzw" "uncompress -c $f.Z")
  read -r u a < <(jq -r '[.results[0].median, .results[1].median] | @tsv' "$json")
  times=$(awk -v u="$u" -v a="$a" -v cu="$cu" -v ca="$ca" -v cg="$cg" 'BEGIN {
    printf "wall %.1f vs %.1f ms (%.2fx), cpu %.1f vs %.1f ms (%.2fx); uncompress (gzip) cpu %.1f ms (%.2fx)",
      a * 1000, u * 1000, u / a, ca, cu, cu / ca, cg, cg / ca }')
  printf '%-11s %9d | %9d %9d %9d %9s | %7.3f %7.3f %7.3f | %s\n' "$name" "$size" "$zsize" "$m9size" "$packed" \
    "$mbs" "$(echo "$zsize / $size" | bc -l)" "$(echo "$m9size / $size" | bc -l)" "$(echo "$packed / $size" | bc -l)" \
    "$times"
done
echo "(wall: hyperfine median; cpu: least user+system of 25 runs; Nx > 1 means alzw is faster;"
echo " enc MB/s in processor time)"
echo "(ratio = compressed / original; 'uncompress' is the one on PATH, which on Debian is gzip's)"
