# Discrimination designs: T-optimal (Atkinson and Fedorov 1975) and
# KL-optimal (Lopez-Fidalgo, Tommasi and Trandafir 2007) designs that tell
# the model of a candidate set (taken as true, at its `theta`) from rival
# models. The divergences, the true mean, and the solver of the weighted
# criterion sum_j c_j T_j(xi) (one rival, a weighted sum, and the maximin
# design over the coefficients c_j). The design object and its methods are in
# R/discrimination-design.R, the rivals' fits in R/rival-fit.R.

# The divergence between the true and the rival distributions at a point,
# as a function of their means: d(mu_t, mu_r), the variance function V whose
# Fisher matrix fits the rival, and which rival means are valid.
discrimination_divergence <- function(criterion, family) {
  if (criterion == "T") {
    return(list(name = "T", d = function(a, b) (a - b)^2, variance = function(mu) rep_len(0.5, length(mu)),
                valid = function(mu) TRUE, family = "the squared difference of the means"))
  }
  fam <- if (is.null(family)) "gaussian" else family$family
  switch(fam,
         gaussian = list(name = "KL", d = function(a, b) (a - b)^2 / 2, variance = function(mu) rep_len(1, length(mu)),
                         valid = function(mu) TRUE, family = "normal errors of variance 1"),
         binomial = , quasibinomial = list(name = "KL", d = function(a, b) xlogy(a, a / b) + xlogy(1 - a, (1 - a) / (1 - b)),
                         variance = function(mu) mu * (1 - mu), valid = function(mu) all(mu > 0 & mu < 1),
                         family = "Bernoulli responses"),
         poisson = , quasipoisson = list(name = "KL", d = function(a, b) xlogy(a, a / b) - a + b,
                        variance = function(mu) mu, valid = function(mu) all(mu > 0), family = "Poisson counts"),
         stop(sprintf(paste("criterion \"KL\" has the divergence of the binomial, Poisson and normal families; the",
                            "candidates' family is %s."), fam), call. = FALSE))
}

# a * log(r), 0 where a is 0.
xlogy <- function(a, r) ifelse(a == 0, 0, a * log(r))

# The mean of the model taken as true at every candidate: a nonlinear model
# at its `theta`, a GLM's inverse link of its linear predictor at `theta`.
true_mean <- function(x) {
  pts <- x$points
  if (x$kind == "nonlinear") {
    if (is.function(x$model)) return(as.numeric(x$model(pts, x$theta)))
    rhs <- x$model[[2L]]
    return(rep_len(as.numeric(eval(rhs, c(as.list(pts), as.list(x$theta)), environment(x$model) %||% globalenv())),
                   nrow(pts)))
  }
  if (x$kind == "glm") {
    X <- linear_regressors(x$model, pts)$regressors
    return(x$family$linkinv(drop(X %*% x$theta[colnames(X)])))
  }
  stop(paste("'x' must be the candidates of the model taken as true, with its mean known: a nonlinear formula or",
             "function with parameter values in 'theta' (a quadratic as ~ t0 + t1 * x + t2 * x^2 with theta =",
             "c(t0 = , t1 = , t2 = )), or a GLM with 'family' and 'theta'."), call. = FALSE)
}

