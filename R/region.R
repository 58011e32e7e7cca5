# Continuous design regions: intervals, categorical levels, linear
# constraints and mixtures.
#
# Internally a region works in "free" coordinates z: the continuous variables,
# except that the last component of a mixture is left out (it is 1 minus the
# sum of the others). The free coordinates live in a box [lower, upper] cut by
# linear inequalities A z <= b (the user's constraints and the bounds of the
# dependent mixture component).

#' A continuous design region
#'
#' Describes where an experiment may run: an interval for each continuous
#' variable, a set of levels for each categorical variable, optional linear
#' inequality constraints on the continuous variables and, for mixture
#' experiments, components that sum to 1. A region is used in place of a data
#' frame of candidate points in [candidates()]; [design()] then places the
#' support points anywhere in the region.
#'
#' @param ... Named variables: a numeric vector `c(lower, upper)` for a
#'   continuous variable, a character vector or factor of levels for a
#'   categorical one (model formulas see it as a factor with these levels).
#' @param constraints Linear inequality constraints on the continuous
#'   variables: a formula such as `~ a + b <= 1` (or `>=`), a list of them, or
#'   a list `list(A = , b = )` meaning `A %*% x <= b` with the columns of `A`
#'   named after the variables (or in the order of the continuous variables).
#' @param mixture Names of the mixture components (continuous variables that
#'   sum to 1), or `TRUE` for all continuous variables. Components not given
#'   in `...` get the interval `c(0, 1)`; other intervals bound the
#'   components.
#' @param step Practical levels for the run sheet of exact designs: a named
#'   list (or named numeric vector) with, for a continuous variable, either
#'   one number, a step (the values lower, lower + step, ... up to the upper
#'   bound), or several numbers, the allowed values themselves. Exact designs
#'   ([design()] with `runs`) then use only these values and their status
#'   states the efficiency against the exact design found without the
#'   restriction; approximate designs and the certificates are not
#'   restricted.
#' @return An object of class `quillon_region`.
#' @seealso [candidates()], [design()]
#' @examples
#' region(dose = c(0, 100))
#' region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1)
#' region(temp = c(20, 80), catalyst = c("A", "B"))
#' region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 1))
#' region(dose = c(0, 100), step = c(dose = 2.5))
#' region(temp = c(20, 80), time = c(1, 5), step = list(time = c(1, 2, 3.5, 5)))
#' @export
region <- function(..., constraints = NULL, mixture = NULL, step = NULL) {
  vars <- list(...)
  if (length(vars) && (is.null(names(vars)) || any(!nzchar(names(vars))))) {
    stop("every variable of 'region()' must be named, as in region(dose = c(0, 100)).", call. = FALSE)
  }
  if (anyDuplicated(names(vars))) {
    stop(sprintf("variable '%s' is given twice in region().", names(vars)[anyDuplicated(names(vars))]), call. = FALSE)
  }
  if (isTRUE(mixture)) {
    mixture <- names(vars)[vapply(vars, is.numeric, TRUE)]
  } else if (!is.null(mixture)) {
    if (!is.character(mixture) || length(mixture) < 2L || anyNA(mixture) || anyDuplicated(mixture)) {
      stop("'mixture' must name at least two distinct components (or be TRUE for all continuous variables).",
           call. = FALSE)
    }
    for (v in setdiff(mixture, names(vars))) vars[[v]] <- c(0, 1)
    nm <- names(vars)
    nm[nm %in% mixture] <- mixture
    vars <- vars[nm]
  }
  if (!length(vars)) stop("region() needs at least one variable, such as region(x = c(-1, 1)).", call. = FALSE)
  continuous <- list()
  levels <- list()
  for (v in names(vars)) {
    val <- vars[[v]]
    if (is.factor(val) || is.character(val)) {
      lv <- if (is.factor(val)) levels(val) else unique(as.character(val))
      if (anyNA(lv) || !length(lv)) stop(sprintf("variable '%s' needs at least one level (no NA).", v), call. = FALSE)
      if (!is.null(mixture) && v %in% mixture) {
        stop(sprintf("mixture component '%s' must be continuous.", v), call. = FALSE)
      }
      levels[[v]] <- lv
    } else if (is.numeric(val)) {
      if (length(val) != 2L) {
        stop(sprintf("variable '%s' must be an interval c(lower, upper); it has %d value(s).", v, length(val)),
             call. = FALSE)
      }
      if (any(!is.finite(val))) {
        stop(sprintf("variable '%s' has a bound that is not finite: an interval needs finite bounds.", v),
             call. = FALSE)
      }
      if (val[1] >= val[2]) {
        stop(sprintf("variable '%s' has an empty or reversed interval [%s, %s]: the lower bound must be below the upper.",
                     v, format(val[1]), format(val[2])), call. = FALSE)
      }
      continuous[[v]] <- as.numeric(val)
    } else {
      stop(sprintf("variable '%s' must be an interval c(lower, upper) or a set of levels.", v), call. = FALSE)
    }
  }
  cont <- names(continuous)
  lower <- vapply(continuous, `[`, 0, 1)
  upper <- vapply(continuous, `[`, 0, 2)
  names(lower) <- names(upper) <- cont
  if (!is.null(mixture)) {
    if (any(lower[mixture] < 0) || any(upper[mixture] > 1)) {
      bad <- mixture[lower[mixture] < 0 | upper[mixture] > 1][1]
      stop(sprintf("mixture component '%s' must have bounds within [0, 1].", bad), call. = FALSE)
    }
    if (sum(lower[mixture]) > 1 + 1e-12) {
      stop(sprintf("the mixture is infeasible: the lower bounds of %s sum to %s, above 1.", quote_names(mixture),
                   format(sum(lower[mixture]))), call. = FALSE)
    }
    if (sum(upper[mixture]) < 1 - 1e-12) {
      stop(sprintf("the mixture is infeasible: the upper bounds of %s sum to %s, below 1.", quote_names(mixture),
                   format(sum(upper[mixture]))), call. = FALSE)
    }
  }
  cons <- parse_constraints(constraints, cont)
  free <- setdiff(cont, if (!is.null(mixture)) mixture[length(mixture)])
  r <- structure(list(continuous = cont, levels = levels, lower = lower, upper = upper, mixture = mixture,
                      constraints = cons, constraint_text = constraint_text(constraints), free = free),
                 class = "quillon_region")
  r$free_constraints <- free_constraints(r)
  r$allowed <- allowed_values(step, lower, upper)
  r$step <- step
  if (length(r$free) && !region_feasible(r)) {
    stop(sprintf("the region is empty: no point of the intervals of %s satisfies the constraints%s.",
                 quote_names(cont), if (!is.null(mixture)) " and the mixture's sum to 1" else ""), call. = FALSE)
  }
  r
}

