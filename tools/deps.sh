#!/usr/bin/env bash
# Installs what building, checking and testing Quillon needs, if it is missing:
# R with its headers, Rcpp, RcppArmadillo, future.apply and progressr (the
# simulations of evaluate()), testthat and callr, and knitr,
# rmarkdown and pandoc for the guide (Debian's packages; where apt is not
# available, R packages from the repositories R is configured with).  Only what
# is needed: apt installs the packages without their recommendations.
set -euo pipefail

r_packages="Rcpp RcppArmadillo future.apply progressr testthat callr knitr rmarkdown"

have_everything() {
  command -v Rscript >/dev/null 2>&1 && command -v R >/dev/null 2>&1 && command -v pandoc >/dev/null 2>&1 &&
    Rscript -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) quit(status = 1)' \
      $r_packages >/dev/null 2>&1 &&
    [ -f "$(R RHOME 2>/dev/null)/etc/Makeconf" ]
}

if have_everything; then exit 0; fi

if command -v apt-get >/dev/null 2>&1; then
  echo "Installing build dependencies with apt-get ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-future.apply \
    r-cran-progressr r-cran-testthat r-cran-callr \
    r-cran-knitr r-cran-rmarkdown pandoc >&2
else
  echo "apt-get not available; installing R packages from R's configured repositories ..." >&2
  Rscript -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) install.packages(p, repos = getOption("repos"))' \
    $r_packages >&2
fi

have_everything || { echo "build dependencies are still missing" >&2; exit 1; }
