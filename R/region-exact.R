# Exact designs on a continuous region: n runs anywhere in the region.
# design() with `runs` on a region candidate set comes here
# (R/region-solver.R). The start is the best exact design on the points the
# region solver explored last (the exchange algorithm of the finite candidate
# sets, from the efficient rounding of the certified region optimum and random
# starts); coordinate exchange (Meyer and Nachtsheim 1995) then moves each run
# along each direction of the region to the best point of that line, and tries
# every combination of the levels of the categorical variables, until no run
# moves. The certificate is that of the finite sets (R/exact-design.R),
# against the certified region optimum.

region_exact_design <- function(x, criterion, interest, prior, n_prior, n, runs, control, call) {
  runs <- exact_runs(runs, n)
  if (!is.null(control$max_count)) {
    stop(paste("'max_count' caps the runs at a point of a candidate set; on a region the runs may lie anywhere, so",
               "it does not apply. Use a data frame of candidate points for designs with a cap."), call. = FALSE)
  }
  stage <- exact_stage(prior, n_prior)
  earlier <- stage_information(x, stage$prior, stage$n_prior)
  setup <- criterion_setup(x, criterion, interest, earlier$prior, earlier$n_prior,
                           if (!is.null(stage$prior)) runs)
  check_enough_runs(x, setup, runs)
  approx <- region_approximate(x, setup, control)
  # The best exact design on the points the solver explored last together with
  # the start set (whose even spread holds points the optimum's neighbourhood
  # may lack: nearby pairs of runs, say), then coordinate exchange.
  explored <- approx$candidates$explored
  pool <- list(Z = rbind(explored$Z, x$start$Z), g = c(explored$g, x$start$g))
  F <- cbind(approx$candidates$engine$matrix, x$engine$matrix)
  start <- rep(approx$index, efficient_counts(approx$weight, runs))
  fin <- exact_exchange_cpp(setup$order, setup$wb, 0L, F, setup$base, start, runs, runs,
                            approx$index, approx$weight, control$starts, control$seed, control$trace,
                            proven_value(setup$order, approx$value, approx$efficiency))
  at <- rep(fin$index, fin$count)
  ce <- coordinate_exchange(x, setup, pool$Z[at, , drop = FALSE], pool$g[at], control$trace)
  merged <- merge_runs(x$region, ce$Z, ce$g, 1e-7)
  cand <- region_point_set(x, merged$Z, merged$g)
  index <- seq_along(merged$count)
  check_exact_estimable(cand, setup, index, merged$count, runs)
  value <- exchange_loss(setup, cand$engine$matrix, merged$count / runs)
  bound <- exact_bound(setup$order, value, approx$value, approx$efficiency)
  result <- exact_result(cand, setup, index, merged$count, value, bound, call = call)
  class(result) <- c("quillon_region_exact_design", class(result))
  result$approximate <- approx
  result$seed <- control$seed
  check <- region_search(x, setup, result$information, merged$Z, merged$g)
  result$max_sensitivity <- check$max_d
  result$search <- check$search
  result$iterations <- ce$passes
  result$converged <- ce$converged
  result$status <- region_exact_status(control$starts, length(pool$g), ce, runs, bound, approx)
  if (!is.null(stage$prior)) {
    result$prior <- stage$prior
    result$n_prior <- stage$n_prior
  }
  result$combined <- region_combined(x, setup, stage$prior, stage$n_prior, result)
  result
}

# The group of each run (rows of Z, level rows g): runs within `tol` of each
# range of an earlier run at the same levels join its group.
close_groups <- function(r, Z, g, tol) {
  n <- nrow(Z)
  range <- free_upper(r) - free_lower(r)
  U <- Z / rep(range, each = n)
  owner <- seq_len(n)
  for (i in seq_len(n)) {
    if (owner[i] != i) next
    unowned <- which(owner == seq_len(n) & g == g[i])
    gap <- 0
    for (j in seq_len(ncol(U))) gap <- pmax(gap, abs(U[unowned, j] - U[i, j]))
    owner[unowned[gap <= tol]] <- i
  }
  factor(owner, levels = unique(owner))
}

