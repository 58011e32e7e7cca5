#!/usr/bin/env bash
# Builds Quillon and computes optimal designs for the built-in examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript inst/examples/designs.R
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript inst/examples/compound_design.R
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript inst/examples/region_exact.R
R_LIBS="$PWD/.Rlib${R_LIBS:+:$R_LIBS}" Rscript inst/examples/blocks_power.R
