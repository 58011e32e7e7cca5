# The runs of exact designs on a continuous region (space_exact_solve(),
# space_exact_runs() and space_combine_runs() of R/region-space.R).
#
# The approximate optimum an exact design is certified against is found on a
# lattice of the region, refined around its support (each round a finer
# local grid, its points projected into the region, so that support points
# reach faces the lattice misses), and certified by a search of the region.
# The runs: the best exact design on that lattice together with the
# approximate optimum's support (the exchange algorithm of the finite sets,
# from the efficient rounding of the optimum and random starts), then
# coordinate exchange (Meyer and Nachtsheim 1995, R/coordinate-exchange.R)
# from it, with moves of a run to any point of the pool and of two runs
# together where moves along lines are stuck; as every move improves, the
# design is never worse than the exact design found on the lattice. The certificate is that of the finite sets (R/exact-design.R),
# against the certified approximate optimum.
#
# Practical levels (region(step = )): the runs use only the allowed values
# of those variables; the lattice is built from them, the moves along lines
# visit only them, and the design found without the restriction tells what
# it costs. max_count caps the runs at one point, runs closer than
# kCountTolerance (R/clusters.R) counting as one point.

# About this many points in the lattice of the region (all level
# combinations together), and at most this many levels per variable.
kLatticeSize <- 10000L
kLatticeLevels <- 101L
# The efficiency on its points of the design of a round of refinement (the
# last solve is to the precision of the region solver).
kRefineTarget <- 1 - 1e-8
# The most iterations of the solves on the refined support (near-duplicate
# points make the last digits slow; the certificate is of the weights
# reached).
kFinalIterations <- 200L
# The most rounds of refinement: beyond them the local maxima of the
# sensitivity that the certificate's search finds move the support.
kRefineRounds <- 16L


# The lattice of the region: equally spaced values of each free coordinate
# (the allowed values of a variable with practical levels when `allowed`),
# every level combination, the points inside the region (and on the allowed
# values of a dependent mixture component). A list(Z, g).
region_lattice <- function(x, allowed = FALSE, size = kLatticeSize) {
  r <- x$region
  nlev <- nrow(x$level_grid)
  k <- length(r$free)
  if (!k) return(list(Z = matrix(0, nlev, 0L), g = seq_len(nlev)))
  per <- as.integer(max(3L, min(kLatticeLevels, floor((size / nlev)^(1 / k)))))
  axes <- lapply(r$free, function(v) {
    values <- if (allowed) r$allowed[[v]]
    if (is.null(values)) return(seq(r$lower[[v]], r$upper[[v]], length.out = per))
    if (length(values) > per) values <- values[unique(round(seq(1, length(values), length.out = per)))]
    values
  })
  Z <- as.matrix(expand.grid(axes, KEEP.OUT.ATTRS = FALSE))
  dimnames(Z) <- NULL
  keep <- region_inside(r, Z)
  if (allowed) {
    keep <- keep & region_on_levels(r, Z)
  } else if (!all(keep)) {
    # The points outside, projected into the region: points on the faces
    # that cut the lattice between its points.
    faces <- region_project(r, Z[!keep, , drop = FALSE])
    faces <- faces[region_inside(r, faces), , drop = FALSE]
    Z <- rbind(Z[keep, , drop = FALSE], faces[distinct_points(faces, rep(1L, nrow(faces)), region_ranges(r), 1e-9), ,
                                               drop = FALSE])
    keep <- rep(TRUE, nrow(Z))
  }
  Z <- Z[keep, , drop = FALSE]
  if (!nrow(Z)) {
    stop(sprintf("no point with the allowed values of %s lies inside the region; widen the steps' range or the region.",
                 quote_names(names(r$allowed))), call. = FALSE)
  }
  list(Z = Z[rep(seq_len(nrow(Z)), nlev), , drop = FALSE], g = rep(seq_len(nlev), each = nrow(Z)))
}

