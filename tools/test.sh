#!/usr/bin/env bash
# Builds Quillon and runs its whole test suite; the last line reads
# "N passed, N failed, N skipped" and the exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript tools/run_tests.R tests/testthat
