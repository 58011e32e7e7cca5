# Pseudo-Bayesian designs (class quillon_bayesian_design over quillon_design):
# the design on candidates under a prior (R/bayesian-candidates.R) that
# maximises the prior expectation of the D-criterion, computed under the
# prior's integration rule (R/integration-rules.R), its solver, its
# certificate, the integration check under a refined rule, and its methods.
#
# With nodes theta_k and weights q_k, F_k the candidates' regressors at
# theta_k (m x N) and M_k(w) = F_k W F_k' the design's information there:
#   Phi_B(w) = sum_k q_k log det M_k(w)            (to maximise; concave)
#   dbar(x)  = sum_k q_k f_k(x)' M_k^-1 f_k(x)     (its gradient in w)
# Equivalence theorem: w is optimal iff max dbar <= m (equality on the
# support, as sum_x w(x) dbar(x) = m). Certificate: for any design w*,
# log det M*_k - log det M_k <= m log(tr(M_k^-1 M*_k) / m) (AM-GM); take the
# q-weighted mean and use Jensen's inequality (log is concave):
#   Phi_B(w*) - Phi_B(w) <= m log(sum_x w*(x) dbar(x) / m) <= m log(max dbar / m),
# so exp((Phi_B(w) - Phi_B(w*)) / m) >= m / max dbar: the design's efficiency
# (the ratio of the determinants' geometric means, to the power 1/m) is at
# least m / max dbar. $value is -Phi_B / m, the loss of a D-design, so that
# the efficiency of one design against another is exp(value_ref - value_d).

#' @section Designs under a prior:
#' On candidates built with `theta` a [parameter_prior()], `design()`
#' maximises the prior expectation of the log determinant of the information
#' (a pseudo-Bayesian D-optimal design), computed with the prior's
#' integration rule (nodes \eqn{\theta_k}, weights \eqn{q_k}; see
#' [integration_rule()]): \eqn{\Phi_B = \sum_k q_k \log\det M(\xi,
#' \theta_k)}. Its sensitivity is the expected \eqn{\bar d(x) = \sum_k q_k
#' f_k(x)' M_k^{-1} f_k(x)}, minus \eqn{m}; by the equivalence theorem the
#' design is optimal when \eqn{\max \bar d = m}, and its efficiency
#' \eqn{\exp((\Phi_B(\xi) - \Phi_B^*)/m)} is at least \eqn{m / \max \bar
#' d} (AM-GM at each node, then Jensen's inequality over the prior). The
#' solver optimises the weights on the support by Newton steps on the
#' simplex and adds the candidates whose expected sensitivity is largest,
#' one engine pass per node, until the bound reaches `control$efficiency`.
#' The result (class `quillon_bayesian_design`) also carries
#' `$expected_log_det` and `$integration`: the design's expected log
#' determinant and largest sensitivity recomputed under a refined rule (more
#' nodes per variable, or four times the quasi-random points), with a
#' warning when the bound under it falls below the target (the rule is then
#' too coarse for the design to be trusted to the target). Only the
#' D-criterion on all parameters, approximate designs and candidate sets
#' given as data frames are available under a prior for now.
#' @rdname design
#' @order 5
#' @export
design.quillon_bayesian_candidates <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL,
                                               n = NULL, control = design_control(), runs = NULL, ...) {
  call <- generic_call(match.call())
  check_control(control)
  check_no_dots(...)
  if (!identical(criterion, "D")) {
    stop(paste("'criterion' under a prior on the parameters must be \"D\" (the expected log determinant);",
               "other criteria are not available yet."), call. = FALSE)
  }
  if (!is.null(interest)) {
    stop("'interest' is not available under a prior yet: the design is on all parameters.", call. = FALSE)
  }
  if (!is.null(prior) || !is.null(n_prior) || !is.null(n)) {
    stop("'prior', 'n_prior' and 'n' (designs in stages) are not available under a prior on the parameters yet.",
         call. = FALSE)
  }
  if (!is.null(runs)) {
    stop("'runs': exact designs under a prior on the parameters are not available yet; only approximate designs.",
         call. = FALSE)
  }
  if (any(vapply(x$sets, function(s) s$engine$matrix_mode != 0L, TRUE))) {
    stop("'x' must carry one regressor vector per candidate (no point information matrices).", call. = FALSE)
  }
  run <- bayes_solve(x, control)
  d <- bayesian_result(x, run$index, run$weight)
  d$iterations <- run$iterations
  d$converged <- d$efficiency >= control$efficiency
  d$status <- stop_status(d$converged, control, run$iterations, d$efficiency, d$value)
  d$integration <- integration_check(x, d, control$efficiency)
  d$call <- call
  d
}

