#!/usr/bin/env bash
# Search figures on the Linux kernel tree beside ripgrep, fd and fzf (installed here when
# missing; the tree is prepared by corpus/kernel.sh), all on the same CPUs (pin.sh).
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
. "$here/pin.sh"

missing=()
for p in ripgrep fd-find fzf; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "search bench: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

tree=$("$here/corpus/kernel.sh")
# Reference tools read no user configuration; git's global excludes come from a blank home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config GIT_CONFIG_NOSYSTEM=1 FZF_DEFAULT_OPTS= \
  pinned "$build/bench/search_bench" "$tree"
