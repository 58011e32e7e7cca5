# The tolerance-refinement loop shared by the exchange solvers. Their engines
# stop on an absolute tolerance on the largest sensitivity; the package stops
# on a certified efficiency. A bound value / (value + max d) >= target needs
# max d <= value (1 / target - 1) (R/bounds.R), so each run restarts from the
# design reached with the tolerance that asks of its value, until the bound
# reaches the target, the iterations run out, the value is not finite or the
# bound stops improving.

# `run(init, max_iter, tol)` is one engine run (a list with index, value,
# sensitivity and iter), `bound(r)` the certified efficiency of its result.
# Returns the last run with `iter` the iterations of all of them.
refine_until_certified <- function(run, bound, tol, init, control) {
  slack <- 1 / control$efficiency - 1
  used <- 0L
  last <- -Inf
  repeat {
    r <- run(init, control$max_iter - used, tol)
    used <- used + r$iter
    reached <- bound(r)
    if (reached >= control$efficiency || used >= control$max_iter || !is.finite(r$value) || reached <= last) break
    last <- reached
    tol <- min(tol / 10, 0.99 * slack * abs(r$value))
    init <- r$index
  }
  r$iter <- used
  r
}
