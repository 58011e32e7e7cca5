# Finite candidate sets: the rows of a data frame and the information each
# one carries about the model's parameters, by the kind of model (linear,
# nonlinear, generalised linear, or point information given directly).
# candidates() (R/candidates.R) normalises the arguments and comes here for a
# data frame; a region (R/region-candidates.R) builds its points' columns here
# too.

# The candidate set of the rows of the data frame `data`, its arguments
# already normalised by candidates().
finite_candidates <- function(model, data, theta, family, weights, information) {
  n <- nrow(data)
  weights <- check_candidate_weights(weights, n)
  if (!is.null(information)) {
    built <- information_candidates(model, data, information, weights)
  } else {
    built <- regressor_candidates(model, data, theta, family, weights)
  }
  engine <- built$engine
  engine$m <- length(built$parameters)
  engine$mean_information <- mean_point_information(engine)
  dimnames(engine$mean_information) <- list(built$parameters, built$parameters)
  check_point_information(engine, built$kind)
  if (built$kind == "glm" && is.null(names(theta))) names(theta) <- built$parameters
  rownames(data) <- NULL
  structure(list(points = data, variables = built$variables, parameters = built$parameters, kind = built$kind,
                 model = model, theta = theta, family = family, weights = weights, engine = engine),
            class = "quillon_candidates")
}

check_candidate_weights <- function(weights, n) {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights) || is.matrix(weights) && ncol(weights) != 1L) {
    stop("'weights' must be a numeric vector with one efficiency per candidate.", call. = FALSE)
  }
  weights <- as.numeric(weights)
  if (length(weights) != n) {
    stop(sprintf("'weights' has %d entries but 'data' has %d candidate points.", length(weights), n),
         call. = FALSE)
  }
  if (anyNA(weights) || any(!is.finite(weights))) stop("'weights' must be finite (no NA, NaN or Inf).", call. = FALSE)
  if (any(weights < 0)) stop("'weights' must be non-negative: an efficiency cannot be below 0.", call. = FALSE)
  weights
}

check_theta <- function(theta) {
  if (!is.numeric(theta) || is.null(names(theta)) || any(!nzchar(names(theta)))) {
    stop("'theta' must be a named numeric vector of parameter values.", call. = FALSE)
  }
  if (anyDuplicated(names(theta))) {
    stop(sprintf("'theta' names parameter '%s' more than once.", names(theta)[anyDuplicated(names(theta))]),
         call. = FALSE)
  }
  if (any(!is.finite(theta))) {
    stop(sprintf("'theta' has a value that is not finite for parameter(s) %s.",
                 quote_names(names(theta)[!is.finite(theta)])), call. = FALSE)
  }
  theta
}

# Regressor vectors: linear, nonlinear (gradient of the mean) and GLM models.
# `whole`: `data` is the whole candidate set (not a batch of a region's
# points), where every parameter must move the mean somewhere.
regressor_candidates <- function(model, data, theta, family, weights, whole = TRUE) {
  if (is.null(model)) stop("'model' is missing: give a formula (or a mean function), or 'information'.",
                           call. = FALSE)
  if (!is.null(family)) {
    F <- glm_regressors(model, data, theta, family)
    kind <- "glm"
  } else if (is.function(model) || !is.null(theta)) {
    F <- nonlinear_regressors(model, data, check_theta(theta), whole)
    kind <- "nonlinear"
  } else {
    F <- linear_regressor_blocks(model, data)
    kind <- "linear"
  }
  if (is.null(F$rows)) F <- whole_regressor_blocks(F)
  list(engine = list(matrix = engine_regressor_matrix(F, nrow(data), weights), matrix_mode = 0L),
       parameters = F$parameters, variables = F$variables, kind = kind)
}

