# Sourced by the comparison scripts, with $work set to their scratch folder:
# points $corpus at the benchmark corpus, fills $names with its kinds in the
# order of its MANIFEST, and prints the manifest and how busy the machine is.
# SFX86_CORPUS names a folder to keep the corpus in between runs (made there
# when it holds none yet); without it, the corpus is made in $work.
corpus=${SFX86_CORPUS:-$work/corpus}
if [ ! -s "$corpus/MANIFEST" ]; then
  "$(dirname "${BASH_SOURCE[0]}")/make.sh" "$corpus" >/dev/null
fi
mapfile -t names < <(awk '!/^#/ { print $1 }' "$corpus/MANIFEST")
echo "corpus: $corpus"
cat "$corpus/MANIFEST"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
