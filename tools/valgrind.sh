#!/usr/bin/env bash
# Runs the whole test suite (fuzz test included) in an R session under
# valgrind's memcheck, against the ordinary build in .Rlib.
#
#   bash tools/valgrind.sh                         # the whole suite
#   bash tools/valgrind.sh tests/testthat/test-fuzz.R   # one file
#
# Memcheck reports invalid reads and writes, uses of uninitialised values and
# bad frees in the native code; any such report makes the exit status
# non-zero.  Leaks are not reported (R keeps much of its memory until exit).
# Child R sessions (the interrupt test) run without valgrind.  Expect a run
# of several minutes: everything runs about 20 to 50 times slower.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh
if ! command -v valgrind >/dev/null 2>&1; then
  echo "Installing valgrind with apt-get ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq valgrind >&2
fi

target="${1:-tests/testthat}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/memcheck.log"

if [ -d "$target" ]; then
  script=tools/run_tests.R
  script_args=("$target")
else
  printf 'suppressPackageStartupMessages({library(testthat); library(Quillon)})\nr <- as.data.frame(test_file(commandArgs(TRUE)[[1]]))\ncat(sprintf("%%d passed, %%d failed, %%d skipped\\n", sum(r$passed), sum(r$failed) + sum(r$error), sum(r$skipped)))\nquit(status = if (sum(r$failed) + sum(r$error) > 0) 1 else 0)\n' > "$work/one.R"
  script="$work/one.R"
  script_args=("$target")
fi

status=0
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" \
  R --vanilla --no-echo -d "valgrind --tool=memcheck --error-exitcode=42 --leak-check=no --track-origins=yes --log-file=$log" \
  -f "$script" --args "${script_args[@]}" || status=$?

errors=$(grep -E "ERROR SUMMARY: [0-9]+" "$log" | tail -n 1 || true)
echo "== memcheck: ${errors:-no summary}" >&2
if [ "$status" -eq 42 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
  cat "$log" >&2
  echo "valgrind run FAILED (memcheck errors)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind run FAILED (test failures)" >&2
  exit "$status"
fi
echo "valgrind run clean" >&2
