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
for tool in compress hyperfine; do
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
  # Processor time of each run, taken alternately; the least of 25 runs is
  # the figure least disturbed by other work on the machine.
  times=$(python3 - "$json" "$f.Z" "$driver" "$f.alzw" <<'PY'
import json, resource, subprocess, sys
js, z, driver, packed = sys.argv[1:]
r = json.load(open(js))['results']
u, a, g = r[0]['median'], r[1]['median'], r[2]['median']
cmds = {'u': ['compress', '-d', '-c', z], 'a': [driver, 'expand', packed], 'g': ['uncompress', '-c', z]}
cpu = {'u': [], 'a': [], 'g': []}
for _ in range(25):
    for k, cmd in cmds.items():
        r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[k].append(r1.ru_utime - r0.ru_utime + r1.ru_stime - r0.ru_stime)
cu, ca, cg = min(cpu['u']), min(cpu['a']), min(cpu['g'])
print(f'wall {a*1000:.1f} vs {u*1000:.1f} ms ({u/a:.2f}x), cpu {ca*1000:.1f} vs {cu*1000:.1f} ms ({cu/ca:.2f}x);'
      f' uncompress (gzip) cpu {cg*1000:.1f} ms ({cg/ca:.2f}x)')
PY
)
  printf '%-11s %9d | %9d %9d %9d %9s | %7.3f %7.3f %7.3f | %s\n' "$name" "$size" "$zsize" "$m9size" "$packed" \
    "$mbs" "$(echo "$zsize / $size" | bc -l)" "$(echo "$m9size / $size" | bc -l)" "$(echo "$packed / $size" | bc -l)" \
    "$times"
done
echo "(wall: hyperfine median; cpu: least user+system of 25 runs; Nx > 1 means alzw is faster;"
echo " enc MB/s in processor time)"
echo "(ratio = compressed / original; "uncompress" is the one on PATH, which on Debian is gzip's)"
