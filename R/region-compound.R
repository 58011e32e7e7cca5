# Compound, robust and maximin designs on a continuous region
# (space_solve_compound() and space_tradeoff() of R/region-space.R): the
# finite-set compound and maximin solvers (R/compound.R, R/maximin.R) on a set
# of points that grows by the local maxima of the compound sensitivity over
# the region, with the support moved to them, as for single criteria
# (R/region-solver.R, whose search and polish are used here).

#' @section Compound, robust and maximin designs on a region:
#' Objectives on a [region()] (all on the same region; for robust designs
#' [candidates()] on a region with a matrix `theta`) give compound and
#' maximin designs whose points may lie anywhere in the region. Each
#' objective's own optimum, the denominator of its efficiency, is first
#' computed on the region as above. The compound or maximin design is then
#' solved on a finite set of points, and, in rounds, the local maxima of the
#' compound sensitivity (the `lambda`-weighted sum of the objectives'
#' sensitivities; for a maximin design, under its least favourable weights)
#' are found from the support points and the best points, added to the set,
#' and the solve is repeated; near the optimum the support points and weights
#' of a compound design are moved together by Newton's method. The run ends
#' when the efficiency bound over the region reaches the target and the
#' support no longer moves, after the same final search for the largest
#' sensitivity as for single criteria: the bound uses the largest compound
#' sensitivity found by a search, not a proof. The result is a compound or
#' maximin design (of the same classes as on a data frame of points) whose
#' methods work over the region: [sensitivity()] is a function of the region's
#' points, [verify()] searches the region, `plot(type = "sensitivity")`
#' draws the sensitivity over the region. [tradeoff()] accepts objectives
#' on a region too (one region solve per row of weights).
#' @rdname design
#' @name design
NULL

# The objectives on the finite set of points P (free coordinates P$Z, level
# rows P$g): their candidate sets hold these points and their regressors.
# The supports of their own optima are points of the region
# (`$optimum$design`): their `$optimum$index` become the nearest rows of the
# set (the finite solvers start from them).
finite_objectives <- function(objs, P) {
  x <- objs[[1L]]$candidates
  points <- region_points(x$region, P$Z, x$level_grid[P$g, , drop = FALSE])
  for (k in seq_along(objs)) {
    cand <- objs[[k]]$candidates
    cand$points <- points
    cand$engine$matrix <- cand$evaluate(points)
    cand$explored <- P
    objs[[k]]$candidates <- cand
    objs[[k]]$optimum$index <- nearest_rows(P, optimum_support(objs[[k]]), x$region)
  }
  objs
}

# The support of an objective's own optimum on the region.
optimum_support <- function(o) o$optimum$design$at

# For each point of Q, the row of P with its levels nearest to it (relative
# to the ranges).
nearest_rows <- function(P, Q, r) {
  range <- region_ranges(r)
  rows <- vapply(seq_along(Q$g), function(i) {
    same <- which(P$g == Q$g[i])
    if (!length(same)) return(NA_integer_)
    gap <- abs(P$Z[same, , drop = FALSE] - rep(Q$Z[i, ], each = length(same))) / rep(range, each = length(same))
    same[which.min(if (ncol(gap)) apply(gap, 1L, max) else rep(0, length(same)))]
  }, 1L)
  sort(unique(rows[!is.na(rows)]))
}

# The compound sensitivity over the region for the design with support
# (Zs, gs) and weights w under the objectives' weights `lambda`: the same
# engine function as on a finite set, with the support's regressors in front
# of those of the points asked for.
region_compound_dfun <- function(objs, lambda, Zs, gs, w) {
  at <- compound_dfun(objs, lambda, list(Z = Zs, g = gs), w)
  function(Z, g) if (!nrow(Z)) numeric() else at(list(Z = Z, g = g))
}

