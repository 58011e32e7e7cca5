#!/usr/bin/env bash
# Builds Quillon and runs its whole test suite; the last line reads
# "N passed, N failed, N skipped" and the exit status is non-zero on any failure.
#
#   bash tools/test.sh            # the full suite (what CI runs)
#   bash tools/test.sh --quick    # the quick tier for the edit-build-test loop:
#                                 # the same build, without the tests that take
#                                 # seconds each (see tests/testthat/helper-tiers.R)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --quick) export QUILLON_TESTS=quick ;;
  "") ;;
  *) echo "usage: bash tools/test.sh [--quick]" >&2; exit 2 ;;
esac
bash tools/install.sh
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript tools/run_tests.R tests/testthat