# A design of the user's own judged under the prior (no target: the
# integration check reports, never warns).
#' @export
as_design.quillon_bayesian_candidates <- function(x, points, weights = NULL, criterion = "D", interest = NULL) {
  if (!identical(criterion, "D") || !is.null(interest)) {
    stop("'criterion' and 'interest': under a prior a design is judged by the expected D-criterion on all parameters.",
         call. = FALSE)
  }
  at <- space_locate(x$sets[[1L]], points)
  d <- bayesian_result(x, at, check_support_weights(weights, length(at)))
  class(d) <- c("quillon_given_design", class(d))
  d$status <- user_design_status(NULL)
  d$integration <- integration_check(x, d, NULL)
  d
}

# The regressor matrices of the nodes (references to the candidate sets'
# own, never copies).
node_regressors <- function(sets) lapply(sets, function(s) s$engine$matrix)

# The information matrices M_k of the support `index` with weights `w`.
node_information <- function(Fs, index, w) {
  lapply(Fs, function(F) {
    S <- F[, index, drop = FALSE]
    M <- S %*% (w * t(S))
    (M + t(M)) / 2
  })
}

log_det <- function(M) {
  R <- tryCatch(chol(M), error = function(e) NULL)
  if (is.null(R) || any(diag(R) <= 0)) return(-Inf)
  2 * sum(log(diag(R)))
}

# Phi_B of a support under the nodes' weights q. The information of every
# node at once: entry (a, b) of M_k for all k is one vector, and the
# Cholesky factor is computed on such vectors, so that the cost in R does
# not grow with the number of nodes.
bayes_value <- function(Fs, q, index, w, G = support_regressors(Fs, index)) {
  m <- length(G)
  L <- vector("list", m * m)
  logdet <- numeric(length(q))
  for (j in seq_len(m)) {
    for (i in j:m) {
      v <- as.vector((G[[i]] * G[[j]]) %*% w)
      for (k in seq_len(j - 1L)) v <- v - L[[(k - 1L) * m + i]] * L[[(k - 1L) * m + j]]
      if (i == j) {
        ok <- v > 0
        v <- sqrt(pmax(v, 0))
        logdet <- logdet + ifelse(ok, 2 * log(v), -Inf)
      } else {
        v <- v / L[[(j - 1L) * m + j]]
      }
      L[[(j - 1L) * m + i]] <- v
    }
  }
  if (any(!is.finite(logdet[q > 0]))) return(-Inf)
  sum(q[q > 0] * logdet[q > 0])
}

# The regressors of the support `index` at every node: one K x s matrix per
# parameter (row k: the nodes' k-th regressor at the support points).
support_regressors <- function(Fs, index) {
  m <- nrow(Fs[[1L]])
  S <- vapply(Fs, function(F) F[, index, drop = FALSE], matrix(0, m, length(index)))
  lapply(seq_len(m), function(a) t(matrix(S[a, , ], length(index))))
}

# dbar at every candidate: one pass of the engine per node.
bayes_sensitivity <- function(Fs, q, index, w) {
  m <- nrow(Fs[[1L]])
  zero <- matrix(0, m, m)
  Ms <- node_information(Fs, index, w)
  d <- numeric(ncol(Fs[[1L]]))
  for (k in seq_along(Fs)) {
    d <- d + q[k] * (directional_deriv_cpp(0L, diag(1, m), 0L, Fs[[k]], Ms[[k]], zero)[, 1L] + m)
  }
  d
}