# The allowed values of the variables with practical levels (`step`): a
# named list of sorted values within each variable's interval.
allowed_values <- function(step, lower, upper) {
  if (is.null(step)) return(list())
  if (is.numeric(step) && is.null(dim(step))) step <- as.list(step)
  if (!is.list(step) || !length(step) || is.null(names(step)) || any(!nzchar(names(step))) ||
      anyDuplicated(names(step))) {
    stop("'step' must be a named list (or named numeric vector), one entry per continuous variable, such as step = c(dose = 2.5).",
         call. = FALSE)
  }
  unknown <- setdiff(names(step), names(lower))
  if (length(unknown)) {
    stop(sprintf("'step' names %s, not a continuous variable of the region.", quote_names(unknown)), call. = FALSE)
  }
  out <- lapply(names(step), function(v) {
    s <- step[[v]]
    if (!is.numeric(s) || !length(s) || any(!is.finite(s))) {
      stop(sprintf("'step$%s' must be a positive step or a set of allowed values (finite numbers).", v), call. = FALSE)
    }
    lo <- lower[[v]]
    up <- upper[[v]]
    tol <- 1e-9 * (up - lo)
    if (length(s) == 1L) {
      if (s <= 0) stop(sprintf("'step$%s' must be a positive step; it is %s.", v, format(s)), call. = FALSE)
      values <- lo + s * seq(0, floor((up - lo) / s + 1e-9))
    } else {
      values <- sort(unique(as.numeric(s)))
      outside <- values < lo - tol | values > up + tol
      if (any(outside)) {
        stop(sprintf("'step$%s' has the value(s) %s outside the interval [%s, %s] of '%s'.", v,
                     paste(format(values[outside]), collapse = ", "), format(lo), format(up), v), call. = FALSE)
      }
    }
    values <- pmin(pmax(values, lo), up)
    if (length(values) < 2L) {
      stop(sprintf("'step$%s' leaves fewer than two allowed values in [%s, %s].", v, format(lo), format(up)),
           call. = FALSE)
    }
    values
  })
  stats::setNames(out, names(step))
}

