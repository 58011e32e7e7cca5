# Exact compound, robust and maximin designs: design() on a list of
# objectives (or on the candidate sets of several parameter guesses) with
# `runs` (R/compound.R) comes here. The kind is the exact design over the
# compound kind: class c("quillon_exact_design", "quillon_compound_design")
# (with "quillon_maximin_design" between them for maximin), so that print(),
# summary(), as.data.frame(), verify(), sensitivity() and plot() take it
# through the methods of those two kinds.
#
# The runs. One exchange on the compound objective serves compound, robust
# and maximin designs on both spaces: the score of a design is the
# lambda-weighted sum of its objectives' efficiencies (the smallest
# efficiency for maximin, ties broken by the weighted sum), and the score of
# moving a run to each trial point comes from the rank-two update of each
# objective's information (exchange_state() and exchange_losses() of
# R/coordinate-exchange.R, one objective at a time). On a finite set the
# modified Fedorov exchange moves each design point's run to its best
# candidate in turn until no move improves, from the efficient rounding of
# the approximate optimum, a greedy start that completes every objective's
# span, and random starts drawn from the approximate optimum's weights; the
# best design is kept. On a region the same exchange runs on the approximate
# optimum's support, the region's start set and a lattice of it, and
# coordinate exchange then moves each run along each line of the region to
# the best point for the compound objective.
#
# The certificate. Every exact design of n runs is an approximate design, so
# the best exact design's compound value (smallest efficiency) is at most U,
# any upper bound on the approximate optimum's: the approximate optimum's
# own (its value over its certified efficiency, R/bounds.R) and, where every
# candidate is checked, the exact design's own equivalence-theorem bound
# (compound value plus largest compound sensitivity; for maximin under the
# least favourable weights, maximin_certificate()). The efficiency of the
# design against the best exact design of n runs (with the same cap on runs
# per point) is then at least its value over U.

compound_exact_design <- function(objs, lambda, runs, control, call) {
  x <- objs[[1L]]$candidates
  check_exact_objectives(objs, runs)
  max_count <- space_max_count(x, control$max_count, runs)
  approx <- space_solve_compound(x, objs, lambda, control)
  approx$call <- call
  maximin <- identical(lambda, "maximin")
  weights <- if (maximin) approx$maximin$lambda else lambda
  found <- if (runs > kExchangeRuns) {
    rounded_compound_runs(x, approx, runs, max_count)
  } else {
    space_exact_compound_runs(x, objs, approx, weights, maximin, runs, max_count, control)
  }
  compound_exact_result(objs, approx, found, weights, maximin, runs, control, call)
}

# Designs of more runs than this are the efficient rounding of the
# approximate optimum: the exchange's work grows with the runs, while the
# rounding's loss shrinks as the support points over the runs.
kExchangeRuns <- 2000L

# The efficient rounding of the approximate optimum to `runs` runs, the runs
# beyond the cap (on a finite set) moved to the points with room: the
# approximate optimum's support by weight, then the candidates in order.
rounded_compound_runs <- function(x, approx, runs, max_count) {
  count <- efficient_counts(approx$weight, runs)
  at <- support_at(approx)
  if (max(count) > max_count) {
    all <- numeric(ncol(x$engine$matrix))
    all[at] <- count
    excess <- sum(pmax(all - max_count, 0))
    all <- pmin(all, max_count)
    fill <- unique(c(at[order(-approx$weight)], seq_along(all)))
    room <- max_count - all[fill]
    all[fill] <- all[fill] + pmin(room, pmax(excess - (cumsum(room) - room), 0))
    at <- which(all > 0)
    count <- all[at]
  }
  keep <- which(count > 0)
  list(at = location_subset(at, keep), count = as.integer(count[keep]), exchange = NULL, refined = NULL,
       iterations = 0L, converged = TRUE)
}

