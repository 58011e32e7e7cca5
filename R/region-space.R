# The continuous region as a design space (the protocol of R/design-space.R):
# a location is a pair of free coordinates and a row of the level grid
# (list(Z, g), one row per point), the approximate problem is solved in
# rounds (R/region-solver.R), the largest sensitivity is found by a search
# of the region, not a proof, and the runs of an exact design are refined by
# coordinate exchange (R/region-exact.R). The region is defined in
# R/region.R, its candidate object in R/region-candidates.R.

#' @exportS3Method
space_regressors.quillon_region_candidates <- function(x, at = NULL) x$evaluate_free(at$Z, at$g)

#' @exportS3Method
space_points.quillon_region_candidates <- function(x, at, vars = x$variables, extra = list()) {
  pts <- region_points(x$region, at$Z, x$level_grid[at$g, , drop = FALSE])
  point_rows(list(points = pts), vars, seq_len(nrow(pts)), extra)
}

#' @exportS3Method
space_locate.quillon_region_candidates <- function(x, points, name = "points") region_coordinates(x, points, name)

# The support of a design on the region or on points of it.
#' @exportS3Method
space_design_locations.quillon_region_candidates <- function(x, d) {
  vars <- c(x$region$continuous, names(x$region$levels))
  region_coordinates(x, d$points[, intersect(vars, names(d$points)), drop = FALSE], "d")
}

# Points on a region keep the order they were found or given in.
#' @exportS3Method
space_sort.quillon_region_candidates <- function(x, at, weight) {
  list(at = at, weight = as.numeric(weight), index = seq_along(weight))
}

# Printed, they are sorted by their levels, then by their coordinates.
#' @exportS3Method
space_print_order.quillon_region_candidates <- function(x, d) {
  at <- d$at
  do.call(order, c(list(at$g), lapply(seq_len(ncol(at$Z)), function(j) at$Z[, j])))
}

# The solver's support is sorted by the rows of the points it explored last.
#' @exportS3Method
space_solve.quillon_region_candidates <- function(x, setup, control) {
  run <- region_solve(x, setup, control)
  support <- sort_support(run$index, run$weight)
  P <- run$points
  list(at = list(Z = P$Z[support$index, , drop = FALSE], g = P$g[support$index]), weight = support$weight,
       certificate = list(value = run$value, max_d = run$max_d), iterations = run$rounds, rounds = run$rounds,
       settled = run$settled, limited = run$limited, stuck = run$stuck,
       search = run$search, explored = P, regressors = run$F, rows = support$index)
}

# A search of the region: its vertices, points on its edges and faces,
# quasi-random points and the lattice of bounds and midpoints on every level
# combination, then local maximisation from the best of them and from the
# support (R/region-solver.R). A region of
# categorical variables alone is checked point by point.
#' @exportS3Method
space_search.quillon_region_candidates <- function(x, sensitivity, support) {
  r <- x$region
  lev <- x$level_grid
  # NA marks points where a singular design's sensitivity says nothing (the
  # value stays Inf there): they never hold the largest sensitivity.
  dfun <- function(Z, g) {
    d <- sensitivity(list(Z = Z, g = g))
    d[is.na(d)] <- -Inf
    d
  }
  if (!length(r$free)) {
    max_d <- largest_sensitivity(sensitivity(list(Z = matrix(0, nrow(lev), 0L), g = seq_len(nrow(lev)))))
    search <- list(dimension = 0L, max_d = max_d)
    return(list(max_d = max_d, at = NULL, d = NULL, certain = FALSE, search = search,
                sentence = search_sentence(search)))
  }
  gc <- global_check(r, lev, x$parameters, dfun, support$Z, support$g)
  max_d <- max(dfun(support$Z, support$g), gc$max_d)
  if (max_d == -Inf) max_d <- NA_real_  # no point adds information
  search <- search_record(r, lev, max_d, gc)
  list(max_d = max_d, at = list(Z = gc$Z, g = gc$g), d = gc$d, certain = FALSE, search = search,
       sentence = search_sentence(search))
}

