#!/usr/bin/env bash
# The installed tree works where it is put and after it is moved: the tool
# finds both stubs relative to itself, and what it makes runs. The manual
# page names every option that --help names.
#   installed_tree.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
tool=$work/moved/bin/sfx86
test -f "$work/moved/lib/sfx86/sfx86-stub"
test -f "$work/moved/lib/sfx86/sfx86-stub-aarch64"
test -f "$work/moved/share/man/man1/sfx86.1.gz"
test -f "$work/moved/share/man/man1/sfx86-stub.1.gz"

mkdir "$work/in" "$work/out"
printf 'hello from the moved tree\n' >"$work/in/hello.txt"
head -c 5000 "$tool" >"$work/in/tool.bin"
"$tool" create -o "$work/setup" "$work/in/hello.txt" "$work/in/tool.bin"
(cd "$work/out" && "$work/setup" </dev/null >/dev/null)
cmp "$work/in/hello.txt" "$work/out/HELLO.TXT"
cmp "$work/in/tool.bin" "$work/out/TOOL.BIN"
# The AArch64 stub: the tool finds it and reads what it made.
"$tool" create --stub linux-aarch64 -o "$work/setup-arm" "$work/in/hello.txt"
"$tool" test "$work/setup-arm" >/dev/null
if command -v qemu-aarch64 >/dev/null; then
  mkdir "$work/out-arm"
  (cd "$work/out-arm" && qemu-aarch64 "$work/setup-arm" </dev/null >/dev/null)
  cmp "$work/in/hello.txt" "$work/out-arm/HELLO.TXT"
fi
if [ -f "$work/moved/lib/sfx86/SFX86.EXE" ]; then
  "$tool" create --stub dos -o "$work/SETUP.EXE" "$work/in/hello.txt"
  "$tool" test "$work/SETUP.EXE" >/dev/null
  [ "$(head -c 2 "$work/SETUP.EXE")" = MZ ]
fi

# The stubs are missing: the message says where they were looked for.
rm "$work/moved/lib/sfx86/sfx86-stub"
if "$tool" create -o "$work/none" "$work/in/hello.txt" 2>"$work/err"; then
  echo "create succeeded without a stub" >&2
  exit 1
fi
grep -q "lib/sfx86/sfx86-stub" "$work/err"

# Every long option of every command's help is in the manual page.
man_text=$(zcat "$work/moved/share/man/man1/sfx86.1.gz" | sed 's/\\-/-/g')
commands=$("$tool" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}')
[ -n "$commands" ]
for command in $commands; do
  grep -q "^\.B sfx86 $command" <<<"$man_text" || { echo "man page: no synopsis for $command" >&2; exit 1; }
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$man_text" || { echo "man page: $command $option is missing" >&2; exit 1; }
  done
done
echo "installed tree: ok"
