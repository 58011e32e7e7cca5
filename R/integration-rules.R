# Integration rules for priors on parameters: nodes and non-negative weights
# whose weighted sums approximate prior expectations. One-dimensional Gauss
# rules (Golub-Welsch), product Gauss rules over the standard variables of a
# prior (R/parameter-prior.R), quasi-Monte Carlo (Halton points, halton() of
# R/region.R), the default rule by dimension, and the refined rule that the
# integration check of a design recomputes under.

#' Integration rule for a prior on parameters
#'
#' The nodes (parameter values) and weights with which the prior expectation
#' of a design criterion is computed. Every continuous prior is an image of
#' independent standard variables (standard normal for `prior_normal()`,
#' `prior_lognormal()` on the log scale and `prior_mvnormal()` through the
#' Cholesky factor of `sigma`; uniform on \[0, 1\] for `prior_uniform()`):
#' * `"gauss"`: the product of one-dimensional Gauss rules with `nodes`
#'   nodes per standard variable, Gauss-Hermite for normal variables and
#'   Gauss-Legendre for uniform ones. Exact for polynomials of degree up to
#'   `2 * nodes - 1` in each standard variable; `nodes^d` nodes in all.
#' * `"qmc"`: `nodes` Halton points mapped through the inverse distribution
#'   functions, with equal weights.
#'
#' A `prior_sample()` enters as its draws with their weights, crossed with
#' the rule of the continuous parameters; fixed values are constants. The
#' default (`rule = NULL`) by the number \eqn{d} of continuous standard
#' variables: a single node when \eqn{d = 0}; `"gauss"` with 10, 6 and 4 nodes
#' per variable for \eqn{d} = 1, 2, 3 (10, 36 and 64 nodes); `"qmc"` with 512
#' points beyond. All weights are positive.
#'
#' @param prior A prior from [parameter_prior()].
#' @param rule `"gauss"`, `"qmc"`, or `NULL` for the default.
#' @param nodes For `"gauss"` the nodes per standard variable (1 to 100), for
#'   `"qmc"` the number of points (at least 2); `NULL` for the default.
#' @return A list of class `quillon_integration_rule`: `theta` (a matrix, one
#'   row per node and one column per parameter), `weight` (summing to 1),
#'   `rule`, `nodes`, `dimension` and `label` (the rule in words).
#' @seealso [parameter_prior()], [candidates()]
#' @examples
#' r <- integration_rule(parameter_prior(a = prior_normal(1, 2)), nodes = 3)
#' r$theta
#' sum(r$weight * r$theta^2)   # E a^2 = 1 + 4
#' @export
integration_rule <- function(prior, rule = NULL, nodes = NULL) {
  if (!inherits(prior, "quillon_parameter_prior")) {
    stop("'prior' must be a prior from parameter_prior().", call. = FALSE)
  }
  comps <- prior$components
  types <- unlist(lapply(comps, `[[`, "types"))
  d <- length(types)
  if (!is.null(rule) && (!is.character(rule) || length(rule) != 1L || !rule %in% c("gauss", "qmc"))) {
    stop("'rule' must be \"gauss\" (product Gauss rules) or \"qmc\" (quasi-Monte Carlo), or NULL for the default.",
         call. = FALSE)
  }
  rule <- rule %||% if (d <= 3L) "gauss" else "qmc"
  if (is.null(nodes)) nodes <- if (rule == "qmc") 512L else c(1L, 10L, 6L, 4L, 2L)[min(d, 4L) + 1L]
  limit <- if (rule == "gauss") c(1, 100) else c(2, 1e6)
  if (!is.numeric(nodes) || length(nodes) != 1L || !is.finite(nodes) || nodes != round(nodes) ||
      nodes < limit[1L] || nodes > limit[2L]) {
    stop(sprintf("'nodes' must be a whole number from %s to %s for rule \"%s\" (%s).", format(limit[1L]),
                 format(limit[2L], scientific = FALSE), rule,
                 if (rule == "gauss") "nodes per uncertain parameter" else "the number of points"), call. = FALSE)
  }
  nodes <- as.integer(nodes)
  if (rule == "gauss" && nodes^d > 1e5) {
    stop(sprintf(paste("'nodes' = %d per variable over %d uncertain variables makes %s nodes: give fewer, or",
                       "rule = \"qmc\"."), nodes, d, format(nodes^d, big.mark = ",")), call. = FALSE)
  }
  standard <- if (d == 0L) list(Z = matrix(0, 1L, 0L), weight = 1) else if (rule == "gauss") {
    product_gauss(types, nodes)
  } else {
    qmc_points(types, nodes)
  }
  theta <- matrix(0, nrow(standard$Z), 0L)
  weight <- standard$weight
  col <- 0L
  for (a in comps) {
    if (a$family == "fixed") {
      values <- matrix(a$arguments$value, nrow(theta), 1L)
    } else if (a$family == "prior_sample()") {
      # crossed with the nodes so far: every node with every draw
      draws <- a$arguments$draws
      k <- nrow(draws)
      rows <- rep(seq_len(nrow(theta)), times = k)
      theta <- theta[rows, , drop = FALSE]
      weight <- weight[rows] * rep(a$arguments$weights, each = length(weight))
      standard$Z <- standard$Z[rows, , drop = FALSE]
      values <- draws[rep(seq_len(k), each = length(rows) / k), , drop = FALSE]
    } else {
      dims <- col + seq_along(a$types)
      col <- col + length(a$types)
      values <- a$map(standard$Z[, dims, drop = FALSE])
    }
    theta <- cbind(theta, values)
  }
  colnames(theta) <- prior$parameters
  rownames(theta) <- NULL
  label <- if (d == 0L) "the prior's own points" else if (rule == "gauss") {
    sprintf("product Gauss rule, %d node%s per uncertain variable", nodes, if (nodes == 1L) "" else "s")
  } else {
    sprintf("quasi-Monte Carlo, %d Halton points", nodes)
  }
  structure(list(theta = theta, weight = weight / sum(weight), rule = rule, nodes = nodes, dimension = d,
                 label = label, prior = prior), class = "quillon_integration_rule")
}