# Whether the points (rows of free coordinates Z) have the allowed values of
# every variable with practical levels.
region_on_levels <- function(r, Z, tol = 1e-9) {
  ok <- rep(TRUE, nrow(Z))
  if (!length(r$allowed)) return(ok)
  X <- region_full(r, Z)
  for (v in names(r$allowed)) {
    a <- r$allowed[[v]]
    j <- findInterval(X[, v], a, all.inside = TRUE)
    gap <- pmin(abs(X[, v] - a[j]), abs(X[, v] - a[pmin(j + 1L, length(a))]))
    ok <- ok & gap <= tol * (r$upper[[v]] - r$lower[[v]])
  }
  ok
}

constraint_text <- function(constraints) {
  if (is.null(constraints)) return(character())
  if (inherits(constraints, "formula")) constraints <- list(constraints)
  if (is.list(constraints) && all(vapply(constraints, inherits, TRUE, "formula"))) {
    return(vapply(constraints, function(f) paste(deparse(f[[length(f)]], width.cutoff = 500L), collapse = " "), ""))
  }
  character()
}

# Constraints as A x <= b over the continuous variables (all of them).
parse_constraints <- function(constraints, cont) {
  k <- length(cont)
  empty <- list(A = matrix(0, 0, k, dimnames = list(NULL, cont)), b = numeric())
  if (is.null(constraints)) return(empty)
  if (!k) stop("'constraints' need continuous variables in the region.", call. = FALSE)
  if (inherits(constraints, "formula")) constraints <- list(constraints)
  if (is.list(constraints) && !is.null(constraints$A)) {
    A <- constraints$A
    b <- constraints$b
    if (!is.numeric(A)) stop("'constraints$A' must be a numeric matrix.", call. = FALSE)
    if (!is.matrix(A)) A <- matrix(A, nrow = 1L, dimnames = list(NULL, names(A)))
    if (!is.null(colnames(A))) {
      unknown <- setdiff(colnames(A), cont)
      if (length(unknown)) {
        stop(sprintf("'constraints$A' has column(s) %s, not a continuous variable of the region.",
                     quote_names(unknown)), call. = FALSE)
      }
      full <- matrix(0, nrow(A), k, dimnames = list(NULL, cont))
      full[, colnames(A)] <- A
      A <- full
    } else if (ncol(A) != k) {
      stop(sprintf("'constraints$A' must have one column per continuous variable (%d).", k), call. = FALSE)
    }
    if (!is.numeric(b) || length(b) != nrow(A)) {
      stop("'constraints$b' must have one number per row of 'constraints$A'.", call. = FALSE)
    }
    if (any(!is.finite(A)) || any(!is.finite(b))) stop("'constraints' must be finite.", call. = FALSE)
    colnames(A) <- cont
    return(list(A = A, b = as.numeric(b)))
  }
  if (!is.list(constraints) || !all(vapply(constraints, inherits, TRUE, "formula"))) {
    stop("'constraints' must be a formula such as ~ a + b <= 1, a list of them, or list(A = , b = ).",
         call. = FALSE)
  }
  rows <- lapply(constraints, constraint_row, cont = cont)
  list(A = do.call(rbind, lapply(rows, `[[`, "a")), b = vapply(rows, `[[`, 0, "b"))
}

