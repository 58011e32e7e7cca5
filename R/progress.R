# Progress of long runs (the rounds of the region solver, the passes of the
# coordinate exchange, the starts of the structured exchange, the chunks of
# Monte Carlo power), reported through progressr: the user chooses how it
# shows with progressr::handlers() or progressr::with_progress(), it reaches
# the user from inside future workers, and nothing shows (or costs more than
# a few microseconds per step) when no handler listens. Setting
# options(progressr.enable = FALSE) makes every reporter a no-op.

#' @importFrom progressr progressor
NULL

# A progress reporter for a run of at most `steps` steps, owned by the calling
# function: call it once per step (with a short message, such as
# "round 3: bound 0.9987"); when the caller returns, the run is reported
# finished, so a run that stops early needs no more calls. It can be handed to
# future workers, which relay its updates to the user's session.
run_progress <- function(steps, envir = parent.frame()) {
  progressr::progressor(steps = max(1, steps), envir = envir)
}