# The discrimination design of candidates `x` against `rivals`.
discrimination_design <- function(x, criterion, rivals, lambda, control, call, runs = NULL) {
  if (!is.null(runs)) runs <- check_runs(runs, "runs")
  if (!is.null(control$max_count)) {
    stop("'max_count' of design_control() is not used by discrimination designs: leave it NULL.", call. = FALSE)
  }
  if (!inherits(x, "quillon_candidates") || inherits(x$points, "quillon_region") ||
      inherits(x, "quillon_region_candidates")) {
    stop("'x' must be candidates on a data frame of points: discrimination designs on a region are not available.",
         call. = FALSE)
  }
  if (!is.null(x$weights)) {
    stop(paste("'x' has candidate 'weights': discrimination designs compare the means under errors of equal",
               "variance and do not use them; build the candidates without 'weights'."), call. = FALSE)
  }
  mu_t <- true_mean(x)
  if (any(!is.finite(mu_t))) {
    stop(sprintf("the true model's mean is not finite at %d candidate(s) of 'x', first at row %d.",
                 sum(!is.finite(mu_t)), which(!is.finite(mu_t))[1L]), call. = FALSE)
  }
  divergence <- discrimination_divergence(criterion, x$family)
  if (criterion == "KL" && !divergence$valid(mu_t)) {
    stop("the true model's mean at the candidates of 'x' is outside what the family allows.", call. = FALSE)
  }
  rivals <- read_rivals(rivals, x$points)
  problem <- discrimination_problem_of(x$points, mu_t, rivals, divergence)
  check_rivals_differ(problem)
  R <- length(rivals)
  maximin <- identical(lambda, "maximin")
  lambda <- check_discrimination_lambda(lambda, R)
  if (R == 1L) {
    solved <- solve_discrimination(problem, 1, control)
    norm <- solved$phi
  } else {
    own <- lapply(seq_len(R), function(j) {
      solve_discrimination(within_rival(problem, j), 1, control)
    })
    norm <- vapply(own, `[[`, 0, "phi")
    solved <- if (maximin) maximin_discrimination(problem, norm, control) else
      solve_discrimination(problem, lambda / norm, control)
  }
  approx <- new_discrimination_design(x, problem, solved, criterion, lambda, maximin, norm, control, call)
  if (is.null(runs)) return(approx)
  coef <- if (R == 1L) 1 else (solved$a %||% lambda) / norm
  exact <- exact_discrimination(problem, solved, coef, norm, maximin, runs, control)
  new_exact_discrimination_design(approx, problem, exact, runs, control, call)
}

within_rival <- function(problem, j) {
  problem$rivals <- problem$rivals[j]
  problem$linear_parts <- problem$linear_parts[j]
  problem
}

# The problem the solver works on: the candidates, the true mean there, the
# rivals and the divergence; for each rival linear in its parameters (and
# without a link) its mean at all candidates as offset + Jacobian %*% beta,
# computed once.
discrimination_problem_of <- function(points, mu_t, rivals, divergence) {
  parts <- lapply(rivals, function(r) {
    if (!r$linear || !is.null(r$link)) return(NULL)
    rival_predictor(r, points, stats::setNames(numeric(length(r$parameters)), r$parameters))
  })
  columns <- as.list(points)[unique(unlist(lapply(rivals, `[[`, "variables")))]
  if (!length(columns)) columns <- list(.n = numeric(nrow(points)))
  list(points = points, mu_t = mu_t, rivals = rivals, divergence = divergence, linear_parts = parts,
       columns = columns)
}

check_discrimination_lambda <- function(lambda, R) {
  if (is.null(lambda) || identical(lambda, "maximin")) return(rep(1 / R, R))
  if (!is.numeric(lambda) || length(lambda) != R || any(!is.finite(lambda)) || any(lambda < 0) || sum(lambda) <= 0) {
    stop(sprintf("'lambda' must be \"maximin\" or %d non-negative weights, one per rival, with a positive sum.", R),
         call. = FALSE)
  }
  lambda / sum(lambda)
}

# Each rival fitted to the true mean on all candidates with equal weights
# must leave a difference somewhere: a rival that reproduces the true mean
# everywhere cannot be told apart by any design.
check_rivals_differ <- function(problem) {
  N <- length(problem$mu_t)
  for (r in problem$rivals) {
    fit <- fit_rival(r, problem$points, problem$mu_t, rep(1 / N, N), problem$divergence)
    gap <- max(abs(problem$mu_t - fit$mu))
    if (gap <= 1e-8 * max(1, abs(problem$mu_t))) {
      stop(sprintf(paste("%s reproduces the true model's mean at every candidate (largest difference %s after the",
                         "fit; T = 0 for every design): no design can tell them apart. Give a rival that differs",
                         "from the model of 'x'."), r$where, format(gap, digits = 3)), call. = FALSE)
    }
  }
}

# The rivals' design variables at candidates `rows`, a list of columns
# (subsetting the data frame costs more than a fit on a small support).
support_columns <- function(problem, rows) lapply(problem$columns, `[`, rows)