# One constraint formula as a row a'x <= b, checked to be linear.
constraint_row <- function(f, cont) {
  e <- f[[length(f)]]
  if (!is.call(e) || !as.character(e[[1L]]) %in% c("<=", ">=", "<", ">")) {
    stop(sprintf("constraint '%s' must compare two linear expressions with <= or >=.",
                 paste(deparse(e), collapse = " ")), call. = FALSE)
  }
  op <- as.character(e[[1L]])
  diff_expr <- if (op %in% c("<=", "<")) call("-", e[[2L]], e[[3L]]) else call("-", e[[3L]], e[[2L]])
  unknown <- setdiff(all.vars(diff_expr), cont)
  if (length(unknown)) {
    stop(sprintf("constraint '%s' uses %s, not a continuous variable of the region.",
                 paste(deparse(e), collapse = " "), quote_names(unknown)), call. = FALSE)
  }
  k <- length(cont)
  g <- function(x) {
    v <- eval(diff_expr, as.list(stats::setNames(x, cont)), environment(f) %||% globalenv())
    if (!is.numeric(v) || length(v) != 1L) stop("bad", call. = FALSE)
    v
  }
  b0 <- tryCatch(g(rep(0, k)), error = function(err) NA_real_)
  a <- vapply(seq_len(k), function(j) g(replace(rep(0, k), j, 1)) - b0, 0)
  probe <- rep_len(c(0.37, -1.21, 2.3, 0.5, -0.77, 1.9, 0.11, -2.4), k) * seq_len(k)
  if (!is.finite(b0) || any(!is.finite(a)) || abs(g(probe) - (b0 + sum(a * probe))) > 1e-8 * (1 + abs(b0))) {
    stop(sprintf("constraint '%s' is not linear in the region's variables.", paste(deparse(e), collapse = " ")),
         call. = FALSE)
  }
  names(a) <- cont
  list(a = a, b = -b0)
}

# The constraints in free coordinates: A z <= b, with the dependent mixture
# component's bounds added.
free_constraints <- function(r) {
  cont <- r$continuous
  A <- r$constraints$A
  b <- r$constraints$b
  if (!is.null(r$mixture)) {
    last <- r$mixture[length(r$mixture)]
    # x_last = 1 - sum(other components): substitute into every row.
    others <- setdiff(r$mixture, last)
    if (nrow(A)) {
      coef_last <- A[, last]
      A[, others] <- A[, others, drop = FALSE] - coef_last
      b <- b - coef_last
      A <- A[, setdiff(cont, last), drop = FALSE]
    } else {
      A <- A[, setdiff(cont, last), drop = FALSE]
    }
    row <- stats::setNames(rep(0, length(r$free)), r$free)
    row[others] <- 1
    # 1 - sum <= upper  <=>  -sum <= upper - 1 ;  1 - sum >= lower <=> sum <= 1 - lower
    A <- rbind(A, -row, row)
    b <- c(b, r$upper[last] - 1, 1 - r$lower[last])
  }
  list(A = unname(A), b = unname(b))
}

# Full continuous coordinates from free coordinates (rows are points).
region_full <- function(r, Z) {
  if (!is.matrix(Z)) Z <- matrix(Z, ncol = length(r$free))
  X <- matrix(0, nrow(Z), length(r$continuous), dimnames = list(NULL, r$continuous))
  X[, r$free] <- Z
  if (!is.null(r$mixture)) {
    last <- r$mixture[length(r$mixture)]
    X[, last] <- 1 - rowSums(Z[, match(setdiff(r$mixture, last), r$free), drop = FALSE])
  }
  X
}

# Free-coordinate bounds and ranges.
free_lower <- function(r) unname(r$lower[r$free])
free_upper <- function(r) unname(r$upper[r$free])
region_ranges <- function(r) free_upper(r) - free_lower(r)

