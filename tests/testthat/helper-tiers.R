# The suite's two tiers.  The full suite (the default, and what CI runs) runs
# every test; the quick tier, for the edit-build-test loop, leaves out the
# tests that take seconds each: child R sessions interrupted mid-call and
# passes over hundreds of thousands of candidates.  `bash tools/test.sh --quick`
# (or QUILLON_TESTS=quick in the environment) selects it.
skip_if_quick <- function() {
  if (identical(Sys.getenv("QUILLON_TESTS"), "quick")) skip("left out of the quick tier (QUILLON_TESTS=quick)")
}
