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

# The solver's support is sorted by the rows of the points it explored last.
#' @exportS3Method
space_solve.quillon_region_candidates <- function(x, setup, control) {
  run <- region_solve(x, setup, control)
  support <- sort_support(run$index, run$weight)
  P <- run$points
  list(at = list(Z = P$Z[support$index, , drop = FALSE], g = P$g[support$index]), weight = support$weight,
       certificate = list(value = run$value, max_d = run$max_d), iterations = run$rounds, rounds = run$rounds,
       settled = run$settled, limited = run$limited,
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
  dfun <- function(Z, g) sensitivity(list(Z = Z, g = g))
  if (!length(r$free)) {
    max_d <- max(dfun(matrix(0, nrow(lev), 0L), seq_len(nrow(lev))))
    search <- list(dimension = 0L, max_d = max_d)
    return(list(max_d = max_d, at = NULL, d = NULL, certain = FALSE, search = search,
                sentence = search_sentence(search)))
  }
  gc <- global_check(r, lev, x$parameters, dfun, support$Z, support$g)
  max_d <- max(dfun(support$Z, support$g), gc$max_d)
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

#' @exportS3Method
space_max_count.quillon_region_candidates <- function(x, max_count, runs) {
  if (!is.null(max_count)) {
    stop(paste("'max_count' caps the runs at a point of a candidate set; on a region the runs may lie anywhere, so",
               "it does not apply. Use a data frame of candidate points for designs with a cap."), call. = FALSE)
  }
  runs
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
# coordinate within that of 0 is 0, with 7 digits at least.
#' @exportS3Method
space_support_columns.quillon_region_candidates <- function(x, d, vars, show, digits) {
  lapply(d$points[show, vars, drop = FALSE], format_column, digits = max(digits, 7L), zap = 1e-7)
}

#' @exportS3Method
space_support_note.quillon_region_candidates <- function(x, d) invisible(NULL)

# The sensitivity over a region of one or two free coordinates is drawn over
# the region itself; otherwise the common pictures show the support among
# the region's start points.
#' @exportS3Method
space_plot.quillon_region_candidates <- function(x, d, type, dots) {
  k <- length(x$region$free)
  if (type == "design") return(FALSE)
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

# The sensitivity of a design over a region of one or two free coordinates
# (every level combination as a curve, or the first one as an image), with
# the support points; `sensitivity(x)` is a function of the region's points.
plot_region_sensitivity <- function(x, dots) {
  r <- x$candidates$region
  k <- length(r$free)
  s <- sensitivity(x)
  lev <- x$candidates$level_grid
  pts <- x$points
  if (k == 1L) {
    v <- r$free
    grid <- seq(r$lower[[v]], r$upper[[v]], length.out = 801L)
    curves <- sapply(seq_len(nrow(lev)), function(i) {
      s(region_points(r, matrix(grid), lev[rep(i, length(grid)), , drop = FALSE]))
    })
    curves <- matrix(curves, length(grid))
    args <- plot_args(list(x = grid, y = curves[, 1], type = "l", xlab = v, ylab = "sensitivity d(x)",
                           ylim = range(curves, 0)), dots)
    do.call(graphics::plot, args)
    if (ncol(curves) > 1L) {
      for (i in 2:ncol(curves)) graphics::lines(grid, curves[, i], lty = i)
      graphics::legend("bottomright", legend = do.call(paste, c(lapply(lev, as.character), sep = ":")),
                       lty = seq_len(ncol(curves)), bty = "n", cex = 0.8)
    }
    graphics::abline(h = 0, lty = 2, col = "grey40")
    graphics::points(pts[[v]], rep(0, nrow(pts)), pch = 19, col = "red", cex = weight_cex(x$weight, 2), xpd = TRUE)
  } else {
    a <- r$free[1]
    b <- r$free[2]
    ga <- seq(r$lower[[a]], r$upper[[a]], length.out = 121L)
    gb <- seq(r$lower[[b]], r$upper[[b]], length.out = 121L)
    Z <- as.matrix(expand.grid(ga, gb, KEEP.OUT.ATTRS = FALSE))
    dimnames(Z) <- NULL
    inside <- region_inside(r, Z)
    val <- rep(NA_real_, nrow(Z))
    val[inside] <- s(region_points(r, Z[inside, , drop = FALSE], lev[rep(1L, sum(inside)), , drop = FALSE]))
    M <- matrix(val, length(ga))
    args <- plot_args(list(x = ga, y = gb, z = M, col = grDevices::hcl.colors(40, "YlOrRd", rev = TRUE),
                           xlab = a, ylab = b), dots)
    do.call(graphics::image, args)
    graphics::contour(ga, gb, M, add = TRUE, nlevels = 12, col = "grey30")
    # the support points of the level combination shown
    on <- Reduce(`&`, lapply(names(lev), function(v) as.character(pts[[v]]) == as.character(lev[[v]][1L])),
                 rep(TRUE, nrow(pts)))
    graphics::points(pts[[a]][on], pts[[b]][on], pch = 19, cex = weight_cex(x$weight, 2.5)[on], col = "blue",
                     xpd = TRUE)
    notes <- c(if (!is.null(r$mixture)) sprintf("%s = 1 - %s", r$mixture[length(r$mixture)],
                                                paste(r$free[r$free %in% r$mixture], collapse = " - ")),
               if (nrow(lev) > 1L) "first level combination shown")
    if (length(notes)) graphics::mtext(paste(notes, collapse = "; "), side = 3, line = 0.2, cex = 0.8)
  }
  fit_title(paste(design_heading(x), "design: sensitivity over the region"), dots)
}

#' @export
print.quillon_region_candidates <- function(x, ...) {
  NextMethod()
  cat("On a region, not a grid: design() places the points anywhere in it.\n")
  print(x$region)
  cat(sprintf("Uniform moments of the region (criterion \"I\"): %s, relative error %s\n", x$moments$method,
              format(x$moments$error, digits = 2)))
  invisible(x)
}

# A region: `levels` equally spaced levels of each continuous variable over
# its range and every level of each categorical one, the points of that
# grid inside the region.
#' @exportS3Method
space_lattice.quillon_region_candidates <- function(x, levels = 5L, ...) {
  r <- x$region
  if (!is.null(r$mixture)) {
    stop("blocked and split-plot designs on a mixture region are not available: give the mixture's points as a data frame.",
         call. = FALSE)
  }
  axes <- c(lapply(r$continuous, function(v) seq(r$lower[[v]], r$upper[[v]], length.out = levels)), r$levels)
  names(axes) <- c(r$continuous, names(r$levels))
  grid <- expand.grid(axes, KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
  if (length(r$continuous)) {
    inside <- region_inside(r, as.matrix(grid[r$free]))
    grid <- grid[inside, , drop = FALSE]
  }
  if (!nrow(grid)) stop("no point of the region's lattice lies inside the region.", call. = FALSE)
  rownames(grid) <- NULL
  at <- space_locate(x, grid, "the region's lattice")
  points <- grid[x$variables]
  list(points = points, codes = lattice_codes(points), regressors = space_regressors(x, at), at = at)
}
