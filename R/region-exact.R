# The runs of exact designs on a continuous region (space_exact_runs() and
# space_combine_runs() of R/region-space.R). The start is the best exact
# design on the points the region solver explored last (the exchange
# algorithm of the finite candidate sets, from the efficient rounding of the
# certified region optimum and random starts); coordinate exchange (Meyer and
# Nachtsheim 1995, R/coordinate-exchange.R) then moves each run along each
# direction of the region to the best point of that line, and tries every
# combination of the levels of the categorical variables, until no run
# moves. The certificate is that of the finite sets (R/exact-design.R),
# against the certified region optimum.

#' @exportS3Method
space_exact_runs.quillon_region_candidates <- function(x, setup, approx, runs, max_count, control, solved) {
  # The best exact design on the points the solver explored last together
  # with the start set (whose even spread holds points the optimum's
  # neighbourhood may lack: nearby pairs of runs, say), then coordinate
  # exchange.
  explored <- solved$explored
  pool <- list(Z = rbind(explored$Z, x$start$Z), g = c(explored$g, x$start$g))
  F <- cbind(solved$regressors, x$engine$matrix)
  start <- rep(solved$rows, efficient_counts(approx$weight, runs))
  fin <- exact_exchange_cpp(setup$order, setup$wb, 0L, F, setup$base, start, runs, max_count,
                            solved$rows, approx$weight, control$starts, control$seed, control$trace,
                            proven_value(setup$order, approx$value, approx$efficiency))
  at <- rep(fin$index, fin$count)
  ce <- coordinate_exchange(x, setup, pool$Z[at, , drop = FALSE], pool$g[at], control$trace)
  merged <- merge_runs(x$region, ce$Z, ce$g)
  support <- list(Z = merged$Z, g = merged$g)
  value <- exchange_loss(setup, space_regressors(x, support), merged$count / runs)
  list(at = support, count = merged$count, value = value, exchange = fin, refined = ce, pool = length(pool$g),
       iterations = ce$passes, converged = ce$converged)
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
