#!/usr/bin/env bash
# Prepares a git repository with a long history (100,000 commits, each changing one line of one
# of 100 files, fixed authors and dates) and prints its path.
#
#   bench/corpus/history.sh   ->  ${XDG_CACHE_HOME:-$HOME/.cache}/tavro-bench/history-100k
#
# Idempotent: a finished repository is reused as it is. Only the path goes to standard output.
set -euo pipefail

commits=100000
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tavro-bench
dest=$cache/history-100k
stamp=.git/tavro-corpus-ready

if [ -f "$dest/$stamp" ]; then
  echo "$dest"
  exit 0
fi

mkdir -p "$cache"
# Made in a fresh sibling and moved into place at the end, so that an interrupted run leaves
# nothing a later run would take for a finished repository.
work=$(mktemp -d "$cache/history-100k.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "history corpus: making $commits commits" >&2
hermetic=(env -i PATH="$PATH" HOME="$work" LANG=C GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null)
"${hermetic[@]}" git init -q -b main "$work/repo"
awk -v n="$commits" 'BEGIN {
  for (i = 1; i <= n; i++) {
    msg = "commit " i
    content = "line " i "\n"
    printf "commit refs/heads/main\nmark :%d\n", i
    printf "author corpus <corpus@localhost> %d +0000\n", 1577836800 + i * 60
    printf "committer corpus <corpus@localhost> %d +0000\n", 1577836800 + i * 60
    printf "data %d\n%s\n", length(msg), msg
    if (i > 1) printf "from :%d\n", i - 1
    printf "M 644 inline f%02d.txt\ndata %d\n%s\n", i % 100, length(content), content
  }
}' | "${hermetic[@]}" git -C "$work/repo" fast-import --quiet
"${hermetic[@]}" git -C "$work/repo" checkout -q main
# The commit graph, as `git gc` writes it in any repository that lived a while.
"${hermetic[@]}" git -C "$work/repo" commit-graph write --reachable
touch "$work/repo/$stamp"

rm -rf "$dest"
mv "$work/repo" "$dest"
echo "$dest"