# The engine's matrix: the regressors of candidate i (times sqrt(weights[i])) in column i, without names.
# F$rows(rows) gives the regressors of some candidates as rows; the matrix is filled block by block, so
# beside it there is never more than one block of candidates (a 32nd of them, or 4096), whatever the
# model: no whole copy, transpose or logical matrix of the regressors.  A large matrix collects each
# block's temporaries before the next block is made.  Regressors that are not finite stop with the count
# of such candidates and the first one, checked before the weights.
engine_regressor_matrix <- function(F, n, weights) {
  m <- length(F$parameters)
  E <- matrix(0, m, n)
  size <- max(4096L, as.integer(ceiling(n / 32)))
  collect <- as.numeric(n) * m > 4e6
  bad <- 0L
  first_bad <- NA_integer_
  for (start in seq(1L, n, by = size)) {
    rows <- start:min(n, start + size - 1L)
    B <- F$rows(rows)
    # A finite sum is the common case; only a block without one is searched.
    if (!is.finite(sum(B))) {
      r <- which(rowSums(!is.finite(B)) > 0)
      bad <- bad + length(r)
      if (length(r) && is.na(first_bad)) first_bad <- rows[r[1]]
    }
    if (!is.null(weights)) B <- B * sqrt(weights[rows])
    E[, rows] <- t(B)
    if (collect) {
      rm(B)
      invisible(gc(full = FALSE))
    }
  }
  if (bad) {
    stop(errorCondition(sprintf(paste("the regressors are not finite at %d candidate(s), first at row %d of 'data';",
                                      "check 'data' for NA and the model for points where it is undefined."),
                                bad, first_bad), class = "quillon_nonfinite_regressors", row = first_bad,
                        count = bad))
  }
  E
}

# Blocks of a regressor matrix that is already whole (nonlinear and GLM models).
whole_regressor_blocks <- function(F) {
  X <- F$regressors
  list(rows = function(rows) X[rows, , drop = FALSE], parameters = colnames(X), variables = F$variables)
}

check_formula <- function(model) {
  if (!inherits(model, "formula")) {
    stop("'model' must be a one-sided formula such as ~ x + I(x^2).", call. = FALSE)
  }
  if (length(model) != 2L) {
    stop("'model' must be a one-sided formula (nothing left of '~'): the response is not needed for a design.",
         call. = FALSE)
  }
  model
}

design_variables <- function(model, data) {
  vars <- intersect(all.vars(model), names(data))
  if ("." %in% all.vars(model)) vars <- names(data)
  vars
}

# The model frame of a linear formula, with character columns made factors on all candidates at once
# (so that any block of rows gives the same model.matrix columns).
linear_model_frame <- function(model, data) {
  model <- check_formula(model)
  missing_vars <- setdiff(all.vars(model), c(names(data), "."))
  if (length(missing_vars)) {
    stop(sprintf("'model' uses %s, not found in 'data'.", quote_names(missing_vars)), call. = FALSE)
  }
  mf <- stats::model.frame(model, data, na.action = stats::na.pass, drop.unused.levels = TRUE)
  for (v in names(mf)) if (is.character(mf[[v]])) mf[[v]] <- factor(mf[[v]])
  mf
}

# model.matrix of some rows of a model frame: the frame's terms, its columns as they are.
model_matrix_rows <- function(mf, rows) {
  tt <- attr(mf, "terms")
  cols <- lapply(mf, function(v) if (length(dim(v)) == 2L) v[rows, , drop = FALSE] else v[rows])
  block <- structure(cols, names = names(mf), row.names = c(NA_integer_, -length(rows)), class = "data.frame",
                     terms = tt)
  X <- stats::model.matrix(tt, block)
  attr(X, "assign") <- NULL
  attr(X, "contrasts") <- NULL
  X
}

linear_regressors <- function(model, data) {
  mf <- linear_model_frame(model, data)
  X <- model_matrix_rows(mf, seq_len(nrow(mf)))
  if (ncol(X) == 0L) stop("'model' has no parameters.", call. = FALSE)
  list(regressors = X, variables = design_variables(model, data))
}

# The regressors of a linear formula as blocks of rows of its model.matrix.
linear_regressor_blocks <- function(model, data) {
  mf <- linear_model_frame(model, data)
  parameters <- colnames(model_matrix_rows(mf, 1L))
  if (length(parameters) == 0L) stop("'model' has no parameters.", call. = FALSE)
  list(rows = function(rows) {
    X <- model_matrix_rows(mf, rows)
    dimnames(X) <- NULL
    X
  }, parameters = parameters, variables = design_variables(model, data))
}