# The distinct points of the search (one point per cluster, R/clusters.R)
# whose sensitivity exceeds `tol`, largest first.
#' @exportS3Method
space_violators.quillon_region_candidates <- function(x, found, tol) {
  r <- x$region
  if (is.null(found$at)) {
    viol <- x$level_grid[0, , drop = FALSE]
    viol$sensitivity <- numeric()
    return(viol)
  }
  high <- found$d > tol
  Z <- found$at$Z[high, , drop = FALSE]
  g <- found$at$g[high]
  keep <- distinct_points(Z, g, region_ranges(r), kMergeTolerance)
  viol <- region_points(r, Z[keep, , drop = FALSE], x$level_grid[g[keep], , drop = FALSE])
  viol$sensitivity <- found$d[high][keep]
  viol <- viol[order(-viol$sensitivity), , drop = FALSE]
  rownames(viol) <- NULL
  viol
}

#' @exportS3Method
space_check_support.quillon_region_candidates <- function(x, d, broken) {
  at <- d$at
  k <- length(d$index)
  if (!is.list(at) || !is.matrix(at$Z) || !is.numeric(at$Z) || nrow(at$Z) != k ||
      ncol(at$Z) != length(x$region$free) || any(!is.finite(at$Z)) || !is.numeric(at$g) || length(at$g) != k ||
      anyNA(at$g) || any(at$g < 1 | at$g > nrow(x$level_grid)) || !identical(as.numeric(d$index), as.numeric(seq_len(k))) ||
      !all(region_inside(x$region, at$Z))) {
    broken("its $at must hold the points of its support in its region, one per entry of $index (1, 2, ...)")
  }
  at
}

# The cap on the runs at one point (runs closer than kCountTolerance of each
# range counting as one): any cap serves a region with a continuous
# variable free to vary; otherwise the points are finite.
#' @exportS3Method
space_max_count.quillon_region_candidates <- function(x, max_count, runs) {
  r <- x$region
  stepped <- all(r$free %in% names(r$allowed))
  points <- if (!length(r$free) || !stepped) {
    if (length(r$free)) Inf else nrow(x$level_grid)
  } else {
    length(region_lattice(x, allowed = TRUE, size = Inf)$g)
  }
  check_max_count(max_count, runs, points)
}

#' @exportS3Method
space_prior.quillon_region_candidates <- function(x, prior, n_prior) {
  # An earlier design (on the region or on points, for the same model)
  # enters through its total information.
  if (!inherits(prior, "quillon_design")) return(list(prior = prior, n_prior = n_prior))
  if (is.null(n_prior)) {
    stop("'n_prior', the number of observations of the earlier design, is needed with 'prior'.", call. = FALSE)
  }
  check_count(n_prior, "n_prior", zero_ok = TRUE)
  if (!identical(prior$candidates$parameters, x$parameters)) {
    stop("'prior' is a design for another model: its parameters differ from those of 'x'.", call. = FALSE)
  }
  list(prior = prior$information * n_prior, n_prior = NULL)
}

#' @exportS3Method
space_shared.quillon_region_candidates <- function(x, objs) {
  for (k in seq_along(objs)[-1L]) {
    if (!isTRUE(all.equal(objs[[k]]$candidates$region, x$region))) {
      stop(sprintf("objectives %s and %s are on different regions; all objectives must use the same region.",
                   quote_names(names(objs)[1L]), quote_names(names(objs)[k])), call. = FALSE)
    }
  }
  invisible(TRUE)
}

#' @exportS3Method
space_solve_compound.quillon_region_candidates <- function(x, objs, lambda, control) {
  region_compound_design(objs, lambda, control)
}

# One compound design on the region per row of weights.
#' @exportS3Method
space_tradeoff.quillon_region_candidates <- function(x, objs, weights, control) {
  eff <- t(apply(weights, 1L, function(l) {
    region_compound_design(objs, stats::setNames(l, names(objs)), control)$components$efficiency
  }))
  list(efficiency = matrix(eff, nrow(weights)), maximin = region_compound_design(objs, "maximin", control))
}

