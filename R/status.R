# Why a run stopped: the sentences a design's $status is made of.

plural <- function(n, word) sprintf("%d %s%s", n, word, if (n == 1L) "" else "s")

target_text <- function(control) format(control$efficiency, digits = 10)

# An iterative run that stops on the efficiency target or after max_iter
# iterations (single and compound designs).
stop_status <- function(converged, control, iterations, bound) {
  if (converged) {
    sprintf("The efficiency target %s was reached after %s.", target_text(control), plural(iterations, "iteration"))
  } else {
    sprintf(paste("Stopped after %s (max_iter = %d) before the efficiency target %s was reached;",
                  "the certified efficiency is %s."), plural(iterations, "iteration"), control$max_iter,
            target_text(control), format(bound, digits = 6))
  }
}

# The maximin search, which runs compound solves until the smallest
# efficiency is within the target of its upper bound.
maximin_status <- function(converged, control, rounds, min_eff, upper, gap) {
  if (converged) {
    sprintf(paste("The smallest efficiency %s is within the target %s of the best possible (at most %s),",
                  "after %s."), format(min_eff, digits = 8), target_text(control), format(upper, digits = 8),
            plural(rounds, "compound solve"))
  } else {
    sprintf(paste("Stopped after %s before the target %s was reached: the smallest efficiency",
                  "is %s and the best possible is at most %s (gap %s)."), plural(rounds, "compound solve"),
            target_text(control), format(min_eff, digits = 8), format(upper, digits = 8), format(gap, digits = 3))
  }
}

# A note on objectives whose own optimum could not be certified to 1 - 1e-9
# (their efficiencies are then relative to the best design found).
uncertified_optima <- function(objs) {
  b <- vapply(objs, function(o) o$optimum$efficiency, 1)
  low <- b < 1 - 1e-9
  if (!any(low)) return("")
  sprintf("The optimum of %s is certified only to an efficiency of %s; its efficiency is relative to the best design found.",
          quote_names(names(objs)[low]), paste(format(b[low], digits = 10), collapse = ", "))
}
