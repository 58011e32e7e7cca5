# Candidate sets on a continuous region: the model's regressors at any batch
# of points of the region, a modest start set, and the uniform moments of the
# region (the weighting of the I-criterion).

# candidates() on a region, its arguments already normalised by candidates();
# `weights` is a function of the design variables.
region_candidates <- function(model, region, theta, family, weights) {
  if (is.null(model)) stop("'model' is missing: give a formula or a mean function.", call. = FALSE)
  if (!is.null(weights) && !is.function(weights)) {
    stop("'weights' on a region must be a function of the design variables (a data frame) returning one efficiency per point.",
         call. = FALSE)
  }
  check_region_variables(model, region, theta)
  efficiency_of <- function(points) {
    if (is.null(weights)) return(NULL)
    w <- weights(points)
    if (!is.numeric(w) || length(w) != nrow(points) || any(!is.finite(w)) || any(w < 0)) {
      stop("'weights' must return one finite non-negative efficiency per point of the region.", call. = FALSE)
    }
    as.numeric(w)
  }
  # The engine columns f(x) (one column per point) for a data frame of points.
  # Every level combination is appended (at a point of the region) so that
  # the model matrix keeps all levels whatever levels the batch uses.
  levels <- region_level_grid(region)
  anchor <- if (length(region$levels)) {
    region_points(region, region_start(region, 1L)[rep(1L, nrow(levels)), , drop = FALSE], levels)
  }
  general <- function(points) {
    n <- nrow(points)
    all_points <- if (length(region$levels)) rbind(points, anchor) else points
    # A batch may lie where a parameter hardly moves the mean (the start set
    # has checked that each one does somewhere in the region).
    built <- on_region_points(regressor_candidates(model, all_points, theta, family, efficiency_of(all_points),
                                                   whole = FALSE), all_points, region)
    built$engine$matrix[, seq_len(n), drop = FALSE]
  }
  Z <- region_start(region)
  g <- rep(seq_len(nrow(levels)), each = nrow(Z))
  Z <- Z[rep(seq_len(nrow(Z)), nrow(levels)), , drop = FALSE]
  start <- region_points(region, Z, levels[g, , drop = FALSE])
  x <- on_region_points(finite_candidates(model, start, theta, family, efficiency_of(start), NULL),
                        start, region)
  # The direct evaluation is used only where it reproduces the general one
  # on the start set; any batch it cannot do (or with regressors that are not
  # finite, for the general path's error) goes the general way.
  direct <- direct_regressors(model, theta, family, x$parameters)
  if (!is.null(direct)) {
    E <- direct(as.list(start))
    if (is.null(E) || !identical(dim(E), dim(x$engine$matrix)) || !is.finite(sum(E)) ||
        max(abs(E * rep(sqrt(efficiency_of(start) %||% 1), each = nrow(E)) - x$engine$matrix)) >
        1e-12 * max(1, max(abs(x$engine$matrix)))) {
      direct <- NULL
    }
  }
  evaluate <- function(points) {
    if (!is.null(direct)) {
      E <- direct(as.list(points))
      if (!is.null(E) && is.finite(sum(E))) {
        w <- efficiency_of(points)
        return(if (is.null(w)) E else E * rep(sqrt(w), each = nrow(E)))
      }
    }
    general(points)
  }
  check_pointwise_regressors(evaluate, start, x$engine$matrix)
  # The same from free coordinates Z (rows) and rows g of the level grid,
  # without a data frame where the direct evaluation applies.
  evaluate_free <- function(Z, g) {
    if (!is.null(direct) && !length(region$levels) && is.null(weights)) {
      X <- region_full(region, Z)
      cols <- lapply(seq_len(ncol(X)), function(j) X[, j])
      names(cols) <- region$continuous
      E <- direct(cols)
      if (!is.null(E) && is.finite(sum(E))) return(E)
    }
    evaluate(region_points(region, Z, levels[g, , drop = FALSE]))
  }
  moments <- region_moments(region, evaluate, levels, evaluate_free)
  x$engine$mean_information <- moments$L
  dimnames(x$engine$mean_information) <- list(x$parameters, x$parameters)
  x$region <- region
  x$evaluate <- evaluate
  x$evaluate_free <- evaluate_free
  x$start <- list(Z = Z, g = g)
  x$level_grid <- levels
  x$moments <- moments[c("method", "error")]
  x$weights_function <- weights
  x$weights <- NULL
  class(x) <- c("quillon_region_candidates", class(x))
  x
}