# The sensitivity as a function of a data frame of points of the region, or
# its values at `points`.
#' @exportS3Method
space_sensitivity.quillon_region_candidates <- function(x, sensitivity, points = NULL, ...) {
  check_no_dots(...)
  at_points <- function(points) sensitivity(region_coordinates(x, points))
  if (is.null(points)) return(at_points)
  at_points(points)
}

#' @exportS3Method
space_domain.quillon_region_candidates <- function(x) "the region (uniform measure)"

#' @exportS3Method
space_title.quillon_region_candidates <- function(x) " continuous"

#' @exportS3Method
space_summary.quillon_region_candidates <- function(x) list(region = x$region, moments = x$moments)

# The points of a region have no row numbers.
#' @exportS3Method
space_labels.quillon_region_candidates <- function(x, d) list()

# Points on a region are found to about 1e-7 of each range: printed, a
# continuous coordinate has the decimals that resolve that (the same for the
# whole column, trailing zeros that every row shares dropped), and a
# coordinate within it of 0 is 0.
#' @exportS3Method
space_support_columns.quillon_region_candidates <- function(x, d, vars, show, digits) {
  r <- x$region
  cols <- d$points[show, vars, drop = FALSE]
  out <- lapply(cols, format_column, digits = max(digits, 7L), zap = 1e-7)
  for (v in intersect(vars, r$continuous)) {
    range <- r$upper[[v]] - r$lower[[v]]
    if (is.numeric(cols[[v]]) && range > 0) out[[v]] <- format_fixed(cols[[v]], 1e-7 * range)
  }
  out
}

#' @exportS3Method
space_support_note.quillon_region_candidates <- function(x, d) invisible(NULL)

# The sensitivity over a region of one or two free coordinates is drawn over
# the region itself (R/plot-region.R); otherwise the common pictures show the
# support among the region's start points, with the region's outline and
# constraints where two free coordinates are drawn.
#' @exportS3Method
space_plot.quillon_region_candidates <- function(x, d, type, dots) {
  k <- length(x$region$free)
  if (type == "design") return(plot_region_design(d, dots))
  if (k %in% 1:2) {
    plot_region_sensitivity(d, dots)
    return(TRUE)
  }
  vars <- c(x$region$continuous, names(x$region$levels))
  view <- d
  view$candidates$points <- rbind(space_points(x, support_at(d), vars), x$points[, vars, drop = FALSE])
  view$index <- seq_along(d$weight)
  do.call(draw_design, c(list(view, type, sensitivity(d, view$candidates$points)), dots))
  TRUE
}

# Free coordinates and level rows of a data frame of points of the region,
# checked to lie in it.
region_coordinates <- function(x, points, name = "points") {
  r <- x$region
  if (!is.data.frame(points)) stop(sprintf("'%s' must be a data frame of points of the region.", name), call. = FALSE)
  vars <- c(r$continuous, names(r$levels))
  missing_vars <- setdiff(vars, names(points))
  if (length(missing_vars)) {
    stop(sprintf("'%s' lacks the variable(s) %s of the region.", name, quote_names(missing_vars)), call. = FALSE)
  }
  if (nrow(points) == 0L) stop(sprintf("'%s' has no rows.", name), call. = FALSE)
  for (v in r$continuous) {
    if (!is.numeric(points[[v]]) || any(!is.finite(points[[v]]))) {
      stop(sprintf("'%s$%s' must be finite numbers.", name, v), call. = FALSE)
    }
  }
  Z <- as.matrix(points[, r$free, drop = FALSE])
  dimnames(Z) <- NULL
  if (!is.null(r$mixture)) {
    sums <- rowSums(as.matrix(points[, r$mixture, drop = FALSE]))
    if (any(abs(sums - 1) > 1e-8)) {
      stop(sprintf("row %d of '%s': the mixture components %s must sum to 1.", which(abs(sums - 1) > 1e-8)[1], name,
                   quote_names(r$mixture)), call. = FALSE)
    }
  }
  outside <- !region_inside(r, Z, tol = 1e-9)
  if (any(outside)) {
    i <- which(outside)[1]
    stop(sprintf("row %d of '%s' lies outside the region (%s).", i, name,
                 paste(r$continuous, format(unlist(points[i, r$continuous])), sep = " = ", collapse = ", ")),
         call. = FALSE)
  }
  Z <- region_project(r, Z)
  lev <- x$level_grid
  g <- rep(1L, nrow(points))
  if (length(r$levels)) {
    key <- do.call(paste, c(lapply(names(r$levels), function(v) as.character(points[[v]])), sep = "\r"))
    keys <- do.call(paste, c(lapply(names(r$levels), function(v) as.character(lev[[v]])), sep = "\r"))
    g <- match(key, keys)
    if (anyNA(g)) {
      stop(sprintf("row %d of '%s' has a level that is not one of the region's.", which(is.na(g))[1], name),
           call. = FALSE)
    }
  }
  list(Z = Z, g = g)
}