# A step `dw` from the weights `w` (gradient `g`, criterion `value`) cut at
# the boundary of the simplex and backtracked until the criterion rises
# enough; NULL when it does not, or when it would remove a point whose
# gradient is above m (the point still raises the criterion).
simplex_step <- function(Fs, q, index, w, g, m, value, dw, G = support_regressors(Fs, index)) {
  neg <- which(dw < 0)
  ratio <- -w[neg] / dw[neg]
  blocked <- length(neg) && min(ratio) <= 1
  if (blocked && g[neg[which.min(ratio)]] > m) return(NULL)
  t <- if (blocked) min(ratio) else 1
  slope <- sum(g * dw)
  while (t >= 1e-14) {
    trial <- pmax(w + t * dw, 0)
    if (blocked && t == min(ratio)) trial[neg[which.min(ratio)]] <- 0
    new <- bayes_value(Fs, q, index, trial / sum(trial), G)
    if (is.finite(new) && new >= value + 1e-4 * t * slope) return(trial / sum(trial))
    t <- t / 2
  }
  NULL
}

# The optimal weights on the support `index` (from `w`): Newton steps on the
# simplex (the gradient is dbar on the support, the Hessian
# -sum_k q_k (F_k' M_k^-1 F_k)^2 elementwise), each cut at the boundary of
# the simplex, where the point that reaches weight 0 leaves the support
# (unless its gradient is above m: the point still raises the criterion, and
# a multiplicative step w_i g_i / m is taken instead).
bayes_weights <- function(Fs, q, index, w, max_steps = 200L) {
  m <- nrow(Fs[[1L]])
  for (step in seq_len(max_steps)) {
    FS <- lapply(Fs, function(F) F[, index, drop = FALSE])
    s <- length(index)
    g <- numeric(s)
    H <- matrix(0, s, s)
    value <- 0
    for (k in seq_along(FS)) {
      M <- FS[[k]] %*% (w * t(FS[[k]]))
      R <- chol((M + t(M)) / 2)
      B <- backsolve(R, FS[[k]], transpose = TRUE)
      A <- crossprod(B)
      g <- g + q[k] * diag(A)
      H <- H - q[k] * A * A
      value <- value + q[k] * 2 * sum(log(diag(R)))
    }
    if (max(g) - min(g) <= 1e-10 * m) break
    ridge <- 1e-12 * max(abs(diag(H)))
    K <- rbind(cbind(H - diag(ridge, s), 1), c(rep(1, s), 0))
    dw <- tryCatch(solve(K, c(-g, 0))[seq_len(s)], error = function(e) NULL)
    moved <- NULL
    G <- support_regressors(Fs, index)
    if (!is.null(dw) && sum(g * dw) > 0) moved <- simplex_step(Fs, q, index, w, g, m, value, dw, G)
    # the multiplicative step w_i g_i / m (monotone, keeps every weight positive)
    if (is.null(moved)) moved <- simplex_step(Fs, q, index, w, g, m, value, w * g / m - w, G)
    if (is.null(moved)) break
    w <- moved
    keep <- w > 1e-13
    index <- index[keep]
    w <- w[keep] / sum(w[keep])
  }
  list(index = index, weight = w)
}

# The start: the locally D-optimal design at the node of largest weight and
# points spread over the candidates, with equal weights; more spread points
# while the information is singular at some node.
bayes_start <- function(x, Fs, control) {
  m <- length(x$parameters)
  N <- ncol(Fs[[1L]])
  k0 <- which.max(x$q)
  local <- solve_randomized(x$sets[[k0]], list(order = 0L, wb = diag(1, m), base = matrix(0, m, m)),
                            utils::modifyList(control, list(efficiency = 0.99, trace = FALSE)))
  for (spread in c(2L * m + 2L, 4L * m + 4L, N)) {
    index <- unique(c(local$index, as.integer(round(seq(1, N, length.out = min(N, spread))))))
    w <- rep(1 / length(index), length(index))
    if (is.finite(bayes_value(Fs, x$q, index, w))) return(list(index = index, weight = w))
  }
  stop(paste("the candidate points cannot estimate every parameter at every node of the prior (the information",
             "is singular, in double precision, at some node even with all candidates): widen the candidate set,",
             "narrow the prior, or give fewer 'nodes' (the outer nodes of a wide prior lie far in its tails)."),
       call. = FALSE)
}

