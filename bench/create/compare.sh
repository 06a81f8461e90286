#!/usr/bin/env bash
# Size and time of `sfx86 create` per method and per file, beside zip -9,
# gzip -9 and deflate with an 8 KB window (zlib windowBits 13, level 6); the
# levels of method 11 (fast, default, best) through bench_encode; then the
# whole archive: the automatic choice by default, with --fast and with
# --best where the tool has it, against zip -9 of all files.
#
#   bench/create/compare.sh [RUNS] [FILE...]
#
# FILEs default to the corpus (bench/corpus; SFX86_CORPUS=DIR keeps it);
# bench/create/shapes.sh times the whole job on few large files and on many
# medium ones. Build dir: $SFX86_BUILD_DIR or ./build;
# $SFX86 names another sfx86 to measure (an older one, say). Times are the least of RUNS runs
# taken in turns, in milliseconds: wall time and processor time (user +
# system, all threads).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/create
build=${SFX86_BUILD_DIR:-$root/build}
runs=${1:-3}
[ $# -gt 0 ] && shift
files=("$@")
for tool in zip gzip python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
# With $SFX86 set the levels of method 11 are left out: the build's encoder
# need not be the one that sfx86 has.
encoder=
if [ -z "${SFX86:-}" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target sfx86 bench_encode >/dev/null
  encoder=$build/bin/bench_encode
fi
sfx=${SFX86:-$build/bin/sfx86}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ${#files[@]} -eq 0 ]; then
  . "$root/bench/corpus/use.sh"
  for name in "${names[@]}"; do files+=("$corpus/$name"); done
fi
size_of() { stat -c %s "$1"; }

# Methods one by one; the archive is bare, so the sizes are the members'
# plus a header of a few dozen bytes.
methods=(3 8 9 10 11)
printf '%-16s %9s' file bytes
for m in "${methods[@]}"; do printf ' %18s' "m$m bytes/ms"; done
printf ' %18s %18s %18s\n' "zip-9 bytes/ms" "gzip-9 bytes/ms" "zlib13 bytes/ms"
for f in "${files[@]}"; do
  name=$(basename "$f")
  cmds=()
  for m in "${methods[@]}"; do cmds+=("$sfx create -o $work/m$m.sfx --stub none -m $m $f"); done
  cmds+=("zip -9 -q -j -X - $f" "gzip -9 -n -c $f")
  mapfile -t times < <(python3 "$here/measure.py" "$runs" "${cmds[@]}")
  printf '%-16s %9d' "$name" "$(size_of "$f")"
  for i in "${!methods[@]}"; do
    printf ' %9d/%-8s' "$(size_of "$work/m${methods[$i]}.sfx")" "${times[$i]#* }"
  done
  printf ' %9d/%-8s %9d/%-8s' "$(zip -9 -q -j -X - "$f" | wc -c)" "${times[${#methods[@]}]#* }" \
    "$(gzip -9 -n -c "$f" | wc -c)" "${times[$((${#methods[@]} + 1))]#* }"
  read -r zb zt < <(python3 "$here/zlib13.py" "$runs" "$f")
  printf ' %9d/%-8s\n' "$zb" "$zt"
done
echo

# Method 11 at each level: the stream alone, without the archive around it.
if [ -n "$encoder" ]; then
  levels=(fast default best)
  printf '%-16s %9s' file bytes
  for l in "${levels[@]}"; do printf ' %18s' "m11:$l bytes/ms"; done
  printf '\n'
  for f in "${files[@]}"; do
    cmds=()
    for l in "${levels[@]}"; do cmds+=("$encoder 11:$l $f"); done
    mapfile -t times < <(python3 "$here/measure.py" "$runs" "${cmds[@]}")
    printf '%-16s %9d' "$(basename "$f")" "$(size_of "$f")"
    for i in "${!levels[@]}"; do
      printf ' %9d/%-8s' "$("$encoder" "11:${levels[$i]}" "$f")" "${times[$i]#* }"
    done
    printf '\n'
  done
  echo
fi

# The whole archive. zip -9 and the create commands are timed in turns.
printf '%-22s %10s %10s %10s\n' all-files bytes wall-ms cpu-ms
variants=(default --fast)
"$sfx" create --help 2>&1 | grep -q -- '--best' && variants+=(--best)
cmds=()
for v in "${variants[@]}"; do
  opt=$v; [ "$v" = default ] && opt=
  cmds+=("$sfx create -o $work/all-$v.sfx --stub none $opt ${files[*]}")
done
cmds+=("zip -9 -q -j -X - ${files[*]}")
mapfile -t times < <(python3 "$here/measure.py" "$runs" "${cmds[@]}")
for i in "${!variants[@]}"; do
  read -r w c <<<"${times[$i]}"
  printf '%-22s %10d %10s %10s\n' "sfx86 create ${variants[$i]}" "$(size_of "$work/all-${variants[$i]}.sfx")" "$w" "$c"
done
read -r w c <<<"${times[${#variants[@]}]}"
printf '%-22s %10d %10s %10s\n' "zip -9" "$(zip -9 -q -j -X - "${files[@]}" | wc -c)" "$w" "$c"
read -r zb zt < <(python3 "$here/zlib13.py" "$runs" "${files[@]}")
printf '%-22s %10d %10s %10s\n' "zlib windowBits 13 -6" "$zb" "-" "$zt"
