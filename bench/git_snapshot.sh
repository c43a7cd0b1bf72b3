#!/usr/bin/env bash
# git_panel_snapshot on the kernel tree with a few hundred modified and untracked files, and
# again with 31,605 untracked files (a generated folder nobody ignored), beside
# `git status --porcelain=v2 -z --untracked-files=all` alone, in the same run, on the same CPUs
# (pin.sh).
#
# The corpus stays as it is: the changes go into a hard-linked copy of it, and every changed
# file is written as a new file (a new inode), so no byte of the corpus changes.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pin.sh"
corpus=$("$here/corpus/kernel.sh")
copy=$(dirname "$corpus")/git-snapshot-linux

rm -rf "$copy"
cp -al "$corpus" "$copy"
rm -f "$copy/.git/index"
cp "$corpus/.git/index" "$copy/.git/index"
(
  cd "$copy"
  # 300 modified tracked files, spread over the tree.
  git ls-files -- '*.c' | awk 'NR % 97 == 0' | head -n 300 | while IFS= read -r f; do
    cp "$f" "$f.new" && printf '/* changed */\n' >>"$f.new" && mv "$f.new" "$f"
  done
  # 300 untracked files: some in new folders, some beside tracked files.
  for i in $(seq 1 20); do
    mkdir -p "scratch/dir$i"
    for j in $(seq 1 10); do printf 'new %s %s\n' "$i" "$j" >"scratch/dir$i/file$j.txt"; done
  done
  git ls-files -- '*.h' | awk 'NR % 211 == 0' | head -n 100 | while IFS= read -r f; do
    printf 'untracked\n' >"$f.untracked"
  done
)
pinned "$build/bench/git_snapshot_bench" "$copy" changes
# 31,605 more untracked files, in 100 new folders.
(
  cd "$copy"
  for i in $(seq 1 100); do
    mkdir -p "generated/d$i"
    (cd "generated/d$i" && touch $(seq -f 'f%g.txt' 1 316))
  done
  touch generated/d1/extra{1..5}.txt
)
pinned "$build/bench/git_snapshot_bench" "$copy" untracked
rm -rf "$copy"
