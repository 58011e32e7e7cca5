#!/usr/bin/env bash
# Builds Quillon and installs it into the project-local library .Rlib.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
mkdir -p .Rlib
MAKEFLAGS="${MAKEFLAGS:--j2}" R CMD INSTALL --no-multiarch --library=.Rlib . > .Rlib/install.log 2>&1 || {
  cat .Rlib/install.log >&2
  echo "building Quillon failed" >&2
  exit 1
}