# Exchange on the support: optimal weights on it, then a pass over all
# candidates, adding those whose dbar is above m (a step of the best length
# towards them), until the bound
# m / max dbar reaches the target or max_iter passes have run.
bayes_solve <- function(x, control) {
  Fs <- node_regressors(x$sets)
  q <- x$q
  m <- length(x$parameters)
  start <- bayes_start(x, Fs, control)
  index <- start$index
  w <- start$weight
  iter <- 0L
  repeat {
    iter <- iter + 1L
    opt <- bayes_weights(Fs, q, index, w)
    index <- opt$index
    w <- opt$weight
    dbar <- bayes_sensitivity(Fs, q, index, w)
    bound <- m / max(dbar)
    if (control$trace) cat(sprintf("iteration %d: %d support points, efficiency >= %.8f\n", iter, length(index), bound))
    if (bound >= control$efficiency || iter >= control$max_iter) break
    best <- order(dbar, decreasing = TRUE)
    add <- setdiff(best[1L], index)
    if (!length(add)) break
    # a vertex-direction step towards the added points, of the best length
    trial <- function(a) c(w * (1 - a), rep(a / length(add), length(add)))
    index <- c(index, add)
    G <- support_regressors(Fs, index)
    a <- stats::optimize(function(a) bayes_value(Fs, q, index, trial(a), G), c(0, 1), maximum = TRUE, tol = 1e-6)$maximum
    w <- trial(max(a, 1e-8))
  }
  list(index = index, weight = w, iterations = iter)
}

# The design object of a support under the prior's rule.
bayesian_result <- function(x, index, weight) {
  support <- sort_support(index, weight)
  index <- support$index
  weight <- support$weight
  Fs <- node_regressors(x$sets)
  m <- length(x$parameters)
  Ms <- node_information(Fs, index, weight)
  phi <- sum(x$q * vapply(Ms, log_det, 0))
  max_d <- max(bayes_sensitivity(Fs, x$q, index, weight)) - m
  info <- Reduce(`+`, Map(`*`, x$q, Ms))
  dimnames(info) <- list(x$parameters, x$parameters)
  first <- x$sets[[1L]]
  new_design(list(points = support_points(first, first$variables, index, weight), index = index, weight = weight,
                  criterion = "D", order = 0L, interest = matrix(diag(1, m), m, dimnames = list(x$parameters, x$parameters)),
                  base = matrix(0, m, m, dimnames = list(x$parameters, x$parameters)), information = info,
                  value = -phi / m, efficiency = single_bound(0L, -phi / m, max_d, m), max_sensitivity = max_d,
                  candidates = first, bayesian = x, expected_log_det = phi),
             "quillon_bayesian_design")
}

# The design's Phi_B and largest sensitivity recomputed under a refined rule
# (more nodes): their differences, and the bound under that rule, with a
# warning when that bound is below the `target` efficiency. NULL when the
# prior's rule is exact (fixed values and weighted samples only).
integration_check <- function(x, d, target) {
  r <- refined_rule(x$integration)
  if (is.null(r)) return(NULL)
  Fs <- node_regressors(x$build(r))
  m <- length(x$parameters)
  phi <- bayes_value(Fs, r$weight, d$index, d$weight)
  max_d <- max(bayes_sensitivity(Fs, r$weight, d$index, d$weight)) - m
  out <- list(rule = r$label, nodes = nrow(r$theta), expected_log_det = phi,
              value_change = phi - d$expected_log_det, max_sensitivity = max_d,
              max_sensitivity_change = max_d - d$max_sensitivity, efficiency = single_bound(0L, -phi / m, max_d, m))
  if (!is.null(target) && out$efficiency < target) {
    warning(sprintf(paste("the integration rule may be too coarse: under a refined rule (%s, %d nodes) the",
                          "design's efficiency bound is %s, below the target %s (expected log det changes by %s).",
                          "Give more 'nodes' in candidates()."),
                    r$label, out$nodes, format_bound(out$efficiency), target_text(list(efficiency = target)),
                    format(out$value_change, digits = 3)), call. = FALSE)
  }
  out
}

#' @exportS3Method
design_title.quillon_bayesian_design <- function(x) "Bayesian D-optimal"

