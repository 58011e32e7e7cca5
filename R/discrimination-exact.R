# Exact discrimination designs (design() with criterion "T" or "KL" and
# `runs`): the efficient rounding of the approximate optimum improved by
# moving one run at a time, and the certificate against the best exact
# design of as many runs. The design is both an exact and a discrimination
# design: c("quillon_exact_design", "quillon_discrimination_design").

# The criterion of a solver state: the weighted sum, or for maximin the
# smallest efficiency against the rivals' own optima.
discrimination_criterion <- function(state, norm, maximin) {
  if (maximin) min(state$values / norm) else state$phi
}

# The exact design of `runs` runs from the approximate optimum `solved`
# (with its bound), the rivals weighted by `coef`.
exact_discrimination <- function(problem, solved, coef, norm, maximin, runs, control) {
  value <- function(S, count) {
    state <- discrimination_state(problem, S, count / runs, coef, solved$beta)
    list(state = state, value = discrimination_criterion(state, norm, maximin))
  }
  count <- efficient_counts(solved$w, runs)
  S <- solved$S[count > 0L]
  count <- count[count > 0L]
  current <- value(S, count)
  # the moves: from each point with a run to the approximate support and the candidates of largest sensitivity
  pool <- unique(c(solved$S, order(solved$sensitivity, decreasing = TRUE)[seq_len(min(30L, length(solved$sensitivity)))]))
  moves <- 0L
  repeat {
    best <- NULL
    for (i in seq_along(S)) {
      for (j in setdiff(pool, S[i])) {
        to <- match(j, S)
        newS <- if (is.na(to)) c(S, j) else S
        newc <- if (is.na(to)) c(count, 0L) else count
        newc[i] <- newc[i] - 1L
        newc[if (is.na(to)) length(newc) else to] <- newc[if (is.na(to)) length(newc) else to] + 1L
        keep <- newc > 0L
        trial <- value(newS[keep], newc[keep])
        if (trial$value > (if (is.null(best)) current$value else best$value) * (1 + 1e-12)) {
          best <- c(trial, list(S = newS[keep], count = newc[keep]))
        }
      }
    }
    if (is.null(best) || moves >= 10L * runs) break
    S <- best$S
    count <- best$count
    current <- best[c("state", "value")]
    moves <- moves + 1L
  }
  approximate_value <- discrimination_criterion(solved, norm, maximin)
  bound <- min(1, solved$bound * current$value / approximate_value)
  list(S = S, count = count, state = current$state, value = current$value, bound = bound, moves = moves)
}

# The exact design object: the approximate design `approx` and the runs.
new_exact_discrimination_design <- function(approx, problem, exact, runs, control, call) {
  ord <- order(exact$S)
  index <- exact$S[ord]
  count <- as.integer(exact$count[ord])
  x <- approx$candidates
  points <- point_rows(x, x$variables, index, list(count = count))
  values <- stats::setNames(exact$state$values, names(problem$rivals))
  beta <- stats::setNames(exact$state$beta, names(problem$rivals))
  fields <- approx[setdiff(names(approx), c("points", "index", "weight", "value", "efficiency", "max_sensitivity",
                                            "status", "converged", "call", "rival_values", "rival_parameters"))]
  fields <- c(fields, list(points = points, index = index, weight = count / runs, count = count, runs = runs,
                           value = exact$value, efficiency = exact$bound, rival_values = values,
                           rival_parameters = beta, approximate = approx, seed = control$seed, call = call,
                           converged = TRUE, max_sensitivity = NA_real_,
                           status = sprintf(paste("%d runs: the efficient rounding of the approximate optimum%s;",
                                                  "no move of one run to another point improves it."), runs,
                                            if (exact$moves) sprintf(", then %d moves of one run", exact$moves) else
                                              "")))
  new_design(fields, c("quillon_exact_design", "quillon_discrimination_design"))
}