# The objectives of an exact design: regressor vectors (point information
# of rank one), enough runs for each, and base information for a stage of
# `runs` observations.
check_exact_objectives <- function(objs, runs) {
  for (k in seq_along(objs)) {
    o <- objs[[k]]
    name <- quote_names(names(objs)[k])
    if (o$candidates$engine$matrix_mode != 0L) {
      stop(sprintf(paste("objective %s gives point information matrices: exact compound designs need regressor",
                         "vectors (a model formula or function); omit 'runs' for the approximate design."), name),
           call. = FALSE)
    }
    if (any(o$base != 0) && !identical(as.numeric(o$setup$n), as.numeric(runs))) {
      stop(sprintf(paste("objective %s has base information for a stage of n = %s observations, but 'runs' = %d:",
                         "give objective() n = %d."), name, format(o$setup$n), runs, runs), call. = FALSE)
    }
    tryCatch(check_enough_runs(o$candidates, o$setup, runs), error = function(e) {
      stop(sprintf("objective %s: %s", name, conditionMessage(e)), call. = FALSE)
    })
  }
  invisible(TRUE)
}

# What the exchange needs of each objective: its order, its combinations of
# interest scaled so that the criterion value gives its efficiency
# (R/compound.R) and its base information per run.
exact_components <- function(objs) {
  lapply(objs, function(o) list(order = o$setup$order, wb = o$wb, base = o$base))
}

# Efficiencies from criterion values per run (exp(-value) for D, 1 / value
# for the A-type criteria); 0 where a design cannot estimate the objective.
value_efficiency <- function(order, value) {
  e <- if (order == 0L) exp(-value) else 1 / value
  e[is.na(e) | !is.finite(e) | e < 0] <- 0
  e
}

# The efficiency of the runs with regressors F (columns) for one objective
# (a component of exact_components()), from the Cholesky factor of their
# information per run; 0 when it is singular.
runs_efficiency <- function(comp, F) {
  S <- tcrossprod(F) / ncol(F) + comp$base
  R <- tryCatch(chol((S + t(S)) / 2), error = function(e) NULL)
  if (is.null(R)) return(0)
  B <- backsolve(R, t(comp$wb), transpose = TRUE)
  h <- nrow(comp$wb)
  e <- if (comp$order == 0L) {
    V <- crossprod(B)
    ld <- determinant((V + t(V)) / 2)
    if (ld$sign > 0) exp(-as.numeric(ld$modulus) / h) else 0
  } else {
    h / sum(B^2)
  }
  if (is.finite(e) && e > 0) e else 0
}

# The score of designs from their efficiencies E (a row per design, a column
# per objective): `primary` is what is maximised (the weighted sum, or the
# smallest efficiency for maximin), `secondary` breaks its ties (the
# weighted sum).
exact_scores <- function(E, weights, maximin) {
  E <- matrix(E, ncol = length(weights))
  total <- drop(E %*% weights)
  smallest <- if (maximin) do.call(pmin, lapply(seq_len(ncol(E)), function(k) E[, k]))
  list(primary = if (maximin) smallest else total, secondary = total)
}

# Whether scores `a` improve on the score `b`: the primary score rises by a
# relative 1e-12, or does not fall while the secondary rises by as much.
score_improves <- function(a, b) {
  tol <- 1e-12
  a$primary > b$primary + tol * abs(b$primary) |
    (a$primary >= b$primary & a$secondary > b$secondary + tol * abs(b$secondary))
}

# The exchange state of each objective for the runs with regressors Fs
# (one matrix per objective, a column per run), and the design's score.
compound_state <- function(comps, Fs, weights, maximin) {
  states <- Map(exchange_state, comps, Fs)
  E <- vapply(seq_along(comps), function(k) value_efficiency(comps[[k]]$order, states[[k]]$value), 1)
  list(states = states, efficiency = E, score = exact_scores(E, weights, maximin))
}

# The scores after the runs `runs` (all at one point) move to each trial
# point, whose regressors are the columns of Fcs (one matrix per objective).
move_scores <- function(comps, state, runs, Fcs, weights, maximin) {
  E <- vapply(seq_along(comps), function(k) {
    value_efficiency(comps[[k]]$order, exchange_losses(comps[[k]], state$states[[k]], runs, Fcs[[k]]))
  }, numeric(ncol(Fcs[[1L]])))
  exact_scores(E, weights, maximin)
}

# The best of the scores `s` among the entries `ok` (index, or 0 when none).
best_score <- function(s, ok) {
  ok <- which(ok)
  if (!length(ok)) return(0L)
  top <- ok[s$primary[ok] == max(s$primary[ok])]
  top[which.max(s$secondary[top])]
}