# The fits of the rivals on a support (rows `S`, weights `w`), warm-started
# from `beta`, and the criterion sum_j c_j T_j.
discrimination_state <- function(problem, S, w, coef, beta = NULL) {
  pts <- support_columns(problem, S)
  fits <- lapply(seq_along(problem$rivals), function(j) {
    fit_rival(problem$rivals[[j]], pts, problem$mu_t[S], w, problem$divergence, beta[[j]])
  })
  values <- vapply(fits, `[[`, 0, "value")
  list(S = S, w = w, fits = fits, values = values, beta = lapply(fits, `[[`, "beta"), phi = sum(coef * values))
}

# The divergence of each rival (columns) at rows `rows` (NULL: all) under the
# fits of a state.
discrimination_psi <- function(problem, state, rows = NULL) {
  pts <- if (is.null(rows)) problem$columns else support_columns(problem, rows)
  mu_t <- if (is.null(rows)) problem$mu_t else problem$mu_t[rows]
  psi <- vapply(seq_along(problem$rivals), function(j) {
    part <- problem$linear_parts[[j]]
    mu_r <- if (is.null(rows) && !is.null(part)) part$eta + drop(part$J %*% state$beta[[j]]) else
      rival_mean(problem$rivals[[j]], pts, state$beta[[j]])$mu
    problem$divergence$d(mu_t, mu_r)
  }, numeric(length(mu_t)))
  psi <- matrix(psi, ncol = length(problem$rivals))
  bad <- which(!is.finite(psi), arr.ind = TRUE)
  if (nrow(bad)) {
    row <- if (is.null(rows)) bad[1L, 1L] else rows[bad[1L, 1L]]
    beta <- state$beta[[bad[1L, 2L]]]
    stop(sprintf(paste("%s has no valid mean at candidate %d with its parameters fitted on the design (%s): the",
                       "divergence there is not finite. Give a rival defined at every candidate."),
                 problem$rivals[[bad[1L, 2L]]]$where, row,
                 paste(names(beta), format(beta, digits = 4), sep = " = ", collapse = ", ")), call. = FALSE)
  }
  psi
}

# The Hessian of sum_j c_j T_j in the support weights, with the rivals'
# refits inside: -sum_j c_j D_u J A^-1 J' D_u, u = (mu_t - mu_r) / V.
discrimination_hessian <- function(problem, state, coef) {
  S <- state$S
  pts <- support_columns(problem, S)
  H <- matrix(0, length(S), length(S))
  for (j in seq_along(problem$rivals)) {
    m <- rival_mean(problem$rivals[[j]], pts, state$beta[[j]])
    v <- problem$divergence$variance(m$mu)
    A <- crossprod(m$J * (state$w / v), m$J)
    A <- A + diag(1e-12 * max(diag(A), 1e-300), nrow(A))
    B <- m$J * ((problem$mu_t[S] - m$mu) / v)
    H <- H - coef[j] * B %*% solve(A, t(B))
  }
  H
}

# Newton's method for the weights on the support of `state`: maximise
# sum_j c_j T_j over the simplex, dropping points whose weight reaches 0.
polish_weights <- function(problem, state, coef, max_steps = 40L) {
  for (step in seq_len(max_steps)) {
    k <- length(state$S)
    g <- drop(discrimination_psi(problem, state, state$S) %*% coef)
    if (k == 1L || max(g) - min(g) <= 1e-12 * max(state$phi, 1e-300)) break
    H <- tryCatch(discrimination_hessian(problem, state, coef), error = function(e) NULL)
    if (is.null(H) || !all(is.finite(H))) break
    H <- H - diag(1e-10 * max(abs(H), 1e-300), k)
    K <- rbind(cbind(H, -1), c(rep(1, k), 0))
    dw <- tryCatch(solve(K, c(-g, 0))[seq_len(k)], error = function(e) NULL)
    if (is.null(dw) || !all(is.finite(dw))) break
    dw <- dw - mean(dw)
    neg <- dw < 0
    t_max <- if (any(neg)) min(-state$w[neg] / dw[neg]) else Inf
    t <- min(1, t_max)
    moved <- FALSE
    for (half in 1:30) {
      w <- pmax(state$w + t * dw, 0)
      if (t >= t_max) w[which.min(ifelse(neg, state$w + t_max * dw, Inf))] <- 0
      keep <- w > 0
      trial <- discrimination_state(problem, state$S[keep], w[keep] / sum(w[keep]), coef, state$beta)
      if (trial$phi > state$phi) {
        state <- trial
        moved <- TRUE
        break
      }
      t <- t / 2
    }
    if (!moved) break
  }
  state
}