# Projection of points (rows of Z) onto the box cut by A z <= b, by
# Dykstra's alternating projections (exact projection in the limit).
region_project <- function(r, Z, iterations = 200L) {
  lo <- free_lower(r)
  up <- free_upper(r)
  clamp <- function(Z) pmin(pmax(Z, rep(lo, each = nrow(Z))), rep(up, each = nrow(Z)))
  A <- r$free_constraints$A
  b <- r$free_constraints$b
  Z <- clamp(Z)
  if (!nrow(A)) return(Z)
  if (all(Z %*% t(A) <= rep(b, each = nrow(Z)) + 1e-13)) return(Z)
  sets <- nrow(A) + 1L
  incr <- lapply(seq_len(sets), function(i) matrix(0, nrow(Z), ncol(Z)))
  an <- rowSums(A^2)
  for (it in seq_len(iterations)) {
    before <- Z
    for (i in seq_len(sets)) {
      Y <- Z + incr[[i]]
      if (i == sets) {
        P <- clamp(Y)
      } else {
        viol <- pmax(drop(Y %*% A[i, ]) - b[i], 0) / an[i]
        P <- Y - outer(viol, A[i, ])
      }
      incr[[i]] <- Y - P
      Z <- P
    }
    # Dykstra's iterates are feasible before they reach the projection: stop
    # only when they no longer move.
    if (max(abs(Z - before) / rep(up - lo, each = nrow(Z))) <= 1e-15 &&
        max(Z %*% t(A) - rep(b, each = nrow(Z)), 0) <= 1e-13) break
  }
  Z
}

region_inside <- function(r, Z, tol = 1e-9) {
  Z <- matrix(Z, ncol = length(r$free))
  range <- region_ranges(r)
  ok <- rowSums(Z < rep(free_lower(r) - tol * range, each = nrow(Z)) |
                  Z > rep(free_upper(r) + tol * range, each = nrow(Z))) == 0
  A <- r$free_constraints$A
  if (nrow(A)) ok <- ok & rowSums(Z %*% t(A) > rep(r$free_constraints$b + tol * (1 + abs(r$free_constraints$b)),
                                                      each = nrow(Z))) == 0
  ok
}

region_feasible <- function(r) {
  k <- length(r$free)
  centre <- matrix((free_lower(r) + free_upper(r)) / 2, 1L)
  starts <- rbind(centre, halton(64L, k) * rep(region_ranges(r), each = 64L) +
                    rep(free_lower(r), each = 64L))
  if (any(region_inside(r, starts))) return(TRUE)
  P <- region_project(r, centre, iterations = 5000L)
  any(region_inside(r, P, tol = 1e-7))
}

# Halton points in [0, 1)^k (rows), skipping the first `skip`.
halton <- function(n, k, skip = 0L) {
  primes <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97)
  if (k > length(primes)) primes <- c(primes, (function(m) {
    p <- 101:10000
    p <- p[vapply(p, function(q) all(q %% 2:floor(sqrt(q)) != 0), TRUE)]
    p[seq_len(m)]
  })(k - length(primes)))
  idx <- seq_len(n) + skip
  H <- matrix(0, n, k)
  for (j in seq_len(k)) {
    p <- primes[j]
    f <- 1 / p
    i <- idx
    v <- numeric(n)
    while (any(i > 0)) {
      v <- v + f * (i %% p)
      i <- i %/% p
      f <- f / p
    }
    H[, j] <- v
  }
  H
}

