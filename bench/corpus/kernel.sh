#!/usr/bin/env bash
# Prepares the Linux 6.1 source tree as a benchmark corpus and prints its path.
#
#   bench/corpus/kernel.sh   ->  ${XDG_CACHE_HOME:-$HOME/.cache}/tavro-bench/linux-6.1
#
# Idempotent: a finished copy is reused as it is. The copy is a git repository with one commit
# whose author, committer and dates are fixed, so every machine gets the same history. Debian's
# package adds two top-level ignore lines ("/*" and "!/debian/") that hide the whole tree from
# git; they are removed so the tree behaves like an upstream checkout.
#
# Only the path goes to standard output; progress goes to standard error.
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tavro-bench
dest=$cache/linux-6.1
tarball=/usr/src/linux-source-6.1.tar.xz
stamp=.git/tavro-corpus-ready

if [ -f "$dest/$stamp" ]; then
  echo "$dest"
  exit 0
fi

if [ ! -f "$tarball" ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  pkgs=(linux-source-6.1)
  command -v xz >/dev/null 2>&1 || pkgs+=(xz-utils)
  command -v git >/dev/null 2>&1 || pkgs+=(git)
  echo "kernel corpus: installing ${pkgs[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${pkgs[@]}" >&2
fi

mkdir -p "$cache"
# Work in a fresh sibling and move it into place at the end: an interrupted run leaves no
# half-made corpus behind that a later run would take for a finished one.
work=$(mktemp -d "$cache/linux-6.1.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "kernel corpus: unpacking $tarball" >&2
tar -xJf "$tarball" -C "$work"
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$top" ] || { echo "kernel corpus: nothing unpacked from $tarball" >&2; exit 1; }

# Drop exactly the two Debian lines; the rest of the top .gitignore stays.
if [ -f "$top/.gitignore" ]; then
  grep -v -x -F -e '/*' -e '!/debian/' "$top/.gitignore" >"$work/gitignore" || true
  mv "$work/gitignore" "$top/.gitignore"
fi

echo "kernel corpus: making the git repository" >&2
hermetic=(env -i PATH="$PATH" HOME="$work" LANG=C
  GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
  GIT_AUTHOR_NAME=corpus GIT_AUTHOR_EMAIL=corpus@localhost GIT_AUTHOR_DATE="2023-01-01T00:00:00Z"
  GIT_COMMITTER_NAME=corpus GIT_COMMITTER_EMAIL=corpus@localhost
  GIT_COMMITTER_DATE="2023-01-01T00:00:00Z")
"${hermetic[@]}" git -C "$top" init -q -b main
"${hermetic[@]}" git -C "$top" -c core.autocrlf=false add -A
"${hermetic[@]}" git -C "$top" -c core.autocrlf=false commit -q --no-verify -m "linux 6.1"
touch "$top/$stamp"

rm -rf "$dest"
mv "$top" "$dest"
echo "$dest"
