#!/usr/bin/env bash
# Installs what building and testing Quillon needs, if it is missing:
# R with its headers, Rcpp, RcppArmadillo and testthat (Debian's packages;
# CRAN only where apt is not available).
set -euo pipefail

have_r_packages() {
  command -v Rscript >/dev/null 2>&1 && command -v R >/dev/null 2>&1 &&
    Rscript -e 'for (p in c("Rcpp", "RcppArmadillo", "testthat", "callr")) if (!requireNamespace(p, quietly = TRUE)) quit(status = 1)' >/dev/null 2>&1 &&
    [ -f "$(R RHOME 2>/dev/null)/etc/Makeconf" ]
}

if have_r_packages; then exit 0; fi

if command -v apt-get >/dev/null 2>&1; then
  echo "Installing build dependencies with apt-get ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-testthat r-cran-callr >&2
else
  echo "apt-get not available; installing R packages from CRAN ..." >&2
  Rscript -e 'options(repos = c(CRAN = "https://cloud.r-project.org")); for (p in c("Rcpp", "RcppArmadillo", "testthat", "callr")) if (!requireNamespace(p, quietly = TRUE)) install.packages(p)' >&2
fi

have_r_packages || { echo "build dependencies are still missing" >&2; exit 1; }
