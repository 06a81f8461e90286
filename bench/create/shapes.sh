#!/usr/bin/env bash
# The whole job of `sfx86 create` (default and --fast) against `zip -9`, on
# the two shapes of input that a user packs:
#   large   a few large files: the corpus, four files of 8 MiB (C headers,
#           documentation, executables, log lines);
#   medium  many medium ones: eight distinct files of 1,000,000 bytes, three
#           of headers, three of executables and two of log lines, each cut
#           from its corpus file at its own place (nothing repeated).
# Every command writes its archive into tmpfs. Times are the median of RUNS
# runs (default 5) taken in turns, in milliseconds: wall time and processor
# time (user + system, all threads); "vs zip" is zip -9's median wall time
# over the command's, above 1 when create is the quicker.
#
#   bench/create/shapes.sh [RUNS]
#
# Build dir: $SFX86_BUILD_DIR or ./build; $SFX86 names another sfx86 to
# measure (an older one, say). SFX86_CORPUS=DIR keeps the corpus in DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/create
build=${SFX86_BUILD_DIR:-$root/build}
runs=${1:-5}
for tool in zip python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
if [ -z "${SFX86:-}" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target sfx86 >/dev/null
fi
sfx=${SFX86:-$build/bin/sfx86}

work=$(mktemp -d /dev/shm/sfx86-shapes.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/corpus/use.sh"

large=()
for name in "${names[@]}"; do large+=("$corpus/$name"); done
mkdir "$work/medium"
medium=()
for piece in headers:1 headers:3 headers:5 elf:1 elf:3 elf:5 logs:1 logs:3; do
  kind=${piece%:*} at=${piece#*:}
  dd if="$corpus/$kind" of="$work/medium/$kind$at" bs=1000000 skip="$at" count=1 status=none
  medium+=("$work/medium/$kind$at")
done

size_of() { stat -c %s "$1"; }
printf '%-8s %-22s %10s %8s %8s %7s\n' shape command bytes wall-ms cpu-ms "vs zip"
for shape in large medium; do
  declare -n files=$shape
  cmds=(
    "$sfx create -q --stub none -o $work/$shape-default.sfx ${files[*]}"
    "$sfx create -q --stub none --fast -o $work/$shape-fast.sfx ${files[*]}"
    "zip -9 -q -j -X $work/$shape.zip ${files[*]}"
  )
  # zip adds to an archive that exists: each of its runs starts afresh.
  cmds[2]="sh -c 'rm -f $work/$shape.zip; exec ${cmds[2]}'"
  mapfile -t times < <(python3 "$here/measure.py" --median "$runs" "${cmds[@]}")
  read -r zip_wall _ <<<"${times[2]}"
  labels=("sfx86 create" "sfx86 create --fast" "zip -9")
  outputs=("$work/$shape-default.sfx" "$work/$shape-fast.sfx" "$work/$shape.zip")
  for i in 0 1 2; do
    read -r w c <<<"${times[$i]}"
    printf '%-8s %-22s %10d %8s %8s %7.2f\n' "$shape" "${labels[$i]}" "$(size_of "${outputs[$i]}")" "$w" "$c" \
      "$(python3 -c "print($zip_wall / $w)")"
  done
  unset -n files
done