# All level combinations of the categorical variables (one row with no
# columns when there are none).
region_level_grid <- function(r) {
  if (!length(r$levels)) return(data.frame(row.names = 1L))
  g <- expand.grid(r$levels, KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
  for (v in names(r$levels)) g[[v]] <- factor(g[[v]], levels = r$levels[[v]])
  g
}

# Points of the region as a data frame: free coordinates Z crossed with
# level rows `lev` (same number of rows, or a single level row).
region_points <- function(r, Z, lev) {
  X <- region_full(r, Z)
  out <- as.data.frame(X)
  if (length(r$levels)) {
    lev <- lev[rep_len(seq_len(nrow(lev)), nrow(X)), , drop = FALSE]
    for (v in names(r$levels)) out[[v]] <- lev[[v]]
  }
  out[c(r$continuous, names(r$levels))]
}

# A modest start set in free coordinates: a grid when small enough (with the
# bounds and midpoints of every variable), quasi-random points otherwise,
# filtered by the constraints, and the vertices and face centroids of the
# region.
region_start <- function(r, size = 2000L) {
  k <- length(r$free)
  if (!k) return(matrix(0, 1L, 0L))
  lo <- free_lower(r)
  up <- free_upper(r)
  levels <- 2L * floor((size^(1 / k) - 1) / 2) + 1L
  if (!is.null(r$mixture)) levels <- max(levels, 7L)
  if (levels >= 3L) {
    axes <- lapply(seq_len(k), function(j) seq(lo[j], up[j], length.out = levels))
    Z <- as.matrix(expand.grid(axes, KEEP.OUT.ATTRS = FALSE))
  } else {
    axes <- lapply(seq_len(k), function(j) c(lo[j], (lo[j] + up[j]) / 2, up[j]))
    Z <- if (3^k <= 4 * size) as.matrix(expand.grid(axes, KEEP.OUT.ATTRS = FALSE)) else matrix(0, 0, k)
    nq <- if (nrow(Z)) size %/% 4L else size
    Z <- rbind(Z, halton(nq, k) * rep(up - lo, each = nq) + rep(lo, each = nq))
  }
  dimnames(Z) <- NULL
  inside <- region_inside(r, Z)
  if (sum(inside) < 2L * k + 2L) {
    Z <- rbind(Z[inside, , drop = FALSE], unique(region_project(r, Z[!inside, , drop = FALSE], 2000L)))
  } else {
    Z <- Z[inside, , drop = FALSE]
  }
  # the vertices of the region and the centroids of its faces
  # (R/region-faces.R), which a grid of a slanted region misses
  if (size > 1L) {
    Z <- rbind(Z, face_centres(r))
    Z <- Z[!duplicated(round(Z / rep(up - lo, each = nrow(Z)), 9) + 0), , drop = FALSE]
  }
  Z
}

#' @rdname region
#' @param x A region.
#' @export
print.quillon_region <- function(x, ...) {
  nc <- length(x$continuous)
  nl <- length(x$levels)
  cat(sprintf("Design region: %d continuous variable%s%s\n", nc, if (nc == 1L) "" else "s",
              if (nl) sprintf(", %d categorical", nl) else ""))
  for (v in x$continuous) cat(sprintf("  %s in [%s, %s]\n", v, format(x$lower[[v]]), format(x$upper[[v]])))
  for (v in names(x$levels)) cat(sprintf("  %s: %s\n", v, paste(x$levels[[v]], collapse = ", ")))
  if (!is.null(x$mixture)) cat(sprintf("Mixture: %s sum to 1\n", paste(x$mixture, collapse = " + ")))
  if (length(x$allowed)) cat(sprintf("Practical levels of exact designs: %s\n", levels_text(x)))
  A <- x$constraints$A
  if (nrow(A)) {
    cat("Constraints:\n")
    text <- if (length(x$constraint_text) == nrow(A)) x$constraint_text else
      vapply(seq_len(nrow(A)), function(i) paste(combination_names(A[i, , drop = FALSE], colnames(A)), "<=",
                                                  format(x$constraints$b[i])), "")
    for (t in text) cat("  ", t, "\n", sep = "")
  }
  invisible(x)
}

# The practical levels in words: "dose in steps of 2.5, time at 1, 2, 3.5, 5".
levels_text <- function(r) {
  parts <- vapply(names(r$allowed), function(v) {
    s <- r$step[[v]]
    if (length(s) == 1L) sprintf("%s in steps of %s", v, format(s)) else
      sprintf("%s at %s", v, paste(format(r$allowed[[v]]), collapse = ", "))
  }, "")
  paste(parts, collapse = "; ")
}

# Halton points, computed once per size in a session (the global check asks
# for the same set in every run).
halton_store <- new.env(parent = emptyenv())
halton_cached <- function(n, k, skip = 0L) {
  key <- paste(n, k, skip)
  H <- halton_store[[key]]
  if (is.null(H)) {
    H <- halton(n, k, skip)
    assign(key, H, envir = halton_store)
  }
  H
}