nonlinear_regressors <- function(model, data, theta, whole = TRUE) {
  pars <- names(theta)
  if (is.function(model)) {
    mean_fun <- function(th) {
      names(th) <- pars
      value <- model(data, th)
      if (!is.numeric(value) || length(value) != nrow(data)) {
        stop(sprintf("the mean function in 'model' must return one number per row of 'data' (%d); it returned %d.",
                     nrow(data), length(value)), call. = FALSE)
      }
      as.numeric(value)
    }
    G <- numeric_gradient(mean_fun, theta)
    variables <- names(data)
  } else {
    model <- check_formula(model)
    rhs <- model[[2L]]
    used <- all.vars(rhs)
    unknown <- setdiff(used, c(names(data), pars))
    if (length(unknown)) {
      stop(sprintf("'theta' has no value for %s, which 'model' uses (and 'data' has no such column).",
                   quote_names(unknown)), call. = FALSE)
    }
    unused <- setdiff(pars, used)
    if (length(unused)) {
      stop(sprintf("'model' does not use parameter(s) %s of 'theta': they could not be estimated.",
                   quote_names(unused)), call. = FALSE)
    }
    not_numeric <- Filter(function(v) !is.numeric(data[[v]]) && !is.logical(data[[v]]), intersect(used, names(data)))
    if (length(not_numeric)) {
      v <- not_numeric[1L]
      stop(sprintf(paste("column '%s' of 'data' is %s, but the nonlinear formula in 'model' computes with it: give",
                         "it as numbers, or give 'model' as a function(data, theta) that handles it."),
                   v, describe_class(data[[v]])), call. = FALSE)
    }
    shadowed <- intersect(pars, names(data))
    if (length(shadowed)) {
      stop(sprintf("%s is both a parameter in 'theta' and a column of 'data'.", quote_names(shadowed)),
           call. = FALSE)
    }
    G <- symbolic_gradient(rhs, data, theta, environment(model) %||% globalenv())
    if (is.null(G)) {
      env <- list2env(as.list(data), parent = environment(model) %||% globalenv())
      mean_fun <- function(th) {
        for (k in seq_along(pars)) assign(pars[k], th[[k]], envir = env)
        rep_len(as.numeric(eval(rhs, env)), nrow(data))
      }
      G <- numeric_gradient(mean_fun, theta)
    }
    variables <- intersect(used, names(data))
  }
  colnames(G) <- pars
  if (whole) check_parameters_affect_mean(G)
  list(regressors = G, variables = variables)
}

# Every parameter must change the mean at some candidate: one whose
# derivative is zero at every candidate could not be estimated by any design.
check_parameters_affect_mean <- function(G) {
  idle <- colnames(G)[which(colSums(abs(G)) == 0)]
  if (length(idle)) {
    stop(sprintf(paste("the mean does not depend on parameter(s) %s at any candidate point (its derivative is 0",
                       "at every row of 'data'), so no design could estimate it: remove it from 'theta' and",
                       "'model', or add candidate points where it matters."), quote_names(idle)), call. = FALSE)
  }
  invisible(TRUE)
}

# The gradient of the mean by stats::deriv, or NULL when deriv cannot
# differentiate the expression.
symbolic_gradient <- function(rhs, data, theta, enclos = parent.frame()) {
  grad_expr <- tryCatch(stats::deriv(rhs, names(theta)), error = function(e) NULL)
  if (is.null(grad_expr)) return(NULL)
  cols <- as.list(data)
  value <- eval(grad_expr, c(cols, as.list(theta)), enclos)
  G <- attr(value, "gradient")
  if (is.null(G)) return(NULL)
  G <- matrix(as.numeric(G), ncol = length(theta))
  if (nrow(G) != nrow(data)) G <- G[rep_len(seq_len(nrow(G)), nrow(data)), , drop = FALSE]
  defined_gradient(G, rhs, cols, theta, enclos)
}

# Where the symbolic gradient is undefined but the mean is not (dose^h at
# dose = 0 differentiates to dose^h * log(dose), 0 * -Inf), the gradient is
# the limit the mean's own differences give: central differences in theta at
# those points. A mean that is undefined itself keeps its non-finite rows.
defined_gradient <- function(G, rhs, cols, theta, enclos) {
  rows <- which(rowSums(!is.finite(G)) > 0)
  if (!length(rows)) return(G)
  at <- lapply(cols, function(v) if (length(v) == nrow(G)) v[rows] else v)
  mean_at <- function(th) {
    names(th) <- names(theta)
    rep_len(as.numeric(eval(rhs, c(at, as.list(th)), enclos)), length(rows))
  }
  defined <- is.finite(mean_at(theta))
  if (!any(defined)) return(G)
  N <- numeric_gradient(mean_at, theta)
  G[rows[defined], ] <- N[defined, , drop = FALSE]
  G
}

