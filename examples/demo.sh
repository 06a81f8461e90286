#!/usr/bin/env bash
# Packs the sample files into a self-extracting file, runs it in a fresh
# directory and shows what came out. Usage: examples/demo.sh BUILD_BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/sfx86-demo-XXXXXX)

echo "== Building a self-extracting file from examples/files"
comment_args=()
if "$bin/sfx86" create --help 2>&1 | grep -q -- '-c FILE'; then
  comment_args=(-c "$here/comment.txt")
fi
"$bin/sfx86" create -o "$work/DEMO.EXE" "${comment_args[@]}" "$here"/files/*
"$bin/sfx86" list "$work/DEMO.EXE" || true

echo
echo "== Running it in a fresh directory: $work/out"
mkdir "$work/out"
cd "$work/out"
set +e
../DEMO.EXE
status=$?
set -e
echo
echo "== Exit status: $status"
ls -l --time-style=long-iso "$work/out"
for f in "$here"/files/*; do
  cmp -s "$f" "$work/out/$(basename "$f")" && echo "identical: $(basename "$f")" || echo "DIFFERS: $(basename "$f")"
done

echo
echo "== Make your own:"
echo "   $bin/sfx86 create -o SETUP.EXE FILE..."
echo "   ./SETUP.EXE [TARGET_DIR] [/W]"
echo "(the demo files stay in $work)"
