# Methods of designs on a continuous region (class quillon_region_design):
# the sensitivity as a function of the region, the check over the region,
# efficiencies, designs of your own anywhere in the region, and pictures.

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

# An earlier design (on the region or on points, for the same model) enters
# a stage on the region through its total information.
#' @exportS3Method
stage_information.quillon_region_candidates <- function(x, prior, n_prior) {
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

# The sensitivity at free coordinates for a design's information and set-up.
region_dfun <- function(x, setup, info) {
  lev <- x$level_grid
  force(info)
  function(Z, g) {
    F <- x$evaluate(region_points(x$region, Z, lev[g, , drop = FALSE]))
    directional_deriv_cpp(setup$order, setup$wb, 0L, F, info, setup$base)[, 1]
  }
}

# The candidate set of the points Z (free coordinates) with level rows g: the
# points, their regressors and their coordinates.
region_point_set <- function(x, Z, g) {
  cand <- x
  cand$points <- region_points(x$region, Z, x$level_grid[g, , drop = FALSE])
  cand$engine$matrix <- x$evaluate(cand$points)
  cand$explored <- list(Z = Z, g = g)
  cand
}

# The largest sensitivity over the region of the design with information
# `info` and support Z, g, and how it was searched.
region_search <- function(x, setup, info, Z, g) {
  r <- x$region
  dfun <- region_dfun(x, setup, info)
  if (!length(r$free)) {
    max_d <- max(dfun(matrix(0, nrow(x$level_grid), 0L), seq_len(nrow(x$level_grid))))
    return(list(max_d = max_d, search = list(dimension = 0L, max_d = max_d)))
  }
  gc <- global_check(r, x$level_grid, x$parameters, dfun, Z, g)
  max_d <- max(dfun(Z, g), gc$max_d)
  list(max_d = max_d, search = list(dimension = length(r$free), max_d = max_d, points = gc$points,
                                    starts = gc$starts, levels = nrow(x$level_grid)))
}

# A design on the region from points and weights: its information, value and
# the bound from the search over the region.
region_certified_design <- function(x, setup, Z, g, weight) {
  cand <- region_point_set(x, Z, g)
  index <- seq_len(nrow(Z))
  info <- design_information(cand$engine, index, weight, x$parameters)
  value <- criterion_cpp(setup$order, index, weight, 0L, cand$engine$matrix, setup$wb, setup$base)
  check <- region_search(x, setup, info, Z, g)
  d <- design_result(cand, setup, index, weight, certificate = list(value = value, max_d = check$max_d))
  d$search <- check$search
  d
}

#' @export
as_design.quillon_region_candidates <- function(x, points, weights = NULL, criterion = "D", interest = NULL) {
  at <- region_coordinates(x, points)
  weights <- check_support_weights(weights, nrow(at$Z))
  setup <- criterion_setup(x, criterion, interest)
  d <- region_certified_design(x, setup, at$Z, at$g, weights)
  d$status <- paste("A design given by the user.", search_sentence(d$search))
  d
}

#' @export
sensitivity.quillon_region_design <- function(d, points = NULL, ...) {
  check_no_dots(...)
  x <- d$candidates
  setup <- list(order = d$order, wb = d$interest, base = d$base)
  dfun <- region_dfun(x, setup, d$information)
  at_points <- function(points) {
    at <- region_coordinates(x, points)
    dfun(at$Z, at$g)
  }
  if (is.null(points)) return(at_points)
  at_points(points)
}

#' @export
verify.quillon_region_design <- function(d, criterion = NULL, interest = NULL, prior = NULL, n_prior = NULL,
                                         n = NULL, tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  x <- d$candidates
  setup <- design_setup(d, criterion, interest, prior, n_prior, n)
  support <- list(Z = x$explored$Z[d$index, , drop = FALSE], g = x$explored$g[d$index])
  checked <- region_certified_design(x, setup, support$Z, support$g, d$weight)
  r <- x$region
  dfun <- region_dfun(x, setup, checked$information)
  gc <- if (length(r$free)) global_check(r, x$level_grid, x$parameters, dfun, support$Z, support$g)
  list(max_sensitivity = checked$max_sensitivity, efficiency = checked$efficiency,
       violators = region_violators(x, gc, tol), search = search_sentence(checked$search))
}

# The distinct points of a search over the region (global_check(); NULL on a
# finite region) whose sensitivity exceeds `tol`, largest first.
region_violators <- function(x, gc, tol) {
  r <- x$region
  if (is.null(gc)) {
    viol <- x$level_grid[0, , drop = FALSE]
    viol$sensitivity <- numeric()
    return(viol)
  }
  high <- gc$d > tol
  keep <- distinct_points(gc$Z[high, , drop = FALSE], gc$g[high], free_upper(r) - free_lower(r), 1e-6)
  viol <- region_points(r, gc$Z[high, , drop = FALSE][keep, , drop = FALSE],
                        x$level_grid[gc$g[high][keep], , drop = FALSE])
  viol$sensitivity <- gc$d[high][keep]
  viol <- viol[order(-viol$sensitivity), , drop = FALSE]
  rownames(viol) <- NULL
  viol
}

#' @export
efficiency.quillon_region_design <- function(d, reference) {
  x <- reference$candidates
  vars <- c(x$region$continuous, names(x$region$levels))
  pts <- d$points[, intersect(vars, names(d$points)), drop = FALSE]
  at <- region_coordinates(x, pts, "d")
  F <- x$evaluate(region_points(x$region, at$Z, x$level_grid[at$g, , drop = FALSE]))
  value <- criterion_cpp(reference$order, seq_len(nrow(pts)), d$weight, 0L, F, reference$interest, reference$base)
  if (reference$order == 0L) exp(reference$value - value) else reference$value / value
}

#' @exportS3Method
print_support.quillon_region_design <- function(x, digits, max_points) {
  show <- print_region_points(x$points, "weight", format_weights(x$weight), digits, max_points)
  if (length(show) < nrow(x$points)) {
    cat(sprintf("... and %d more support points (weight %s); as.data.frame() gives them all.\n",
                nrow(x$points) - length(show), format(sum(x$weight[-show]), digits = 4)))
  }
}

# The table of a design's points on a region: the coordinates (7 digits at
# least) and one column of amounts (`values`, already formatted, named
# `amount`), for the first `max_points` points; returns the rows shown.
print_region_points <- function(pts, amount, values, digits, max_points) {
  vars <- setdiff(names(pts), amount)
  show <- seq_len(min(nrow(pts), max_points))
  # Points on a region are found to about 1e-7 of each range: printed, a
  # coordinate within that of 0 is 0.
  cols <- c(lapply(pts[show, vars, drop = FALSE], format_column, digits = max(digits, 7L), zap = 1e-7),
            stats::setNames(list(values[show]), amount))
  tab <- do.call(cbind, cols)
  colnames(tab) <- c(vars, amount)
  rownames(tab) <- rep("", length(show))
  print(tab, quote = FALSE, right = TRUE)
  show
}

#' @exportS3Method
design_title.quillon_region_design <- function(x) paste(criterion_title(x$criterion), "continuous")

#' @exportS3Method
summary_details.quillon_region_design <- function(object) {
  c(NextMethod(), list(region = object$candidates$region, moments = object$candidates$moments))
}

#' @export
as.data.frame.quillon_region_design <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- x$points
  rownames(out) <- NULL
  out
}

#' @export
plot.quillon_region_design <- function(x, type = c("design", "sensitivity"), ...) {
  type <- tryCatch(match.arg(type), error = function(e) {
    stop("'type' must be \"design\" or \"sensitivity\".", call. = FALSE)
  })
  r <- x$candidates$region
  k <- length(r$free)
  if (type == "design" || !k || k > 2L) return(NextMethod())
  plot_region_sensitivity(x, list(...))
  invisible(x)
}

#' @exportS3Method
candidate_sensitivity.quillon_region_design <- function(x) sensitivity(x, x$candidates$points)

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
  fit_title(paste(design_title(x), "design: sensitivity over the region"), dots)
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

#' @exportS3Method
averaging_domain.quillon_region_candidates <- function(x) "the region (uniform measure)"