# The modified Fedorov exchange (Cook and Nachtsheim 1980) on a finite set
# of points with regressors Fs (one matrix per objective, a column per
# point): the runs at the points `cols` (one entry per run); each design
# point in turn moves one run to the point with room (fewer than `max_count`
# runs) that improves the score most, the improvement confirmed from the new
# design's own information; passes repeat until one moves no run, so that no
# move of one run to any point improves the design.
compound_fedorov <- function(comps, Fs, cols, weights, maximin, max_count, max_exchanges = 100L * length(cols)) {
  N <- ncol(Fs[[1L]])
  runs_F <- function(cols) lapply(Fs, function(F) F[, cols, drop = FALSE])
  state <- compound_state(comps, runs_F(cols), weights, maximin)
  exchanges <- 0L
  repeat {
    made <- 0L
    for (i in unique(cols)) {
      run <- match(i, cols)
      if (is.na(run)) next
      s <- move_scores(comps, state, run, Fs, weights, maximin)
      ok <- tabulate(cols, N) < max_count & score_improves(s, state$score)
      ok[i] <- FALSE
      j <- best_score(s, ok)
      if (j == 0L) next
      trial <- cols
      trial[run] <- j
      next_state <- compound_state(comps, runs_F(trial), weights, maximin)
      if (!score_improves(next_state$score, state$score)) next
      cols <- trial
      state <- next_state
      made <- made + 1L
      if (exchanges + made >= max_exchanges) break
    }
    exchanges <- exchanges + made
    if (!made || exchanges >= max_exchanges) break
  }
  list(cols = cols, state = state, exchanges = exchanges)
}

# A start that spans every objective: runs added one at a time (after the
# runs `cols`) at the point that most raises the sum over the objectives of
# the log-determinant of their information, slightly ridged (so that the
# first runs already count), within the cap on runs per point.
greedy_start <- function(Fs, cols, runs, max_count) {
  N <- ncol(Fs[[1L]])
  ridges <- lapply(Fs, function(F) diag(1e-6 * pmax(rowMeans(F^2), 1e-300), nrow(F)))
  while (length(cols) < runs) {
    gain <- Reduce(`+`, Map(function(F, R) {
      M <- tcrossprod(F[, cols, drop = FALSE]) + R
      log1p(pmax(colSums(F * solve(M, F, tol = 0)), 0))
    }, Fs, ridges))
    gain[!is.finite(gain) | tabulate(cols, N) >= max_count] <- -Inf
    cols <- c(cols, which.max(gain))
  }
  cols
}

# The start at the points `cols` with the runs beyond the cap moved to the
# greedy start's choices.
capped_cols <- function(Fs, cols, runs, max_count) {
  keep <- stats::ave(seq_along(cols), cols, FUN = seq_along) <= max_count
  greedy_start(Fs, cols[keep], runs, max_count)
}