# A step towards the one-point design at candidate `j`, its length by golden
# section on the concave criterion.
vertex_step <- function(problem, state, coef, j) {
  at <- function(a) {
    S <- union(state$S, j)
    w <- c((1 - a) * state$w, 0)[seq_along(S)]
    w[match(j, S)] <- w[match(j, S)] + a
    discrimination_state(problem, S, w, coef, state$beta)
  }
  lo <- 0
  hi <- 1
  r <- (sqrt(5) - 1) / 2
  best <- state
  for (i in 1:40) {
    a1 <- hi - r * (hi - lo)
    a2 <- lo + r * (hi - lo)
    s1 <- at(a1)
    s2 <- at(a2)
    if (s1$phi >= s2$phi) hi <- a2 else lo <- a1
    for (s in list(s1, s2)) if (s$phi > best$phi) best <- s
    if (hi - lo < 1e-10) break
  }
  best
}

# The design maximising sum_j c_j T_j(xi) on the candidates: Newton's method
# for the weights on the support with the rivals refitted inside, the
# candidate of the largest sensitivity sum_j c_j psi_j added, until the bound
# phi / max sensitivity reaches the target.
solve_discrimination <- function(problem, coef, control, start = NULL) {
  N <- length(problem$mu_t)
  state <- if (is.null(start)) initial_discrimination_state(problem, coef) else
    discrimination_state(problem, start$S, start$w, coef, start$beta)
  iterations <- 0L
  repeat {
    iterations <- iterations + 1L
    state <- polish_weights(problem, state, coef)
    g <- drop(discrimination_psi(problem, state) %*% coef)
    j <- which.max(g)
    bound <- if (g[j] > 0) state$phi / g[j] else 1
    if (control$trace) cat(sprintf("Iteration %d: %d support points, efficiency >= %.8f\n", iterations,
                                   length(state$S), bound))
    if (bound >= control$efficiency || iterations >= control$max_iter) break
    previous <- state$phi
    if (!(j %in% state$S)) state <- polish_weights(problem, add_point(problem, state, coef, j), coef)
    if (state$phi <= previous * (1 + 1e-15)) state <- vertex_step(problem, state, coef, j)
    if (state$phi <= previous * (1 + 1e-15) && j %in% state$S) {
      # Nothing improves any more: rounding limits the fit.
      g <- drop(discrimination_psi(problem, state) %*% coef)
      j <- which.max(g)
      bound <- state$phi / g[j]
      break
    }
  }
  c(state, list(sensitivity = g, max_sensitivity = g[j], bound = min(1, bound), iterations = iterations,
                converged = bound >= control$efficiency))
}

add_point <- function(problem, state, coef, j) {
  discrimination_state(problem, c(state$S, j), c(state$w, 0), coef, state$beta)
}

# Support of the start: the pivots of a QR decomposition of the rivals'
# Jacobians and the true mean at all candidates, equal weights.
initial_discrimination_state <- function(problem, coef) {
  N <- length(problem$mu_t)
  cols <- lapply(problem$rivals, function(r) {
    beta <- r$start %||% stats::setNames(numeric(length(r$parameters)), r$parameters)
    rival_mean(r, problem$points, beta)$J
  })
  M <- do.call(cbind, c(cols, list(problem$mu_t)))
  M[!is.finite(M)] <- 0
  k <- min(N, ncol(M))
  S <- qr(t(M), LAPACK = TRUE)$pivot[seq_len(k)]
  if (k < ncol(M) + 1L && N > k) S <- c(S, setdiff(seq_len(N), S)[1L])
  S <- sort(S)
  discrimination_state(problem, S, rep(1 / length(S), length(S)), coef)
}

