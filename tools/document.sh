#!/usr/bin/env bash
# Regenerates man/ and NAMESPACE from the roxygen comments in R/ (roxygen2,
# Debian's r-cran-roxygen2, installed without its recommendations if missing).
# The R code is sourced, not compiled: roxygen2's default would build the
# library into src/ with other flags, and R CMD INSTALL would then reuse those
# objects.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! Rscript -e 'quit(status = !requireNamespace("roxygen2", quietly = TRUE))' >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends r-cran-roxygen2 >&2
fi
Rscript -e 'roxygen2::roxygenise(load_code = "source")'
