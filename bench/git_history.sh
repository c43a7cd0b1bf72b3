#!/usr/bin/env bash
# The history view paging through 100,000 commits beside git itself (git_history_bench.cpp),
# on the repository bench/corpus/history.sh prepares.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
repo=$("$here/corpus/history.sh")
"$build/bench/git_history_bench" "$repo"
