#!/usr/bin/env bash
# The whole job, side by side in one run on a reproducible corpus.
# Usage: bench/whole/run.sh [BUILD_DIR]   (needs hyperfine, zip, unzip, gzip, compress)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
work=$(mktemp -d /dev/shm/sfx86-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-5}
hf() { hyperfine --style basic --runs "$runs" --export-json "$work/hf.json" "$@" >/dev/null; }
mean() { python3 -c "import json,sys; d=json.load(open('$work/hf.json'))['results']; print(' '.join('%.4f' % r['mean'] for r in d))"; }

echo "== corpus"
"$bin/bench_corpus" "$work/mix" mix
"$bin/bench_corpus" "$work/small" small
"$bin/bench_corpus" "$work/one1" one 1048576
"$bin/bench_corpus" "$work/one30" one 30000000
echo "mix: $(du -sb "$work/mix" | cut -f1) bytes in $(ls "$work/mix" | wc -l) files"

echo
echo "== sfx86 create (automatic choice) against zip -9, gzip -9 per file, compress -b 13"
start=$(date +%s.%N)
"$bin/sfx86" create -o "$work/mix.sfx" "$work"/mix/* >/dev/null
end=$(date +%s.%N)
mb=$(du -sb "$work/mix" | cut -f1)
python3 -c "print('create: %.1f MB/s, %d bytes' % ($mb/1e6/($end-$start), $(stat -c %s "$work/mix.sfx")))"
(cd "$work/mix" && zip -q -9 "$work/mix.zip" ./*)
echo "zip -9: $(stat -c %s "$work/mix.zip") bytes"
gz=0; cz=0
for f in "$work"/mix/*; do
  gz=$((gz + $(gzip -9 -c "$f" | wc -c)))
  cz=$((cz + $(compress -b 13 -c "$f" | wc -c)))
done
echo "gzip -9 per file: $gz bytes; compress -b 13 per file: $cz bytes"

echo
echo "== extracting the mix into tmpfs: the self-extracting file against unzip -q"
mkdir -p "$work/x"
hf --prepare "rm -rf $work/x; mkdir $work/x" \
  "cd $work/x && $work/mix.sfx >/dev/null" \
  "cd $work/x && unzip -q $work/mix.zip"
read -r t_sfx t_unzip < <(mean)
python3 -c "print('sfx %.3f s, unzip %.3f s: %.2fx as fast' % ($t_sfx, $t_unzip, $t_unzip/$t_sfx))"

echo
echo "== 10,000 files of 1 KB: stub against a plain create/write/set-time/close and tar -xf"
"$bin/sfx86" create -m 2 -o "$work/small.sfx" "$work"/small/* >/dev/null
"$bin/sfx86" strip "$work/small.sfx" -o "$work/small.arc"
(cd "$work/small" && tar -cf "$work/small.tar" .)
hf --prepare "rm -rf $work/x; mkdir $work/x" \
  "cd $work/x && $work/small.sfx >/dev/null" \
  "$bin/bench_plain_writer $work/small.arc $work/x" \
  "cd $work/x && tar -xf $work/small.tar"
read -r t_stub t_plain t_tar < <(mean)
python3 -c "print('per file: stub %.1f us, plain %.1f us (%.2fx), tar %.1f us' % ($t_stub*100, $t_plain*100, $t_stub/$t_plain, $t_tar*100))"

echo
echo "== peak resident memory (KB): 1 MB member and a 30 MB member (the largest a member may be)"
"$bin/sfx86" create -o "$work/one1.sfx" "$work/one1/ONE.DAT" >/dev/null
"$bin/sfx86" create -o "$work/one30.sfx" "$work/one30/ONE.DAT" >/dev/null
for s in one1 one30; do
  rm -rf "$work/x"; mkdir "$work/x"
  (cd "$work/x" && /usr/bin/time -f "$s: %M KB" "$work/$s.sfx" >/dev/null)
done

echo
echo "== start-up: an empty archive against true"
printf '\x1a\x00' > "$work/empty.arc"
"$bin/sfx86" wrap "$work/empty.arc" -o "$work/empty.sfx"
BENCH_RUNS=200 hf -N "$work/empty.sfx" "true" 2>/dev/null || hf "$work/empty.sfx" "true"
read -r t_empty t_true < <(mean)
python3 -c "print('start-up: %.3f ms above true' % (($t_empty-$t_true)*1000))"