# The maximin design over the rivals: the weights a of the rivals (of their
# T_j over their own optima `norm`) found so that the weighted optimum
# balances the efficiencies (bisection for two rivals, sign steps on log a
# for more). The bound min_j e_j / max_x sum_j a_j psi_j / norm_j
# holds for any a: for three or more rivals the a of the certificate is the
# better of the solver's and the one that makes it smallest for the design
# found (for two, bisection balances the efficiencies to the target).
maximin_discrimination <- function(problem, norm, control) {
  R <- length(norm)
  a <- rep(1 / R, R)
  best <- NULL
  lo <- 0
  hi <- 1
  state <- NULL
  rounds <- min(60L, control$max_iter)
  step <- rep(0.5, R)
  last <- rep(0, R)
  for (round in seq_len(rounds)) {
    if (R == 2L) a <- c((lo + hi) / 2, 1 - (lo + hi) / 2)
    solved <- solve_discrimination(problem, a / norm, control, start = state)
    state <- solved[c("S", "w", "fits", "values", "beta", "phi")]
    e <- solved$values / norm
    scaled <- sweep(discrimination_psi(problem, state), 2L, norm, `/`)
    cert <- if (R > 2L) game_weights(scaled, a) else a
    bound <- min(e) / max(scaled %*% cert)
    if (is.null(best) || bound > best$bound) {
      best <- c(solved[setdiff(names(solved), "bound")], list(bound = min(1, bound), a = cert,
                                                             max_sensitivity = max(scaled %*% cert)))
    }
    if (bound >= control$efficiency) break
    if (R == 2L) {
      if (e[1] > e[2]) hi <- (lo + hi) / 2 else lo <- (lo + hi) / 2
    } else {
      # sign steps on log a, each rival's step longer while its sign holds and shorter when it flips
      direction <- sign(e - sum(a * e))
      step <- step * ifelse(direction == last, 1.5, 0.5)
      last <- direction
      a <- a * exp(-step * direction)
      a <- a / sum(a)
    }
  }
  best$phi <- min(best$values / norm)
  best$converged <- best$bound >= control$efficiency
  if (!best$converged) {
    best$stop_reason <- sprintf(paste("stopped after %d adjustments of the rivals' weights in the maximin",
                                      "criterion, before the bound reached %s."), round, format(control$efficiency))
  }
  best
}

# The rivals' weights a on the simplex that make max_x sum_j a_j s_j(x)
# smallest for the sensitivities `s` (a column per rival), by exponentiated
# subgradient steps from `a`; the best found (at worst `a` itself).
game_weights <- function(s, a) {
  # a row whose largest entry is below max_x min_j s_j(x) is never the largest for any a
  columns <- lapply(seq_len(ncol(s)), function(j) s[, j])
  s <- s[do.call(pmax, columns) >= max(do.call(pmin, columns)), , drop = FALSE]
  best <- a
  best_value <- max(s %*% a)
  scale <- max(s)
  if (ncol(s) < 2L || !is.finite(scale) || scale <= 0) return(best)
  for (k in seq_len(300L)) {
    i <- which.max(s %*% a)
    a <- a * exp(-s[i, ] / scale / sqrt(k))
    a <- a / sum(a)
    v <- max(s %*% a)
    if (v < best_value) {
      best <- a
      best_value <- v
    }
  }
  best
}

# Whether design() is asked for a discrimination design.
is_discrimination <- function(criterion, rivals) {
  if (is.character(criterion) && length(criterion) == 1L && criterion %in% c("T", "KL")) {
    if (is.null(rivals)) read_rivals(NULL)
    return(TRUE)
  }
  if (!is.null(rivals)) {
    stop("'rivals' are for discrimination designs: give criterion = \"T\" (or \"KL\" for a GLM).", call. = FALSE)
  }
  FALSE
}

# The arguments of design() that discrimination designs do not take.
check_discrimination_arguments <- function(...) {
  given <- vapply(list(...), Negate(is.null), TRUE)
  names(given) <- c("interest", "prior", "n_prior", "n", "blocks", "whole_plots", "hard", "variance_ratio",
                    "sub_plots", "very_hard")
  if (any(given)) {
    stop(sprintf(paste("%s cannot be used with a discrimination design (criterion \"T\" or \"KL\"): only",
                       "approximate and exact designs of independent runs on a finite candidate set are computed."),
                 quote_names(names(given)[given])), call. = FALSE)
  }
}