# The regressors of a batch of points (a list of columns) as the engine's
# columns, without building a model frame: for formulas whose variables are
# numeric vectors, the variables are evaluated once and multiplied term by
# term (linear models, and GLMs through their weights), and nonlinear
# formulas use their symbolic gradient. NULL where only the general path
# applies (mean functions, factors, matrix-valued terms, offsets); the
# function itself returns NULL for a batch it cannot do.
direct_regressors <- function(model, theta, family, parameters) {
  if (!inherits(model, "formula") || length(model) != 2L) return(NULL)
  env <- environment(model) %||% globalenv()
  if (is.null(family) && !is.null(theta)) {
    grad_expr <- tryCatch(stats::deriv(model[[2L]], names(theta)), error = function(e) NULL)
    if (is.null(grad_expr)) return(NULL)
    th <- as.list(theta)
    m <- length(theta)
    return(function(cols) {
      n <- length(cols[[1L]])
      G <- attr(eval(grad_expr, c(cols, th), env), "gradient")
      if (!is.numeric(G) || length(G) %% m != 0L) return(NULL)
      G <- matrix(as.numeric(G), ncol = m)
      if (nrow(G) != n) G <- G[rep_len(seq_len(nrow(G)), n), , drop = FALSE]
      t(defined_gradient(G, model[[2L]], cols, theta, env))
    })
  }
  tt <- tryCatch(stats::terms(model), error = function(e) NULL)
  if (is.null(tt) || !is.null(attr(tt, "offset")) || "." %in% all.vars(model)) return(NULL)
  vars <- as.list(attr(tt, "variables"))[-1L]
  fac <- attr(tt, "factors")
  intercept <- attr(tt, "intercept") == 1L
  names_of <- c(if (intercept) "(Intercept)", attr(tt, "term.labels"))
  if (!length(vars) || length(names_of) != length(parameters) || any(names_of != parameters)) return(NULL)
  linear <- function(cols) {
    n <- length(cols[[1L]])
    vals <- lapply(vars, eval, cols, env)
    if (!all(vapply(vals, function(v) is.numeric(v) && is.null(dim(v)) && length(v) == n, TRUE))) return(NULL)
    X <- matrix(1, length(names_of), n)
    for (j in seq_len(ncol(fac))) X[j + intercept, ] <- Reduce(`*`, vals[fac[, j] > 0])
    X
  }
  if (is.null(family)) return(linear)
  beta <- if (is.null(names(theta))) theta else theta[parameters]
  if (length(beta) != length(parameters) || anyNA(beta)) return(NULL)
  function(cols) {
    X <- linear(cols)
    if (is.null(X)) return(NULL)
    eta <- drop(crossprod(X, beta))
    w <- family$mu.eta(eta)^2 / family$variance(family$linkinv(eta))
    if (any(!is.finite(w)) || any(w < 0)) return(NULL)
    X * rep(sqrt(w), each = nrow(X))
  }
}

check_region_variables <- function(model, region, theta) {
  if (!inherits(model, "formula")) return(invisible(TRUE))
  vars <- all.vars(model[[length(model)]])
  known <- c(region$continuous, names(region$levels), names(theta))
  missing_vars <- setdiff(vars, known)
  if (length(missing_vars)) {
    stop(sprintf("'model' uses %s, not a variable of the region (variables: %s)%s.", quote_names(missing_vars),
                 quote_names(c(region$continuous, names(region$levels))),
                 if (!is.null(theta)) " nor a parameter of 'theta'" else ""), call. = FALSE)
  }
  invisible(TRUE)
}

