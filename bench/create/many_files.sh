#!/usr/bin/env bash
# Cost per file of `sfx86 create` for many small files: 200, 2,000 and
# 20,000 files, once with long names that share a prefix (each maps to the
# same 8.3 stem and takes a ~N ending, the hardest case for the name
# mapping) and once with distinct 8.3 names. Each file holds a few hundred
# distinct bytes. Mapping names and gathering inputs should cost about the
# same per file at every size.
#
#   bench/create/many_files.sh [RUNS]      (default 3; build dir: $SFX86_BUILD_DIR or ./build)
#
# Times are the least wall time of RUNS runs (`create --fast
# -q --stub none` into tmpfs), in milliseconds, and per file in microseconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SFX86_BUILD_DIR:-$root/build}
runs=${1:-3}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target sfx86 >/dev/null
sfx=$build/bin/sfx86

work=$(mktemp -d /dev/shm/sfx86-many.XXXXXX)
trap 'rm -rf "$work"' EXIT

# make DIR COUNT KIND: COUNT files of a few hundred distinct bytes.
make_files() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, random, sys
folder, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(folder)
rng = random.Random(count)
for i in range(count):
    name = f"shared-prefix-document-{i:05d}.text" if kind == "prefix" else f"F{i:07d}.TXT"
    body = f"file {i}\n" + "".join(f"{rng.getrandbits(64):016x}\n" for _ in range(20))
    with open(os.path.join(folder, name), "w") as f:
        f.write(body)
EOF
}

printf '%-8s %7s %10s %12s\n' names files "ms" "us/file"
for kind in prefix distinct; do
  for count in 200 2000 20000; do
    dir=$work/$kind-$count
    make_files "$dir" "$count" "$kind"
    best=
    for ((i = 0; i < runs; i++)); do
      rm -f "$work/out.sfx"
      start=$(date +%s%N)
      "$sfx" create --fast -q --stub none -o "$work/out.sfx" "$dir"
      end=$(date +%s%N)
      ms=$(( (end - start) / 1000000 ))
      [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
    done
    printf '%-8s %7d %10d %12.1f\n' "$kind" "$count" "$best" "$(echo "$best * 1000 / $count" | bc -l)"
    rm -rf "$dir"
  done
done