# The approximate optimum on the lattice, refined around its support: each
# round puts a grid of 5 points per free coordinate (3 in 4 to 6
# coordinates, the neighbours along each axis beyond), a quarter of the
# last spacing apart, around the weighted mean of each cluster of the
# support, projects it into the region and solves on those points and the
# lattice points of largest sensitivity, until the spacing is below 1e-8 of
# the ranges (at most kRefineRounds rounds). The largest sensitivity of the
# result over the region (a search) certifies it; below the target, the
# search's maxima join the support. In the form of space_solve(), with the
# lattice for the runs.
#' @exportS3Method
space_exact_solve.quillon_region_candidates <- function(x, setup, control) {
  r <- x$region
  k <- length(r$free)
  eval_F <- function(P) x$evaluate_free(P$Z, P$g)
  lattice <- region_lattice(x)
  inner <- if (length(x$parameters) <= 20L) 1 - 1e-12 else 1 - (1 - control$efficiency) / 100
  solve <- function(P, F, init, target = inner, max_iter = control$max_iter) {
    sol <- randomized_exchange_cpp(setup$order, setup$wb, 0L, F, setup$base, init, target, max_iter, FALSE,
                                   control$seed)
    keep <- sol$weight > 0
    list(P = location_subset(P, sol$index[keep]), F = F[, sol$index[keep], drop = FALSE], weight = sol$weight[keep],
         value = sol$value, iter = sol$iter %||% 0L)
  }
  F_lattice <- eval_F(lattice)
  n_lattice <- length(lattice$g)
  # The optimum on the points `extra` and the lattice points of largest
  # sensitivity for the design `sol` (those the refined support may come to
  # need).
  with_lattice <- function(extra, sol, init) {
    info <- information_at(x, sol$P, sol$weight)
    d <- directional_deriv_cpp(setup$order, setup$wb, 0L, F_lattice, info, setup$base)[, 1L]
    top <- order(-d)[seq_len(min(n_lattice, max(20L, 2L * length(x$parameters))))]
    P <- list(Z = rbind(extra$Z, lattice$Z[top, , drop = FALSE]), g = c(extra$g, lattice$g[top]))
    solve(P, cbind(eval_F(extra), F_lattice[, top, drop = FALSE]), init, kRefineTarget, min(control$max_iter, 100L))
  }
  sol <- solve(lattice, F_lattice, integer())
  rounds <- 1L
  if (k) {
    range <- region_ranges(r)
    per <- as.integer(max(3L, min(kLatticeLevels, floor((kLatticeSize / nrow(x$level_grid))^(1 / k)))))
    h <- range / (per - 1L)
    steps <- if (k <= 3L) -2:2 else if (k <= 6L) -1:1 else NULL
    offsets <- if (is.null(steps)) rbind(diag(k), -diag(k)) else as.matrix(expand.grid(rep(list(steps), k)))
    dimnames(offsets) <- NULL
    # Around each cluster (within the spacing h) of the support, at its
    # weighted mean: a grid of spacing h / 4, projected into the region.
    around <- function(sol, h) {
      centres <- merge_weighted(sol$P$Z, sol$P$g, sol$weight, h, 1)
      s <- length(centres$g)
      Z <- centres$Z[rep(seq_len(s), each = nrow(offsets)), , drop = FALSE] +
        offsets[rep(seq_len(nrow(offsets)), s), , drop = FALSE] * rep(h / 4, each = s * nrow(offsets))
      list(Z = region_project(r, Z), g = rep(centres$g, each = nrow(offsets)))
    }
    distinct <- function(P) location_subset(P, which(!duplicated(cbind(P$Z, P$g))))
    while (max(h / range) > 1e-8 && rounds <= kRefineRounds) {
      extra <- distinct(around(sol, h))
      h <- h / 4
      sol <- with_lattice(extra, sol, integer())
      rounds <- rounds + 1L
    }
    # Support points one point of the region merged, their weights solved
    # again.
    merged <- merge_weighted(sol$P$Z, sol$P$g, sol$weight, range, kMergeTolerance)
    P <- list(Z = region_project(r, merged$Z), g = merged$g)
    sol <- solve(P, eval_F(P), seq_along(P$g), max_iter = min(control$max_iter, kFinalIterations))
  }
  info <- information_at(x, sol$P, sol$weight)
  found <- space_search(x, single_sensitivity(x, setup, info), sol$P)
  # Below the efficiency target, the points of the search where the
  # sensitivity is positive: added to the support and solved again, at most
  # three times.
  interest <- nrow(setup$wb)
  for (again in 1:3) {
    if (!k || is.null(found$at) || !any(found$d > 1e-9)) break
    if (single_bound(setup$order, sol$value, found$max_d, interest) >= control$efficiency) break
    high <- found$d > 1e-9
    P <- list(Z = rbind(sol$P$Z, found$at$Z[high, , drop = FALSE]), g = c(sol$P$g, found$at$g[high]))
    trial <- solve(P, eval_F(P), seq_along(sol$weight), max_iter = min(control$max_iter, kFinalIterations))
    if (!isTRUE(trial$value < sol$value)) break
    sol <- trial
    info <- information_at(x, sol$P, sol$weight)
    found <- space_search(x, single_sensitivity(x, setup, info), sol$P)
  }
  list(at = sol$P, weight = sol$weight, certificate = list(value = sol$value, max_d = found$max_d),
       iterations = rounds, rounds = rounds, settled = TRUE, search = found$search, explored = sol$P,
       regressors = sol$F, rows = seq_along(sol$weight), lattice = lattice)
}

