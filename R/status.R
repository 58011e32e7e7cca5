# Why a run stopped: the sentences a design's $status is made of.

plural <- function(n, word) sprintf("%d %s%s", n, word, if (n == 1L) "" else "s")

# A target with the digits that tell it apart from its neighbours: the
# fewest significant digits (at least 6) that give the number back.
target_text <- function(control) {
  x <- control$efficiency
  for (d in 6:17) {
    text <- sprintf("%.*g", d, x)
    if (as.numeric(text) == x) break
  }
  text
}

# A certified bound below the target, rounded down with the digits that
# show it is below.
bound_text <- function(bound, target) {
  if (!is.finite(bound)) return(format(bound))
  for (d in 6:15) {
    scale <- 10^(d - 1 - floor(log10(max(abs(bound), 1e-300))))
    shown <- floor(bound * scale) / scale
    if (shown < target) break
  }
  sprintf("%.*g", d, shown)
}

# An iterative run that stops on the efficiency target, after max_iter
# iterations, or earlier when it can make no progress (single and compound
# designs): the status says which, with the iterations actually run.
stop_status <- function(converged, control, iterations, bound, value = NA_real_) {
  if (converged) {
    return(sprintf("The efficiency target %s was reached after %s.", target_text(control),
                   plural(iterations, "iteration")))
  }
  why <- if (iterations >= control$max_iter) {
    sprintf("the iteration limit max_iter = %d was reached", control$max_iter)
  } else if (!is.na(value) && !is.finite(value)) {
    sprintf("the criterion value is not finite (%s), so no step could improve it", format(value))
  } else {
    sprintf("the efficiency bound stopped improving (max_iter = %d not used up)", control$max_iter)
  }
  sprintf("Stopped after %s, before the efficiency target %s was reached, because %s; the certified efficiency is %s.",
          plural(iterations, "iteration"), target_text(control), why, bound_text(bound, control$efficiency))
}

# The maximin search, which runs compound solves until the smallest
# efficiency is within the target of its upper bound.
maximin_status <- function(converged, control, rounds, min_eff, upper, gap, why = NULL) {
  if (converged) {
    sprintf(paste("The smallest efficiency %s is within the target %s of the best possible (at most %s),",
                  "after %s."), format(min_eff, digits = 8), target_text(control), format(upper, digits = 8),
            plural(rounds, "compound solve"))
  } else {
    sprintf(paste("Stopped after %s, before the target %s was reached%s: the smallest efficiency",
                  "is %s and the best possible is at most %s (gap %s)."), plural(rounds, "compound solve"),
            target_text(control), if (is.null(why)) "" else paste(", because", why), format(min_eff, digits = 8),
            format(upper, digits = 8), format(gap, digits = 3))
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

# An exact design: what the exchange did (`run`, from exact_exchange_cpp()), and what its efficiency
# bounds: through the approximate optimum, or (`own`) through the design's own sensitivities.
exact_status <- function(run, starts, runs, max_count, bound, approx_bound, own) {
  cap <- if (!is.null(max_count)) sprintf(" with at most %d run%s per point", max_count, if (max_count == 1L) "" else "s") else ""
  done <- sprintf("start %d; %s in all", run$best_start, plural(run$exchanges, "exchange"))
  best_of <- sprintf("Best of %s of the exchange algorithm (%s)", plural(run$starts, "start"), done)
  made <- switch(run$stopped,
    proven = sprintf("Stopped after %s of %d: the design found is proven optimal (%s).", plural(run$starts, "start"),
                     starts, done),
    unimproved = sprintf("%s; stopped early: the last %d found nothing better.", best_of, run$unimproved),
    repeats = sprintf("%s; stopped early: %d of them reached the best design.", best_of, run$repeats),
    paste0(best_of, "."))
  why <- if (own) {
    "the equivalence theorem bounds its efficiency as an approximate design against the approximate optimum, which no exact design beats."
  } else {
    sprintf("its efficiency against the approximate optimum ($approximate), times that optimum's certified efficiency %s.",
            format_bound(approx_bound))
  }
  sprintf("%s Its efficiency against the best exact design of %d runs%s is at least %s: %s", made, runs, cap,
          format_bound(bound), why)
}