#' @export
print.quillon_region_candidates <- function(x, ...) {
  NextMethod()
  print(x$region)
  cat(sprintf("For the I-criterion, the region's uniform moments: %s, relative error %s\n", x$moments$method,
              format(x$moments$error, digits = 2)))
  invisible(x)
}

#' @exportS3Method
candidates_heading.quillon_region_candidates <- function(x) {
  sprintf("Candidates on a region of %s: design() places the points anywhere in it", paste(x$variables, collapse = ", "))
}

# A region: `levels` equally spaced levels of each continuous variable over
# its range and every level of each categorical one, the points of that
# grid inside the region. The components of a mixture take the multiples of
# 1/20 (1/10 for four or five components, 1/6 beyond) within their bounds and the bounds
# themselves, the last component what the others leave: a simplex lattice
# cut by the bounds, with the bounds' corners.
#' @exportS3Method
space_lattice.quillon_region_candidates <- function(x, levels = 5L, ...) {
  r <- x$region
  mixture_levels <- function(v) {
    q <- length(r$mixture)
    step <- if (q <= 3L) 1 / 20 else if (q <= 5L) 1 / 10 else 1 / 6
    on_lattice <- seq(0, 1, by = step)
    lo <- r$lower[[v]]
    up <- r$upper[[v]]
    sort(unique(round(c(lo, on_lattice[on_lattice > lo & on_lattice < up], up), 12)))
  }
  axes <- c(lapply(r$free, function(v) {
    if (v %in% r$mixture) mixture_levels(v) else seq(r$lower[[v]], r$upper[[v]], length.out = levels)
  }), r$levels)
  names(axes) <- c(r$free, names(r$levels))
  grid <- expand.grid(axes, KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
  if (length(r$continuous)) {
    inside <- region_inside(r, as.matrix(grid[r$free]))
    grid <- grid[inside, , drop = FALSE]
    full <- region_full(r, as.matrix(grid[r$free]))
    for (v in r$continuous) grid[[v]] <- round(full[, v], 12)
  }
  if (!nrow(grid)) stop("no point of the region's lattice lies inside the region.", call. = FALSE)
  rownames(grid) <- NULL
  at <- space_locate(x, grid, "the region's lattice")
  points <- grid[x$variables]
  list(points = points, codes = lattice_codes(points), regressors = space_regressors(x, at), at = at)
}

# The runs of a structured design on a region move continuously, coordinate
# by coordinate (R/structured-coordinates.R); a mixture's keep the lattice.
#' @exportS3Method
space_refine_runs.quillon_region_candidates <- function(x, at, held, loss) {
  r <- x$region
  if (!is.null(r$mixture) || !length(r$free)) return(list(at = at, moves = 0L))
  refine_coordinates(r, at, unname(held[r$free]), x$evaluate_free, loss)
}