# L = integral of f f' over the region for the uniform measure (levels equally
# weighted): tensor Gauss-Legendre on boxes and on simplices (mixtures whose
# bounds do not cut the simplex, through Duffy's map of the cube), refined
# until it no longer changes (exact for polynomial models once the number of
# nodes suffices); quasi-Monte Carlo with a standard error from random shifts
# otherwise.
region_moments <- function(r, evaluate, levels, evaluate_free = NULL) {
  k <- length(r$free)
  if (is.null(evaluate_free)) {
    evaluate_free <- function(Z, g) evaluate(region_points(r, Z, levels[g, , drop = FALSE]))
  }
  info_at <- function(Z, wts) {
    L <- 0
    for (i in seq_len(nrow(levels))) {
      F <- evaluate_free(Z, rep(i, nrow(Z)))
      L <- L + F %*% (wts * t(F))
    }
    L / nrow(levels)
  }
  if (k == 0L) {
    return(list(L = symmetric_part(info_at(matrix(0, 1L, 0L), 1)), method = "exact (finite set of levels)", error = 0))
  }
  box <- nrow(r$free_constraints$A) == 0L && 3^k <= 2e5
  corner <- simplex_corner(r)
  if ((box || !is.null(corner)) && 3^k <= 2e5) {
    prev <- NULL
    q <- 2L
    while (q^k <= 2e5) {
      gl <- gauss_legendre(q)
      nodes <- as.matrix(expand.grid(rep(list(gl$x), k), KEEP.OUT.ATTRS = FALSE))
      wts <- Reduce(`*`, expand.grid(rep(list(gl$w), k), KEEP.OUT.ATTRS = FALSE))
      if (box) {
        Z <- (nodes + 1) / 2 * rep(region_ranges(r), each = nrow(nodes)) +
          rep(free_lower(r), each = nrow(nodes))
        wts <- wts / 2^k
      } else {
        # The simplex as the image of the cube (Duffy's map): s_j = u_j times
        # the part left by u_1, ..., u_(j-1); its Jacobian is a polynomial, so
        # the rule stays exact for polynomial models.
        U <- (nodes + 1) / 2
        S <- U
        left <- rep(1, nrow(U))
        for (j in seq_len(k)) {
          S[, j] <- left * U[, j]
          wts <- wts * left
          left <- left * (1 - U[, j])
        }
        Z <- rep(corner$lower, each = nrow(S)) + corner$size * S
        wts <- wts / sum(wts)
      }
      L <- symmetric_part(info_at(Z, wts))
      if (!is.null(prev)) {
        change <- max(abs(L - prev)) / max(abs(L))
        if (change <= 1e-11) {
          return(list(L = L, method = sprintf("Gauss-Legendre, %d nodes per variable (converged)", q_prev),
                      error = change))
        }
      }
      q_prev <- q
      prev <- L
      # one node at a time while few (polynomial models converge there),
      # then by half as many again
      q <- if (q < 5L) q + 1L else as.integer(ceiling(q * 1.5))
    }
    return(list(L = prev, method = sprintf("Gauss-Legendre, %d nodes per variable", q_prev),
                error = change))
  }
  # Quasi-Monte Carlo over the region: Halton points in the box, kept where
  # the constraints hold; four random shifts give the standard error.
  n <- if (k <= 3L) 20000L else 50000L
  H <- halton_cached(n, k)
  est <- lapply(1:4, function(s) {
    shift <- ((s - 1) * c(0.5, 0.25, 0.75, 0.125, 0.625, 0.375, 0.875, 0.0625)[seq_len(k) %% 8L + 1L]) %% 1
    U <- (H + rep(shift, each = n)) %% 1
    Z <- U * rep(region_ranges(r), each = n) + rep(free_lower(r), each = n)
    Z <- Z[region_inside(r, Z, tol = 0), , drop = FALSE]
    symmetric_part(info_at(Z, rep(1 / nrow(Z), nrow(Z))))
  })
  L <- Reduce(`+`, est) / 4
  spread <- sqrt(Reduce(`+`, lapply(est, function(E) (E - L)^2)) / 12)
  list(L = L, method = sprintf("quasi-Monte Carlo, 4 x %d points", n), error = max(spread) / max(abs(L)))
}