# The exact design of `runs` runs on the finite set with regressors Fs, by
# Fedorov's exchange from several starts: the efficient rounding of the
# approximate optimum (points `index`, weights `weight` of the set), then
# starts of runs drawn (from the approximate optimum's weights, and in every
# fourth start uniformly from all points) completed by the greedy start (the
# second start: all runs greedy, or twice the largest number of parameters
# m when there are more than 10 m runs; the others: at least half the runs
# drawn, at most m greedy), at most `starts` in all; the starts end
# when a design reaches the bound `upper` (proven optimal), when three
# quarters of them in a row find nothing better, or when six reach the best
# design. Reproducible from `seed` without touching R's random numbers.
compound_exchange <- function(comps, Fs, index, weight, weights, maximin, runs, max_count, starts, seed,
                              upper = Inf) {
  rounded <- rep(index, efficient_counts(weight, runs))
  best <- NULL
  tried <- 0L
  since_better <- 0L
  repeats <- 0L
  exchanges <- 0L
  stopped <- "starts"
  patience <- max(1L, (3L * starts + 3L) %/% 4L)
  m <- max(vapply(Fs, nrow, 1L))
  with_seed(seed, {
    for (s in seq_len(starts)) {
      cols <- if (s == 1L) {
        capped_cols(Fs, rounded, runs, max_count)
      } else {
        # the greedy start spans every objective with at most twice the
        # largest number of parameters, the rest of its runs drawn; random
        # starts draw at least half their runs
        greedy <- if (s == 2L) (if (runs <= 10L * m) runs else 2L * m) else min(runs - runs %/% 2L, m)
        drawn <- if (s %% 4L != 0L) {
          index[sample.int(length(index), runs - greedy, replace = TRUE, prob = weight)]
        } else {
          sample.int(ncol(Fs[[1L]]), runs - greedy, replace = TRUE)
        }
        capped_cols(Fs, drawn, runs, max_count)
      }
      run <- compound_fedorov(comps, Fs, cols, weights, maximin, max_count)
      tried <- s
      exchanges <- exchanges + run$exchanges
      better <- is.null(best) || score_improves(run$state$score, best$state$score)
      same <- !better && abs(run$state$score$primary - best$state$score$primary) <=
        1e-9 * abs(best$state$score$primary)
      if (better) {
        best <- run
        best$start <- s
      }
      since_better <- if (better) 0L else since_better + 1L
      repeats <- if (better) 1L else repeats + same
      if (best$state$score$primary >= upper * (1 - 1e-12)) {
        stopped <- "proven"
        break
      }
      if (s < starts && since_better >= patience) {
        stopped <- "unimproved"
        break
      }
      if (s < starts && repeats >= 6L) {
        stopped <- "repeats"
        break
      }
    }
  })
  count <- tabulate(best$cols, ncol(Fs[[1L]]))
  at <- which(count > 0L)
  list(index = at, count = count[at], cols = best$cols, starts = tried, best_start = best$start,
       exchanges = exchanges, stopped = stopped, unimproved = since_better, repeats = repeats)
}

# The runs on a finite candidate set: the exchange over every candidate.
#' @exportS3Method
space_exact_compound_runs.quillon_candidates <- function(x, objs, approx, weights, maximin, runs, max_count,
                                                         control) {
  Fs <- lapply(objs, function(o) o$candidates$engine$matrix)
  ex <- compound_exchange(exact_components(objs), Fs, approx$index, approx$weight, weights, maximin, runs,
                          max_count, control$starts, control$seed, approximate_upper(approx))
  list(at = ex$index, count = ex$count, exchange = ex, refined = NULL, iterations = ex$exchanges,
       converged = TRUE)
}

# The runs on a region: the exchange on the approximate optimum's support,
# the region's start set and a lattice of it, then coordinate exchange of
# the runs over the region; runs within kRunTolerance of each other are one
# point.
#' @exportS3Method
space_exact_compound_runs.quillon_region_candidates <- function(x, objs, approx, weights, maximin, runs,
                                                                max_count, control) {
  if (max_count < runs) {
    stop(paste("'max_count' caps the runs of exact compound designs on a candidate set; on a region their runs",
               "move anywhere. Give the region's points as a data frame for a cap."), call. = FALSE)
  }
  lattice <- region_lattice(x)
  pool <- list(Z = rbind(approx$at$Z, x$start$Z, lattice$Z), g = c(approx$at$g, x$start$g, lattice$g))
  Fs <- lapply(objs, function(o) space_regressors(o$candidates, pool))
  comps <- exact_components(objs)
  ex <- compound_exchange(comps, Fs, seq_along(approx$weight), approx$weight, weights, maximin, runs, runs,
                          control$starts, control$seed, approximate_upper(approx))
  ce <- compound_coordinate_exchange(objs, comps, pool$Z[ex$cols, , drop = FALSE], pool$g[ex$cols], weights,
                                     maximin)
  merged <- merge_runs(x$region, ce$Z, ce$g)
  list(at = list(Z = merged$Z, g = merged$g), count = merged$count, exchange = ex, refined = ce,
       pool = length(pool$g), lattice = length(lattice$g) > 0L, iterations = ce$passes, converged = ce$converged)
}

# A lattice of the region for the pool of the exchange (exact designs take
# edges and vertices that quasi-random points miss): the finest of 41, 21,
# 11, 5 or 3 levels per continuous variable with at most 2,000 points per
# level combination (none for mixtures, whose lattice is their start set).
region_lattice <- function(x) {
  k <- length(x$region$continuous)
  levels <- c(41L, 21L, 11L, 5L, 3L)
  levels <- levels[levels^k <= 2000L][1L]
  if (is.na(levels) || !is.null(x$region$mixture)) return(list(Z = x$start$Z[0, , drop = FALSE], g = integer()))
  space_lattice(x, levels)$at
}