#' @export
print.quillon_integration_rule <- function(x, ...) {
  cat(sprintf("Integration rule: %s; %d node%s over %s\n", x$label, nrow(x$theta),
              if (nrow(x$theta) == 1L) "" else "s", paste(colnames(x$theta), collapse = ", ")))
  invisible(x)
}

# The rule the integration check recomputes under: more nodes per variable
# (Gauss), four times the points (quasi-Monte Carlo); NULL when the rule is
# exact (no continuous variable).
refined_rule <- function(r) {
  if (r$dimension == 0L) return(NULL)
  nodes <- if (r$rule == "gauss") r$nodes + max(2L, as.integer(ceiling(r$nodes / 2))) else 4L * r$nodes
  if (r$rule == "gauss" && nodes^r$dimension > 1e5) nodes <- as.integer(floor(1e5^(1 / r$dimension)))
  if (r$rule == "gauss" && nodes <= r$nodes) return(integration_rule(r$prior, "qmc", 4096L))
  integration_rule(r$prior, r$rule, nodes)
}

# The product of one-dimensional Gauss rules, one per standard variable:
# list(Z, weight), one row of Z per node.
product_gauss <- function(types, n) {
  one <- list(normal = hermite_normal(n), uniform = legendre_unit(n))
  grid <- as.matrix(expand.grid(rep(list(seq_len(n)), length(types))))
  Z <- matrix(0, nrow(grid), length(types))
  weight <- rep(1, nrow(grid))
  for (j in seq_along(types)) {
    r <- one[[types[j]]]
    Z[, j] <- r$x[grid[, j]]
    weight <- weight * r$w[grid[, j]]
  }
  list(Z = Z, weight = weight)
}

# Halton points mapped to the standard variables, equal weights.
qmc_points <- function(types, n) {
  U <- halton(n, length(types))
  normal <- types == "normal"
  U[, normal] <- stats::qnorm(U[, normal])
  list(Z = U, weight = rep(1 / n, n))
}

# The n-point Gauss rule of a symmetric three-term recurrence (Golub and
# Welsch 1969): the nodes are the eigenvalues of the Jacobi matrix with
# off-diagonal `b`, the weights the squared first components of its
# eigenvectors (for a probability measure).
golub_welsch <- function(b) {
  n <- length(b) + 1L
  J <- matrix(0, n, n)
  if (n > 1L) J[cbind(1:(n - 1L), 2:n)] <- J[cbind(2:n, 1:(n - 1L))] <- b
  e <- eigen(J, symmetric = TRUE)
  ord <- order(e$values)
  x <- e$values[ord]
  x[abs(x) < 1e-14] <- 0
  w <- e$vectors[1L, ord]^2
  list(x = x, w = w / sum(w))
}

# Gauss-Hermite rule for the standard normal distribution (probabilists'
# Hermite polynomials: b_k = sqrt(k)).
hermite_normal <- function(n) golub_welsch(sqrt(seq_len(n - 1L)))

# Gauss-Legendre rule for the uniform distribution on [0, 1].
legendre_unit <- function(n) {
  k <- seq_len(n - 1L)
  r <- golub_welsch(k / sqrt(4 * k^2 - 1))
  list(x = (r$x + 1) / 2, w = r$w)
}