# A mixture region that is a simplex in the free coordinates (no other
# continuous variables, no constraints, upper bounds that never bind): its
# corner (the lower bounds) and size (1 minus the sum of the lower bounds);
# NULL otherwise.
simplex_corner <- function(r) {
  if (is.null(r$mixture) || nrow(r$constraints$A) || !setequal(r$continuous, r$mixture)) return(NULL)
  size <- 1 - sum(r$lower[r$mixture])
  if (any(r$upper[r$mixture] < r$lower[r$mixture] + size)) return(NULL)
  list(lower = unname(r$lower[r$free]), size = size)
}

# Gauss-Legendre nodes and weights on [-1, 1] (Golub-Welsch).
gauss_legendre <- function(q) {
  if (q == 1L) return(list(x = 0, w = 2))
  i <- seq_len(q - 1L)
  b <- i / sqrt(4 * i^2 - 1)
  J <- matrix(0, q, q)
  J[cbind(i, i + 1L)] <- b
  J[cbind(i + 1L, i)] <- b
  e <- eigen(J, symmetric = TRUE)
  o <- order(e$values)
  list(x = e$values[o], w = 2 * e$vectors[1L, o]^2)
}

# The errors of a candidate set built from `points` of a region, told of the
# region's points rather than of rows of a data frame the user never gave.
on_region_points <- function(expr, points, region) {
  tryCatch(expr, quillon_nonfinite_regressors = function(e) {
    i <- e$row
    at <- paste(c(region$continuous, names(region$levels)),
                vapply(points[i, c(region$continuous, names(region$levels))], function(v) format(v[[1L]]), ""),
                sep = " = ", collapse = ", ")
    stop(sprintf(paste("the model's regressors are not finite at %s in the region (at %d of the %d points",
                       "evaluated): give a region on which the model is defined, or rescale its variables."),
                 at, e$count, nrow(points)), call. = FALSE)
  }, quillon_overflowing_information = function(e) {
    stop(sprintf(paste("the information on the region overflows: the regressors reach %s, too large to square",
                       "and add up in double precision; rescale the region's variables."), e$largest),
         call. = FALSE)
  })
}

# On a region the regressors of a point must depend on that point alone: terms
# computed from the whole batch of points (poly(), scale(), x - mean(x)) would
# change with every batch the solver evaluates.  A few start points evaluated
# as a batch of their own must give their columns on the whole start set.
check_pointwise_regressors <- function(evaluate, start, F) {
  n <- nrow(start)
  rows <- unique(pmin(n, c(1L, 2L, max(1L, n %/% 3L))))
  again <- tryCatch(evaluate(start[rows, , drop = FALSE]), error = function(e) NULL)
  same <- !is.null(again) && identical(dim(again), dim(F[, rows, drop = FALSE])) &&
    max(abs(again - F[, rows, drop = FALSE])) <= 1e-10 * max(1, max(abs(F[, rows, drop = FALSE])))
  if (!same) {
    stop(paste("the model's regressors at a point of the region depend on the other points evaluated with it",
               "(terms such as poly(), scale() or x - mean(x) are computed from the whole batch): on a region",
               "write them as functions of each point alone, for example x + I(x^2) in place of poly(x, 2)."),
         call. = FALSE)
  }
  invisible(TRUE)
}