# Coordinate exchange (Meyer and Nachtsheim 1995) on the compound objective:
# each run in turn (the runs at one point first together, then one alone)
# moved to the best combination of levels and to the best point of each line
# through it (R/coordinate-exchange.R: the lines and their search), a move
# taken when the score, recomputed, improves; until a pass moves no run.
compound_coordinate_exchange <- function(objs, comps, Z, g, weights, maximin, max_passes = 100L) {
  x <- objs[[1L]]$candidates
  r <- x$region
  lev <- x$level_grid
  n <- nrow(Z)
  eval_Fs <- function(Z, g) lapply(objs, function(o) space_regressors(o$candidates, list(Z = Z, g = g)))
  dirs <- search_directions(r)
  range <- region_ranges(r)
  Fs <- eval_Fs(Z, g)
  state <- compound_state(comps, Fs, weights, maximin)
  moves <- 0L
  passes <- 0L
  converged <- FALSE
  try_move <- function(runs, z, gi) {
    Fc <- eval_Fs(matrix(z, 1L), gi)
    trial <- Map(function(F, f) {
      F[, runs] <- f[, 1L]
      F
    }, Fs, Fc)
    next_state <- compound_state(comps, trial, weights, maximin)
    if (!score_improves(next_state$score, state$score)) return(0L)
    Z[runs, ] <<- rep(z, each = length(runs))
    g[runs] <<- gi
    Fs <<- trial
    state <<- next_state
    moves <<- moves + 1L
    1L
  }
  loss_at <- function(runs, Zt, gt) -move_scores(comps, state, runs, eval_Fs(Zt, gt), weights, maximin)$primary
  try_runs <- function(runs) {
    i <- runs[1L]
    taken <- 0L
    if (nrow(lev) > 1L) {
      best <- which.min(loss_at(runs, Z[rep(i, nrow(lev)), , drop = FALSE], seq_len(nrow(lev))))
      if (best != g[i]) taken <- taken + try_move(runs, Z[i, ], best)
    }
    for (j in seq_len(nrow(dirs))) {
      v <- dirs[j, ]
      span <- 1 / max(abs(v) / range)
      seg <- line_segment(r, Z[i, ], v)
      if (seg[2L] - seg[1L] <= 1e-12 * span) next
      at <- function(t) region_project(r, matrix(Z[i, ], length(t), ncol(Z), byrow = TRUE) + outer(t, v))
      t <- line_search(function(t) loss_at(runs, at(t), rep(g[i], length(t))), seg, span)
      if (t != 0) taken <- taken + try_move(runs, drop(at(t)), g[i])
    }
    taken
  }
  # The pass's move of all runs together, as one more line: along a valley
  # across the coordinates of several runs, moves of one run zigzag.
  joint_move <- function(D) {
    moving <- which(rowSums(D != 0) > 0)
    ends <- vapply(moving, function(i) line_segment(r, Z[i, ], D[i, ]), numeric(2))
    seg <- c(max(ends[1L, ]), min(ends[2L, ]))
    span <- 1 / max(abs(D) / rep(range, each = n))
    if (seg[2L] - seg[1L] <= 1e-12 * span) return(0L)
    at <- function(t) region_project(r, Z + t * D)
    losses <- function(t) {
      Fall <- eval_Fs(do.call(rbind, lapply(t, at)), rep(g, length(t)))
      E <- vapply(seq_along(t), function(s) {
        cols <- (s - 1L) * n + seq_len(n)
        vapply(seq_along(comps), function(k) runs_efficiency(comps[[k]], Fall[[k]][, cols, drop = FALSE]), 1)
      }, numeric(length(comps)))
      -exact_scores(t(E), weights, maximin)$primary
    }
    t <- line_search(losses, seg, span)
    if (t == 0) return(0L)
    Zt <- at(t)
    next_state <- compound_state(comps, eval_Fs(Zt, g), weights, maximin)
    if (!score_improves(next_state$score, state$score)) return(0L)
    Z <<- Zt
    Fs <<- eval_Fs(Zt, g)
    state <<- next_state
    moves <<- moves + 1L
    1L
  }
  while (passes < max_passes) {
    passes <- passes + 1L
    moved <- 0L
    start <- Z
    before_pass <- state$score$primary
    # The replicates of a point move together, then one at a time until one
    # stays (the others, at the same point, would stay too).
    for (block in split(seq_len(n), replicate_blocks(Z, g))) {
      if (length(block) > 1L) moved <- moved + try_runs(block)
      for (j in block) {
        one <- try_runs(j)
        moved <- moved + one
        if (!one) break
      }
    }
    D <- Z - start
    if (moved && ncol(Z) && max(abs(D) / rep(range, each = n)) > 1e-9) moved <- moved + joint_move(D)
    # A pass that raised the score by less than a relative 1e-11 ends the
    # exchange: the runs then only creep along a flat ridge.
    if (!moved || state$score$primary - before_pass <= 1e-11 * abs(before_pass)) {
      converged <- TRUE
      break
    }
  }
  list(Z = Z, g = g, passes = passes, moves = moves, converged = converged,
       limit = if (converged) NA_character_ else "passes")
}

