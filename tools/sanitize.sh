#!/usr/bin/env bash
# Builds Quillon with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole test suite (fuzz and interrupt tests included) against that build.
#
#   bash tools/sanitize.sh            # build into .Rlib-asan, then run the suite
#   SANITIZE_SKIP_BUILD=1 bash tools/sanitize.sh   # reuse the last build
#
# The package is installed into its own library, .Rlib-asan, so the ordinary
# build in .Rlib is left alone.  R itself is not instrumented, so the ASan
# runtime is preloaded into every R process of the run (child processes of the
# interrupt test inherit it).  Undefined behaviour aborts at the first report;
# leak detection is off because R keeps much of its own memory until exit.
# The exit status is non-zero when a test fails or a sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh

lib="$PWD/.Rlib-asan"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cat > "$work/Makevars" <<EOF
CXX = g++ -std=gnu++14 $flags
CXX14 = g++ $flags
CXXFLAGS = -g -O1
CXX14FLAGS = -g -O1
EOF

if [ -z "${SANITIZE_SKIP_BUILD:-}" ]; then
  echo "== building Quillon with ASan + UBSan into .Rlib-asan" >&2
  rm -rf "$lib"
  mkdir -p "$lib" "$work/pkg"
  # Built from a clean copy of the sources, so the object files of the ordinary
  # build (left in src/) are neither reused here nor replaced by instrumented ones.
  tar -C . --exclude=./.git --exclude='./.Rlib*' --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$work/pkg" -xf -
  # A private Makevars: nobody's ~/.R/Makevars is read or changed.  The load test
  # is left out: the instrumented library loads only with the ASan runtime preloaded.
  R_MAKEVARS_USER="$work/Makevars" MAKEFLAGS="${MAKEFLAGS:--j2}" \
    R CMD INSTALL --no-multiarch --no-test-load --library="$lib" "$work/pkg" > "$work/install.log" 2>&1 || {
      cat "$work/install.log" >&2
      echo "sanitizer build failed" >&2
      exit 1
    }
  grep -q -- "-fsanitize=address,undefined" "$work/install.log" || {
    cat "$work/install.log" >&2
    echo "the sanitizer flags did not reach the compiler" >&2
    exit 1
  }
fi

asan_lib=$(g++ -print-file-name=libasan.so)
[ -f "$asan_lib" ] || { echo "libasan.so not found (it comes with g++)" >&2; exit 1; }

log="$work/sanitize.log"
echo "== running the test suite under ASan + UBSan" >&2
status=0
LD_PRELOAD="$asan_lib" \
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0:allow_user_segv_handler=1:log_path=$work/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=$work/ubsan" \
  R_LIBS="$lib${R_LIBS:+:$R_LIBS}" \
  Rscript tools/run_tests.R tests/testthat 2>&1 | tee "$log" || status=$?

# Reports of processes that the suite started (the interrupt test's child R
# sessions) land in the log files as well, so they are checked separately.
reports=$(ls "$work"/asan.* "$work"/ubsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  for f in $reports; do echo "== sanitizer report $f" >&2; cat "$f" >&2; done
  status=1
fi
if grep -q -E "runtime error:|ERROR: AddressSanitizer" "$log"; then status=1; fi
if [ "$status" -ne 0 ]; then
  echo "sanitizer run FAILED" >&2
  exit "$status"
fi
echo "sanitizer run clean" >&2