numeric_gradient <- function(mean_fun, theta) {
  G <- NULL
  for (k in seq_along(theta)) {
    step <- .Machine$double.eps^(1 / 3) * max(abs(theta[[k]]), 1)
    up <- theta
    down <- theta
    up[k] <- theta[[k]] + step
    down[k] <- theta[[k]] - step
    column <- (mean_fun(up) - mean_fun(down)) / (2 * step)
    if (is.null(G)) G <- matrix(0, length(column), length(theta))
    G[, k] <- column
  }
  G
}

glm_regressors <- function(model, data, theta, family) {
  if (!inherits(family, "family")) {
    stop("'family' must be a family object such as binomial() or poisson().", call. = FALSE)
  }
  if (is.function(model)) stop("with 'family', 'model' must be a linear formula such as ~ dose.", call. = FALSE)
  lin <- linear_regressors(model, data)
  X <- lin$regressors
  if (is.null(theta)) {
    stop(sprintf("'theta' is missing: a GLM needs its coefficients, named %s.", quote_names(colnames(X))),
         call. = FALSE)
  }
  if (is.numeric(theta) && is.null(names(theta))) {
    if (length(theta) != ncol(X)) {
      stop(sprintf(paste("'theta' has %d unnamed value(s) but the model has %d coefficient(s) (%s): give one per",
                         "column of model.matrix, in its order, or name them."),
                   length(theta), ncol(X), quote_names(colnames(X))), call. = FALSE)
    }
    names(theta) <- colnames(X)
  }
  theta <- check_theta(theta)
  missing_pars <- setdiff(colnames(X), names(theta))
  if (length(missing_pars)) {
    stop(sprintf("'theta' has no value for coefficient(s) %s of the model.", quote_names(missing_pars)),
         call. = FALSE)
  }
  extra <- setdiff(names(theta), colnames(X))
  if (length(extra)) {
    stop(sprintf("'theta' names %s, not a coefficient of the model (coefficients: %s).",
                 quote_names(extra), quote_names(colnames(X))), call. = FALSE)
  }
  eta <- drop(X %*% theta[colnames(X)])
  mu <- family$linkinv(eta)
  w <- family$mu.eta(eta)^2 / family$variance(mu)
  if (any(!is.finite(w)) || any(w < 0)) {
    stop("the GLM weights mu.eta(eta)^2 / variance(mu) are not finite at some candidates for this 'theta'.",
         call. = FALSE)
  }
  list(regressors = X * sqrt(w), variables = lin$variables)
}

# Point information matrices given directly (the engine's matrix layout).
information_candidates <- function(model, data, information, weights) {
  n <- nrow(data)
  if (is.list(information)) {
    if (length(information) != n) {
      stop(sprintf("'information' has %d matrices but 'data' has %d candidate points.", length(information), n),
           call. = FALSE)
    }
    first <- information[[1L]]
    if (!is.numeric(first) || !is.matrix(first)) {
      stop("'information' must hold numeric m x m matrices.", call. = FALSE)
    }
    m <- nrow(first)
    if (!all(vapply(information, function(a) is.numeric(a) && is.matrix(a) && all(dim(a) == c(m, m)), TRUE))) {
      stop("every matrix in 'information' must be numeric and square of the same size.", call. = FALSE)
    }
    dn <- dimnames(first)
    mat <- vapply(information, as.numeric, numeric(m * m))
    if (m * m == 1L) mat <- matrix(mat, nrow = 1L)
  } else if (is.array(information) && length(dim(information)) == 3L && is.numeric(information)) {
    d <- dim(information)
    if (d[1] != d[2]) stop("'information' as an array must be m x m x N.", call. = FALSE)
    if (d[3] != n) {
      stop(sprintf("'information' has %d matrices but 'data' has %d candidate points.", d[3], n), call. = FALSE)
    }
    m <- d[1]
    dn <- dimnames(information)[1:2]
    mat <- matrix(as.numeric(information), nrow = m * m)
  } else {
    stop("'information' must be a list of m x m matrices or an m x m x N array.", call. = FALSE)
  }
  if (m == 0L) stop("'information' matrices are empty.", call. = FALSE)
  if (any(!is.finite(mat))) {
    bad <- which(colSums(!is.finite(mat)) > 0)[1]
    stop(sprintf("'information' has an entry that is not finite, first at candidate %d.", bad), call. = FALSE)
  }
  transposed <- mat[as.vector(t(matrix(seq_len(m * m), m))), , drop = FALSE]
  asym <- which(colSums(abs(mat - transposed)) > 1e-8 * pmax(1, colSums(abs(mat))))
  if (length(asym)) {
    stop(sprintf("'information' must hold symmetric matrices; the one of candidate %d is not.", asym[1]),
         call. = FALSE)
  }
  mat <- (mat + transposed) / 2
  if (!is.null(weights)) mat <- mat * rep(weights, each = m * m)
  parameters <- information_parameters(model, dn, m)
  variables <- names(data)
  if (inherits(model, "formula")) {
    v <- intersect(all.vars(model), names(data))
    if (length(v)) variables <- v
  }
  list(engine = list(matrix = mat, matrix_mode = 1L), parameters = parameters, variables = variables,
       kind = "information")
}

