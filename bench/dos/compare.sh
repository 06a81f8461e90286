#!/usr/bin/env bash
# SFX86.EXE under DOSBox at fixed cycles, side by side with the build of an
# earlier commit (default 30a2f6d, the last before the decoders' rebuild).
#
#   bench/dos/compare.sh [BUILD_DIR] [COMMIT]       (default: build 30a2f6d)
#
# The earlier SFX86.EXE is built from a git worktree of COMMIT in a scratch
# folder, which goes again at the end (SFX86_DOS_BASE=EXE takes one built
# before). The data are three kinds of the benchmark corpus (bench/corpus),
# 136 KB each: C headers, an executable and log lines. For every method one
# self-extracting file of the three, made by this build's sfx86 for each
# stub, expands them DOS_RUNS times in a row (default 3); a file with an
# empty archive is the baseline. DOS_ROUNDS rounds (default 3) run every
# file of both builds in turns, all in one DOSBox start.
#
# Time is DOSBox's own, not the host's: TICKS.COM (ticks.S) reads the BIOS
# tick count before and after each row of runs and refines it by the turns
# of a busy loop up to the next tick. DOSBox runs a fixed number of cycles
# per emulated millisecond however busy the host is, and file services cost
# no emulated time, so the figures are the stub's own work and repeat from
# one start to the next; the least of the rounds is shown. Cycles per byte
# are emulated seconds x DOS_CYCLES (default 26800) per ms / bytes expanded.
#
# DOS_METHODS picks the methods (default "2 3 8 9 10 11").
#
# Needs dosbox, clang, ld.lld and llvm-objcopy (the DOS build's tools).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
commit=${2:-30a2f6d}
runs=${DOS_RUNS:-3}
rounds=${DOS_ROUNDS:-3}
cycles=${DOS_CYCLES:-26800}
read -r -a methods <<<"${DOS_METHODS:-2 3 8 9 10 11}"
for tool in dosbox clang ld.lld git; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
cmake --build "$build" --target sfx86_dos sfx86 >/dev/null

work=$(mktemp -d /tmp/sfx86-dos-compare.XXXXXX)
old_tree=$work/old
cleanup() {
  if [ -d "$old_tree" ]; then git worktree remove --force "$old_tree" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The earlier build.
base=${SFX86_DOS_BASE:-}
if [ -z "$base" ]; then
  git worktree add --detach "$old_tree" "$commit" >/dev/null 2>&1
  cmake -S "$old_tree" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release >"$work/old-build.log" 2>&1
  cmake --build "$work/old-build" --target sfx86_dos -j2 >>"$work/old-build.log" 2>&1 ||
    { cat "$work/old-build.log" >&2; exit 1; }
  base=$work/old-build/bin/SFX86.EXE
  git worktree remove --force "$old_tree"
fi

# DOSBox's drive C.
c=$work/c
mkdir -p "$c/files" "$c/NOW" "$c/OLD" "$work/empty"
clang -m16 -march=i386 -c bench/dos/ticks.S -o "$work/ticks.o"
ld.lld -m elf_i386 -Ttext=0x100 -e _start --oformat=binary -o "$c/TICKS.COM" "$work/ticks.o"

corpus=${SFX86_DOS_CORPUS:-$work/corpus}
[ -s "$corpus/MANIFEST" ] || bench/corpus/make.sh "$corpus" 139264 >/dev/null
cp "$corpus/headers" "$c/files/HEADERS.H"
cp "$corpus/elf" "$c/files/PROGRAM.BIN"
cp "$corpus/logs" "$c/files/LOGS.TXT"
expanded=$(cat "$c"/files/* | wc -c)

sfx86=$build/bin/sfx86
for b in NOW OLD; do
  stub=$build/bin/SFX86.EXE
  [ $b = OLD ] && stub=$base
  cp "$stub" "$c/$b/STUB.EXE"
  "$sfx86" create -q --stub "$stub" -o "$c/$b/E.EXE" "$work/empty"
  for m in "${methods[@]}"; do
    "$sfx86" create -q --stub "$stub" -m "$m" -o "$c/$b/M$m.EXE" "$c"/files/*
  done
done

# Rows in turns: each round, each method (the empty archive first), each build.
order=()
batch=$'@ECHO OFF\r\n'
for ((r = 0; r < rounds; ++r)); do
  for m in E "${methods[@]}"; do
    for b in NOW OLD; do
      order+=("$b $m")
      batch+="CD \\$b"$'\r\n'"\\TICKS S >>\\T.TXT"$'\r\n'
      for ((i = 0; i < runs; ++i)); do
        if [ "$m" = E ]; then batch+=$'E.EXE /W >NUL\r\n'; else batch+="M$m.EXE /W >NUL"$'\r\n'; fi
      done
      batch+=$'\\TICKS E >>\\T.TXT\r\nCD \\\r\n'
    done
  done
done
printf '%s' "$batch" >"$c/RUN.BAT"
printf '[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=fixed %s\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n' \
  "$cycles" >"$c/DOSBOX.CNF"
(cd "$c" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3000 dosbox -conf DOSBOX.CNF \
  -c "mount c \"$c\"" -c 'c:' -c 'CALL RUN.BAT' -c 'exit' >"$work/dosbox.log" 2>&1)
for b in NOW OLD; do
  for f in "$c"/files/*; do
    cmp -s "$f" "$c/$b/$(basename "$f")" || { echo "$b: $(basename "$f") differs" >&2; exit 1; }
  done
done

# Seconds per row, then per run: less the empty archive's row, least of the rounds.
printf '%s\n' "${order[@]}" | paste -d' ' - <(paste -d' ' - - <"$c/T.TXT") | awk \
  -v runs="$runs" -v cycles="$cycles" -v bytes="$expanded" -v commit="$commit" -v ms="${methods[*]}" '
  function hex(s,   v, i) {
    v = 0
    for (i = 1; i <= length(s); ++i) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
    return v
  }
  {
    b = $1; m = $2
    if ($3 != "S" || $6 != "E") { print "TICKS output out of order" > "/dev/stderr"; exit 1 }
    ticks = hex($7) - hex($4)
    if (ticks < 0) ticks += 1573040  # midnight
    t = (ticks + 1 - hex($8) / hex($5)) * 65536 / 1193182
    if (m == "E") { empty[b] = t; next }
    s = (t - empty[b]) / runs
    key = b " " m
    if (!(key in best) || s < best[key]) best[key] = s
  }
  END {
    printf "DOSBox cycles=fixed %d, %d bytes expanded per run, %d runs a row, least of the rounds\n", cycles, bytes, runs
    printf "%-7s %11s %11s %9s %12s %12s\n", "method", "now s/run", commit " s/run", "speed", "now cyc/B", commit " cyc/B"
    n = split(ms, list, " ")
    for (i = 1; i <= n; ++i) {
      m = list[i]; a = best["NOW " m]; o = best["OLD " m]
      printf "%-7s %11.3f %11.3f %8.2fx %12.1f %12.1f\n", m, a, o, o / a, a * cycles * 1000 / bytes, o * cycles * 1000 / bytes
    }
  }'
echo "(speed: the time of $commit / the time now; cyc/B: emulated cycles per expanded byte)"
ls -l "$build/bin/SFX86.EXE" "$base" | awk '{ print $5, $NF }'