#' @exportS3Method
print_value.quillon_bayesian_design <- function(x) {
  b <- x$bayesian
  cat(sprintf("Criterion D under the prior: expected log det(M) = %s (larger is better)\n  value %s = -E log det(M) / %d (smaller is better), over\n",
              format(x$expected_log_det, digits = 8), format(x$value, digits = 8), length(b$parameters)))
  for (a in b$prior$components) {
    cat(sprintf("  %s %s %s\n", paste(a$parameters, collapse = ", "), if (a$family == "fixed") "=" else "~",
                describe_component(a)))
  }
  cat(sprintf("  integrated by %s (%d node%s)\n", b$integration$label, length(b$q), if (length(b$q) == 1L) "" else "s"))
}

#' @exportS3Method
print_certificate.quillon_bayesian_design <- function(x) {
  cat(sprintf("Efficiency >= %s (largest expected sensitivity %s): m / max of the expected f' M^-1 f\n",
              format_bound(x$efficiency), format_sensitivity(x)))
  chk <- x$integration
  if (!is.null(chk)) {
    cat(sprintf(paste0("Integration check under %s (%d nodes): expected log det changes by %s, largest",
                       " sensitivity by %s; efficiency >= %s there\n"),
                chk$rule, chk$nodes, format(chk$value_change, digits = 3),
                format(chk$max_sensitivity_change, digits = 3), format_bound(chk$efficiency)))
  }
}

#' @exportS3Method
summary_details.quillon_bayesian_design <- function(object) list()

# dbar - m at the locations `at` of the candidate set (NULL: all of them).
#' @exportS3Method
sensitivity_function.quillon_bayesian_design <- function(d) {
  b <- d$bayesian
  m <- length(b$parameters)
  function(at) {
    Fs <- node_regressors(b$sets)
    if (!is.null(at)) Fs <- lapply(Fs, function(F) cbind(F[, d$index, drop = FALSE], F[, at, drop = FALSE]))
    index <- if (is.null(at)) d$index else seq_along(d$index)
    s <- bayes_sensitivity(Fs, b$q, index, d$weight) - m
    if (is.null(at)) s else s[-seq_along(d$index)]
  }
}

#' @rdname verify
#' @export
verify.quillon_bayesian_design <- function(d, tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  found <- space_search(d$candidates, sensitivity_function(d), d$index)
  out <- verify_result(d, found, single_bound(0L, d$value, found$max_d, length(d$bayesian$parameters)), tol)
  out$search <- found$sentence
  out
}

# The efficiency of `d` against a Bayesian design, under the reference's
# prior and rule: exp((Phi_B(d) - Phi_B(reference)) / m), 0 when `d` cannot
# estimate the parameters at some node.
#' @export
efficiency.quillon_bayesian_design <- function(d, reference) {
  b <- reference$bayesian
  at <- space_design_locations(reference$candidates, d)
  m <- length(b$parameters)
  phi <- bayes_value(node_regressors(b$sets), b$q, at, as.numeric(d$weight))
  if (!is.finite(phi)) return(0)
  exp((phi - reference$expected_log_det) / m)
}

# The rounded design against `d` under the prior.
#' @exportS3Method
rounding_efficiency.quillon_bayesian_design <- function(d, count, n) {
  keep <- count > 0L
  b <- d$bayesian
  phi <- bayes_value(node_regressors(b$sets), b$q, d$index[keep], count[keep] / n)
  if (!is.finite(phi)) 0 else exp((phi - d$expected_log_det) / length(b$parameters))
}

# A Bayesian design's $information is the prior mean of the nodes'
# information.
#' @exportS3Method
validate_design.quillon_bayesian_design <- function(d, name = "d", information = TRUE) {
  validate_design.quillon_design(d, name, information = FALSE)
  b <- d$bayesian
  if (!inherits(b, "quillon_bayesian_candidates")) {
    stop(sprintf("'%s' is not a valid design: its $bayesian is not a candidate set under a prior.", name),
         call. = FALSE)
  }
  if (information) {
    info <- Reduce(`+`, Map(`*`, b$q, node_information(node_regressors(b$sets), d$index, d$weight)))
    if (max(abs(info - d$information)) > 1e-8 * max(1, max(abs(info)))) {
      stop(sprintf(paste("'%s' is not a valid design: its $information is not the prior mean information of its",
                         "support and weights. Make designs with design()."), name), call. = FALSE)
    }
  }
  invisible(d)
}