#' @exportS3Method
space_exact_runs.quillon_region_candidates <- function(x, setup, approx, runs, max_count, control, solved) {
  r <- x$region
  # The pool: the approximate optimum's support and the lattice (of the
  # allowed values, with practical levels), without points that count as
  # one under the cap.
  support <- if (length(r$allowed)) NULL else list(Z = approx$at$Z, g = approx$at$g)
  lattice <- if (length(r$allowed)) region_lattice(x, allowed = TRUE) else solved$lattice
  pool <- list(Z = rbind(support$Z, lattice$Z), g = c(support$g, lattice$g))
  capped <- max_count < runs
  if (capped) pool <- location_subset(pool, which(distinct_points(pool$Z, pool$g, region_ranges(r),
                                                                               kCountTolerance)))
  F <- space_regressors(x, pool)
  # The start of the finite exchange: the rounded optimum on its support, or
  # at the nearest pool points when the support is not in the pool.
  nearest <- pool_rows(pool, approx$at, region_ranges(r))
  counts <- efficient_counts(approx$weight, runs)
  start <- cap_start(rep(nearest, counts), max_count, ncol(F))
  fin <- exact_exchange_cpp(setup$order, setup$wb, 0L, F, setup$base, start, runs, max_count, nearest,
                            approx$weight, control$starts, control$seed, control$trace,
                            proven_value(setup$order, approx$value, approx$efficiency))
  at <- rep(fin$index, fin$count)
  cap <- max_count
  ce <- coordinate_exchange(x, setup, pool$Z[at, , drop = FALSE], pool$g[at], control$trace, cap = cap, pool = pool,
                            pool_F = F)
  refined <- ce
  merged <- merge_runs(r, refined$Z, refined$g)
  at <- list(Z = merged$Z, g = merged$g)
  value <- exchange_loss(setup, space_regressors(x, at), merged$count / runs)
  out <- list(at = at, count = merged$count, value = value, exchange = fin, refined = refined, pool = length(pool$g),
              iterations = refined$passes, converged = refined$converged)
  if (length(r$allowed)) out$restricted <- unrestricted_cost(x, setup, refined, runs, cap, value, control)
  out
}

# The rows of `pool` nearest to each point of `at` (relative to `range`,
# at the same levels).
pool_rows <- function(pool, at, range) {
  vapply(seq_along(at$g), function(i) {
    gap <- numeric(length(pool$g))
    for (j in seq_len(ncol(pool$Z))) gap <- pmax(gap, abs(pool$Z[, j] - at$Z[i, j]) / range[j])
    gap[pool$g != at$g[i]] <- Inf
    which.min(gap)
  }, 1L)
}

# A start of the finite exchange that keeps the cap: runs beyond it at a
# row go to rows not yet used.
cap_start <- function(start, max_count, pool_size) {
  over <- stats::ave(start, start, FUN = seq_along) > max_count
  free <- setdiff(seq_len(pool_size), start)
  start[over] <- free[seq_len(sum(over))]
  start
}

# What the practical levels cost: the runs moved by coordinate exchange
# without the restriction (from the restricted design), and the efficiency
# of the restricted design against that (1 when it is not worse).
unrestricted_cost <- function(x, setup, restricted, runs, cap, value, control) {
  free <- x
  free$region$allowed <- list()
  ce <- coordinate_exchange(free, setup, restricted$Z, restricted$g, control$trace, cap = cap)
  best <- min(ce$value, value)
  eff <- if (setup$order == 0L) exp(best - value) else best / value
  list(efficiency = if (is.finite(eff)) min(eff, 1) else 0, value = best, allowed = x$region$allowed,
       step = x$region$step)
}

# The runs of an earlier design on the region and the new ones, the runs
# within kRunTolerance of each other one point.
#' @exportS3Method
space_combine_runs.quillon_region_candidates <- function(x, whole, prior, earlier, new) {
  if (!inherits(prior$candidates, "quillon_region_candidates")) return(NULL)
  vars <- c(x$region$continuous, names(x$region$levels))
  at <- region_coordinates(x, rbind(prior$points[, vars, drop = FALSE], new$points[, vars, drop = FALSE]), "prior")
  count <- c(as.integer(round(earlier)), new$count)
  keep <- count > 0L
  rows <- rep(which(keep), count[keep])
  merged <- merge_runs(x$region, at$Z[rows, , drop = FALSE], at$g[rows])
  support <- list(Z = merged$Z, g = merged$g)
  value <- exchange_loss(whole, space_regressors(x, support), merged$count / sum(merged$count))
  list(at = support, count = merged$count, value = value)
}