# The compound (numeric `lambda`) or maximin design on the finite set of the
# objectives, from the support `init`: the support and weights, the weights of
# the objectives, the value reached (compound value or smallest efficiency),
# the engine's compound value and sensitivities under those weights.
finite_compound_solve <- function(fin, lambda, control, init) {
  if (identical(lambda, "maximin")) {
    design <- maximin_solve(fin, control)
    lambda <- stats::setNames(design$components$lambda, names(fin))
    index <- design$index
    weight <- design$weight
    reached <- design$value
    iterations <- design$iterations
  } else {
    run <- compound_run(fin, lambda, control, init)
    index <- run$index
    weight <- run$weight
    reached <- sum(lambda * component_efficiencies(fin, index, weight))
    iterations <- run$iterations
    design <- NULL
  }
  cs <- compound_sensitivities(fin, lambda, index, weight)
  list(index = index, weight = weight, lambda = lambda, reached = reached, value = cs$value, d = cs$d,
       iterations = iterations, design = design)
}

# Optimal compound (or maximin) weights on the points X, for
# newton_polish(): the weights, the compound value (smallest efficiency) as a
# loss, and the gradient at X of the compound sensitivity (under the least
# favourable weights).
compound_weights_at <- function(objs, lambda, control) {
  r <- objs[[1L]]$candidates$region
  function(X, g) {
    fin <- finite_objectives(objs, list(Z = X, g = g))
    sol <- finite_compound_solve(fin, lambda, control, seq_len(nrow(X)))
    w <- numeric(nrow(X))
    w[sol$index] <- sol$weight
    on <- w > 0
    dfun <- region_compound_dfun(objs, sol$lambda, X[on, , drop = FALSE], g[on], w[on])
    list(w = w, value = -sol$reached, G = sensitivity_gradient(r, X, g, dfun)$G)
  }
}

# The rounds on the region: the finite solve, local maxima of the compound
# sensitivity from the support and the best points, the polish of a compound
# support, and the final search, in the rounds of region_rounds().
region_compound_solve <- function(objs, lambda, control, max_rounds = 60L) {
  maximin <- identical(lambda, "maximin")
  x <- objs[[1L]]$candidates
  r <- x$region
  k <- length(r$free)
  range <- region_ranges(r)
  target <- control$efficiency
  m <- max(vapply(objs, function(o) length(o$candidates$parameters), 1L))
  inner <- control
  inner$trace <- FALSE
  inner$max_iter <- max(control$max_iter, 1000L)
  inner$efficiency <- if (maximin) 1 - (1 - target) / 100 else if (m <= 20L) 1 - 1e-12 else 1 - (1 - target) / 100
  polish_control <- inner
  polish_control$efficiency <- if (maximin) 1 - 1e-12 else 1 - 1e-13
  # The start: the supports of the objectives' own optima, then the start set.
  optima <- lapply(objs, optimum_support)
  Z <- do.call(rbind, c(lapply(optima, `[[`, "Z"), list(x$start$Z)))
  g <- c(unlist(lapply(optima, `[[`, "g")), x$start$g)
  keep <- distinct_points(Z, g, range, kMergeTolerance)
  n_opt <- sum(vapply(optima, function(o) length(o$g), 1L))
  P <- list(Z = Z[keep, , drop = FALSE], g = g[keep])
  init <- seq_len(sum(keep[seq_len(n_opt)]))
  iterations <- 0L
  solve <- function(P, init) {
    fin <- finite_objectives(objs, P)
    sol <- finite_compound_solve(fin, lambda, inner, init)
    iterations <<- iterations + sol$iterations
    idx <- sol$index
    dfun <- if (k > 0L) region_compound_dfun(fin, sol$lambda, P$Z[idx, , drop = FALSE], P$g[idx], sol$weight)
    list(index = idx, weight = sol$weight, value = sol$value, d = sol$d, max_d = largest_sensitivity(sol$d),
         dfun = dfun, bound = function(max_d) efficiency_bound(sol$reached, max_d, sol$value),
         objectives = fin, solution = sol)
  }
  # A maximin support is not polished (its weights are not smooth in the
  # positions): it has settled when it stops getting closer to its limit.
  polish <- if (!maximin) {
    function(sol, Z, g) newton_polish(r, NULL, NULL, Z, g, NULL, range,
                                      weights_at = compound_weights_at(objs, lambda, polish_control))
  }
  rounds <- region_rounds(x, P, init, solve, polish, m, if (maximin) kPolishMergeTolerance else kMergeTolerance, control,
                          max_rounds)
  last <- rounds$solution
  run <- list(objectives = last$objectives, solution = last$solution, max_d = rounds$max_d,
              rounds = rounds$rounds, iterations = iterations, settled = rounds$settled, limited = rounds$limited,
              search = rounds$search)
  if (maximin && k > 0L) run <- merged_maximin(objs, run, inner, range, target)
  run
}

