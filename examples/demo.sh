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

if command -v dosbox >/dev/null && [ -f "$bin/SFX86.EXE" ]; then
  echo
  echo "== The same archive for DOS, run under DOSBox (headless)"
  mkdir "$work/dos"
  "$bin/sfx86" create --stub dos -o "$work/dos/DEMO.EXE" "${comment_args[@]}" "$here"/files/* 2>/dev/null
  mkdir "$work/dos/OUT"
  cat > "$work/dosbox.conf" <<'CONF'
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
CONF
  printf 'CD OUT\r\n..\\DEMO.EXE >..\\SCREEN.TXT\r\nCD ..\r\n' > "$work/dos/RUN.BAT"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $work/dos" -c "c:" -c "CALL RUN.BAT" -c "exit" >/dev/null 2>&1 || true
  echo "The DOS screen (captured as code page 437, shown here as UTF-8):"
  iconv -f CP437 -t UTF-8 "$work/dos/SCREEN.TXT" 2>/dev/null || cat "$work/dos/SCREEN.TXT"
  for f in "$here"/files/*; do
    cmp -s "$f" "$work/dos/OUT/$(basename "$f")" && echo "identical under DOS: $(basename "$f")" \
      || echo "DIFFERS under DOS: $(basename "$f")"
  done
fi

echo
echo "== Make your own:"
echo "   $bin/sfx86 create -o SETUP.EXE FILE..."
echo "   ./SETUP.EXE [TARGET_DIR] [/W]"
echo "   $bin/sfx86 create --stub dos -o SETUP.EXE FILE...   # for DOS (see docs/DOS.md)"
echo "(the demo files stay in $work)"