information_parameters <- function(model, dn, m) {
  if (inherits(model, "formula")) {
    pars <- all.vars(model[[length(model)]])
    if (length(pars) != m) {
      stop(sprintf("'model' names %d parameter(s) but the 'information' matrices are %d x %d.", length(pars), m, m),
           call. = FALSE)
    }
    return(pars)
  }
  if (!is.null(model)) stop("with 'information', 'model' may only be a formula naming the parameters.", call. = FALSE)
  if (!is.null(dn) && !is.null(dn[[1L]])) return(dn[[1L]])
  paste0("theta", seq_len(m))
}

# Checks on the built point information: it must not overflow, and
# information given as matrices must be positive semi-definite (each point's
# diagonal and 2 x 2 principal minors, then the mean over the candidates).
check_point_information <- function(engine, kind) {
  M <- engine$mean_information
  if (any(!is.finite(M))) {
    largest <- format(max(abs(range(engine$matrix))), digits = 3)
    stop(errorCondition(sprintf(paste("the information of the candidates overflows: %s reach %s, too large to",
                                      "square and add up in double precision; rescale the variables in 'data'."),
                                if (kind == "information") "the entries of 'information'" else "the regressors",
                                largest), class = "quillon_overflowing_information", largest = largest))
  }
  if (engine$matrix_mode != 1L) return(invisible(TRUE))
  m <- engine$m
  X <- engine$matrix
  at <- function(i, j) X[(j - 1L) * m + i, ]
  scale <- rep(0, ncol(X))
  for (i in seq_len(m)) scale <- pmax(scale, abs(at(i, i)))
  tol <- 1e-10 * scale
  for (i in seq_len(m)) {
    bad <- which(at(i, i) < -tol)
    if (length(bad)) not_semidefinite(bad[1L])
    for (j in seq_len(i - 1L)) {
      bad <- which(at(i, i) * at(j, j) - at(i, j)^2 < -tol * scale)
      if (length(bad)) not_semidefinite(bad[1L])
    }
  }
  e <- eigen(M, symmetric = TRUE, only.values = TRUE)$values
  if (min(e) < -1e-10 * max(abs(e))) not_semidefinite(NA)
  invisible(TRUE)
}

not_semidefinite <- function(candidate) {
  stop(sprintf(paste("'information' must hold positive semi-definite matrices (an information matrix has no",
                     "negative eigenvalues); %s."),
               if (is.na(candidate)) "their mean over the candidates has a negative eigenvalue"
               else sprintf("the one of candidate %d is not", candidate)), call. = FALSE)
}

# Mean point information over the candidates: the I-criterion's weighting and
# the reference for estimability.
mean_point_information <- function(engine) {
  X <- engine$matrix
  n <- ncol(X)
  if (engine$matrix_mode == 0L) return(tcrossprod(X) / n)
  m <- engine$m
  M <- matrix(rowMeans(X), m, m)
  (M + t(M)) / 2
}