# A maximin support found in rounds may hold near copies of a point (the
# mixture of compound designs): they are merged (weighted mean), the weights
# solved again and the bound over the region found again; the merged design
# is kept when its bound reaches the target or is at least as good.
merged_maximin <- function(objs, run, control, range, target) {
  x <- run$objectives[[1L]]$candidates
  sol <- run$solution
  Zs <- x$explored$Z[sol$index, , drop = FALSE]
  gs <- x$explored$g[sol$index]
  cl <- merge_weighted(Zs, gs, sol$weight, range, kPolishMergeTolerance)
  if (nrow(cl$Z) == nrow(Zs)) return(run)
  P <- list(Z = cl$Z, g = cl$g)
  fin <- finite_objectives(objs, P)
  merged <- finite_compound_solve(fin, "maximin", control, seq_len(nrow(cl$Z)))
  dfun <- region_compound_dfun(fin, merged$lambda, P$Z[merged$index, , drop = FALSE], P$g[merged$index],
                               merged$weight)
  gc <- global_check(x$region, x$level_grid, seq_len(nrow(cl$Z)), dfun, P$Z[merged$index, , drop = FALSE],
                     P$g[merged$index])
  max_d <- max(largest_sensitivity(merged$d), gc$max_d)
  if (efficiency_bound(merged$reached, max_d, merged$value) <
      min(target, efficiency_bound(sol$reached, run$max_d, sol$value))) {
    return(run)
  }
  run$objectives <- fin
  run$solution <- merged
  run$max_d <- max_d
  run$search <- search_record(x$region, x$level_grid, max_d, gc)
  run
}

# The compound or maximin design on the region, as a design object: its
# support as points of the region on the user's candidate set, and the
# objectives on the support (those its methods evaluate).
region_compound_design <- function(objs, lambda, control) {
  run <- region_compound_solve(objs, lambda, control)
  sol <- run$solution
  fin <- run$objectives
  if (identical(lambda, "maximin")) {
    result <- sol$design
    upper <- sol$value + max(run$max_d, 0)
    result$max_sensitivity <- run$max_d
    result$maximin$gap <- max(upper - result$value, 0)
    result$efficiency <- efficiency_bound(result$value, 0, result$value + result$maximin$gap)
    result$iterations <- run$rounds
  } else {
    result <- compound_result(fin, sol$lambda, sol$index, sol$weight, run$rounds, control,
                              certificate = list(value = sol$value, max_d = run$max_d))
  }
  result$converged <- result$efficiency >= control$efficiency && run$settled
  result$search <- run$search
  result$status <- trimws(paste(region_status(result, control, run), uncertified_optima(fin)))
  P <- fin[[1L]]$candidates$explored
  at <- list(Z = P$Z[result$index, , drop = FALSE], g = P$g[result$index])
  result$candidates <- objs[[1L]]$candidates
  result$index <- seq_along(result$weight)
  attr(result$points, "row.names") <- result$index
  result$objectives <- finite_objectives(objs, at)
  result$at <- at
  result
}