# An upper bound on the approximate optimum's compound value (smallest
# efficiency) from a compound or maximin design: its value over its
# certified efficiency (R/bounds.R).
approximate_upper <- function(approx) {
  if (!is.finite(approx$efficiency) || approx$efficiency <= 0) return(Inf)
  approx$value / approx$efficiency
}

# The exact design object: the runs `found` (locations of the objectives'
# space and counts), their efficiencies, and the certificate.
compound_exact_result <- function(objs, approx, found, weights, maximin, runs, control, call) {
  x <- objs[[1L]]$candidates
  support <- space_sort(x, found$at, found$count)
  count <- as.integer(support$weight)
  weight <- count / runs
  at <- support$at
  # The objectives on the support's locations (on a region, the points
  # themselves, rows 1, 2, ...).
  on <- if (is.list(at)) finite_objectives(objs, at) else objs
  index <- support$index
  eff <- component_efficiencies(on, index, weight)
  vars <- intersect(unique(unlist(lapply(objs, function(o) o$candidates$variables))), c(x$variables, names(x$points)))
  components <- data.frame(objective = names(objs), criterion = vapply(objs, `[[`, "", "criterion"),
                           lambda = as.numeric(weights), efficiency = eff, stringsAsFactors = FALSE)
  value <- if (maximin) min(eff) else sum(weights * eff)
  d <- new_design(list(points = space_points(x, at, vars, list(count = count)), index = index, count = count,
                       runs = runs, weight = weight, criterion = if (maximin) "maximin" else "compound",
                       information = information_at(x, at, weight), value = value, candidates = x,
                       components = components, objectives = on, call = call),
                  c("quillon_exact_design", if (maximin) "quillon_maximin_design", "quillon_compound_design"))
  if (is.list(at)) d$at <- at
  # The design's own bound where every candidate is checked (maximin: under
  # the weights that make it smallest, which the design then reports).
  found_max <- space_search(x, sensitivity_function(d), support_at(d))
  own <- Inf
  if (found_max$certain) {
    if (maximin) {
      cert <- maximin_certificate(on, index, weight, weights)
      d$components$lambda <- cert$lambda
      found_max$max_d <- cert$max_d
      own <- cert$value + max(cert$max_d, 0)
    } else {
      own <- compound_sensitivities(on, weights, index, weight)$value + max(found_max$max_d, 0)
    }
  }
  via_approx <- approximate_upper(approx)
  upper <- min(via_approx, own)
  d$efficiency <- efficiency_bound(value, 0, upper)
  d$max_sensitivity <- found_max$max_d
  if (maximin) d$maximin <- list(min_efficiency = value, lambda = d$components$lambda, gap = max(upper - value, 0))
  d$search <- found_max$search
  d$approximate <- approx
  d$max_count <- control$max_count
  d$seed <- control$seed
  d$iterations <- found$iterations
  d$converged <- found$converged
  d$status <- trimws(paste(exact_compound_status(found, control, runs, d$efficiency, approx, own < via_approx,
                                                 maximin), uncertified_optima(objs)))
  d
}