# Runs (rows of Z, level rows g) within `tol` of each range of each other, at
# the same levels, as distinct points with counts, sorted by their
# coordinates.
merge_runs <- function(r, Z, g, tol) {
  groups <- split(seq_len(nrow(Z)), close_groups(r, Z, g, tol))
  Zm <- matrix(t(vapply(groups, function(j) colMeans(Z[j, , drop = FALSE]), numeric(ncol(Z)))), length(groups))
  if (ncol(Zm)) Zm <- region_project(r, Zm)
  gm <- vapply(groups, function(j) g[j[1L]], 1L)
  count <- vapply(groups, length, 1L)
  o <- do.call(order, c(list(gm), lapply(seq_len(ncol(Zm)), function(j) Zm[, j])))
  list(Z = Zm[o, , drop = FALSE], g = unname(gm[o]), count = unname(count[o]))
}

# The runs of an earlier stage and the new ones together, as one exact design
# on the region without base information, when the earlier counts are whole
# numbers.
region_combined <- function(x, setup, prior, n_prior, new) {
  if (!inherits(prior, "quillon_region_design")) return(NULL)
  earlier <- if (inherits(prior, "quillon_exact_design")) prior$count else prior$weight * n_prior
  if (any(abs(earlier - round(earlier)) > 1e-8)) return(NULL)
  vars <- c(x$region$continuous, names(x$region$levels))
  at <- region_coordinates(x, rbind(prior$points[, vars, drop = FALSE], new$points[, vars, drop = FALSE]), "prior")
  count <- c(as.integer(round(earlier)), new$count)
  keep <- count > 0L
  rows <- rep(which(keep), count[keep])
  merged <- merge_runs(x$region, at$Z[rows, , drop = FALSE], at$g[rows], 1e-7)
  cand <- region_point_set(x, merged$Z, merged$g)
  whole <- setup
  whole$base <- setup$base * 0
  whole$prior <- whole$n_prior <- whole$n <- NULL
  index <- seq_along(merged$count)
  runs <- sum(merged$count)
  value <- exchange_loss(whole, cand$engine$matrix, merged$count / runs)
  out <- exact_result(cand, whole, index, merged$count, value, NA_real_)
  class(out) <- c("quillon_region_exact_design", class(out))
  out$status <- sprintf("The %d earlier and %d new runs together (the new runs were chosen given the earlier ones).",
                        runs - new$runs, new$runs)
  out
}

region_exact_status <- function(starts, points, ce, runs, bound, approx) {
  sprintf(paste("Coordinate exchange over the region (%s, %s) from the best of %s of the exchange algorithm on the",
                "%s points of the region solver's last round and its start set%s. Its efficiency against the best exact design of %d runs",
                "is at least %s: its efficiency against the approximate optimum on the region ($approximate), times",
                "that optimum's certified efficiency %s, which rests on a search of the region, not a proof."),
          sprintf("%d pass%s", ce$passes, if (ce$passes == 1L) "" else "es"), plural(ce$moves, "move"), plural(starts, "start"),
          format(points, big.mark = ","),
          if (ce$converged) "" else sprintf(" (stopped at the limit of %s, runs still moving)", ce$limit),
          runs, format_bound(bound), format_bound(approx$efficiency))
}

#' @exportS3Method
print_support.quillon_region_exact_design <- function(x, digits, max_points) {
  show <- print_region_points(x$points, "count", format(x$count), digits, max_points)
  if (length(show) < nrow(x$points)) {
    cat(sprintf("... and %d more points (%d runs); as.data.frame() gives them all.\n",
                nrow(x$points) - length(show), sum(x$count[-show])))
  }
}

#' @rdname print.quillon_design
#' @export
as.data.frame.quillon_region_exact_design <- function(x, row.names = NULL, optional = FALSE,
                                                      order = c("random", "grouped"), ...) {
  out <- NextMethod()
  out$index <- NULL
  out
}

# "Exact D-optimal region design": exact (whole runs), with its points
# anywhere in the region.
#' @exportS3Method
design_title.quillon_region_exact_design <- function(x) paste("Exact", criterion_title(x$criterion), "region")
