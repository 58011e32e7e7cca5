# Priors on the parameters of a nonlinear model or a GLM: the distributions
# (prior_normal(), prior_lognormal(), prior_uniform(), prior_mvnormal(),
# prior_sample()), parameter_prior() that gathers them with fixed values, and
# their print methods. How a prior is integrated: R/integration-rules.R; the
# candidate sets at its nodes and the designs: R/bayesian-design.R.
#
# Every continuous prior is the image of independent standard variables (a
# standard normal, or a uniform on [0, 1]) under a map to the parameters: a
# component holds `types` (one per standard variable) and `map(Z)`, the
# parameter values (one column per parameter) of a matrix Z of standard
# values (one row per node). A weighted sample is discrete and is kept as it
# is; fixed values are constants.

#' Priors on model parameters
#'
#' Distributions of uncertain parameters, gathered by `parameter_prior()`
#' and given to [candidates()] as `theta`: the design then maximises the
#' prior expectation of the criterion (a pseudo-Bayesian design; see
#' [design()], section Designs under a prior).
#'
#' In `parameter_prior()` each named argument gives one parameter: a fixed
#' number, or a distribution of one parameter (`prior_normal()`,
#' `prior_lognormal()`, `prior_uniform()`). Distributions of several
#' parameters together (`prior_mvnormal()`, `prior_sample()`) are given
#' unnamed: their `mean` or the columns of their `draws` name the
#' parameters. Distinct arguments are independent.
#'
#' @param ... For `parameter_prior()`: named fixed values and distributions of
#'   one parameter, and unnamed distributions of several.
#' @param mean,sd The normal distribution's mean and standard deviation
#'   (`sd > 0`). For `prior_mvnormal()`, `mean` is a named vector (one entry
#'   per parameter) and `sigma` its covariance matrix (symmetric, positive
#'   definite).
#' @param meanlog,sdlog The mean and standard deviation of the parameter's
#'   logarithm (`sdlog > 0`): the parameter is positive.
#' @param min,max The bounds of a uniform distribution (`min < max`).
#' @param sigma The covariance matrix of `prior_mvnormal()`.
#' @param draws A matrix or data frame of parameter values, one row per draw
#'   and one named column per parameter (a discrete prior, or a sample from
#'   any prior).
#' @param weights The weight of each draw (non-negative, positive sum; equal
#'   when omitted).
#' @return `parameter_prior()`: an object of class
#'   `quillon_parameter_prior`. The others: a distribution, of class
#'   `quillon_prior_component`.
#' @seealso [candidates()], [integration_rule()]
#' @examples
#' p <- parameter_prior(e0 = 0, emax = 1, ed50 = prior_lognormal(log(15), 0.5))
#' p
#' parameter_prior(prior_mvnormal(c(a = 1, b = 2), diag(c(0.1, 0.2))), c = prior_uniform(0, 1))
#'
#' # A dose-finding design under the prior (Bayesian D-optimal)
#' x <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = 0:100), theta = p)
#' design(x)
#' @export
parameter_prior <- function(...) {
  args <- list(...)
  if (!length(args)) stop("parameter_prior() needs at least one parameter.", call. = FALSE)
  labels <- names(args) %||% rep("", length(args))
  components <- vector("list", length(args))
  for (i in seq_along(args)) {
    a <- args[[i]]
    label <- labels[i]
    what <- if (nzchar(label)) sprintf("'%s'", label) else sprintf("argument %d", i)
    if (is.numeric(a) && !inherits(a, "quillon_prior_component")) {
      if (!nzchar(label)) {
        stop(sprintf("argument %d of parameter_prior() is a number without a name: write name = value.", i),
             call. = FALSE)
      }
      if (length(a) != 1L || !is.finite(a)) {
        stop(sprintf("%s in parameter_prior() must be a single finite number or a prior such as prior_normal().",
                     what), call. = FALSE)
      }
      components[[i]] <- fixed_component(label, as.numeric(a))
      next
    }
    if (!inherits(a, "quillon_prior_component")) {
      stop(sprintf(paste("%s in parameter_prior() must be a number or a prior (prior_normal(), prior_lognormal(),",
                         "prior_uniform(), prior_mvnormal() or prior_sample()), not %s."), what, describe_class(a)),
           call. = FALSE)
    }
    if (is.null(a$parameters)) {
      if (!nzchar(label)) {
        stop(sprintf("argument %d of parameter_prior() is a prior of one parameter without a name: write name = %s.",
                     i, a$family), call. = FALSE)
      }
      a$parameters <- label
    } else if (nzchar(label)) {
      stop(sprintf(paste("%s in parameter_prior(): give %s unnamed; its %s name the parameters (%s)."), what,
                   a$family, if (a$family == "prior_sample()") "columns of 'draws'" else "entries of 'mean'",
                   quote_names(a$parameters)), call. = FALSE)
    }
    components[[i]] <- a
  }
  pars <- unlist(lapply(components, `[[`, "parameters"))
  if (anyDuplicated(pars)) {
    stop(sprintf("parameter_prior() gives parameter '%s' more than once.", pars[anyDuplicated(pars)]), call. = FALSE)
  }
  structure(list(components = components, parameters = pars), class = "quillon_parameter_prior")
}

#' @rdname parameter_prior
#' @export
prior_normal <- function(mean, sd) {
  check_prior_number(mean, "mean", "prior_normal")
  check_prior_number(sd, "sd", "prior_normal", positive = TRUE)
  univariate_component("normal", list(mean = mean, sd = sd), "normal", function(z) mean + sd * z)
}

#' @rdname parameter_prior
#' @export
prior_lognormal <- function(meanlog, sdlog) {
  check_prior_number(meanlog, "meanlog", "prior_lognormal")
  check_prior_number(sdlog, "sdlog", "prior_lognormal", positive = TRUE)
  univariate_component("lognormal", list(meanlog = meanlog, sdlog = sdlog), "normal",
                       function(z) exp(meanlog + sdlog * z))
}

#' @rdname parameter_prior
#' @export
prior_uniform <- function(min, max) {
  check_prior_number(min, "min", "prior_uniform")
  check_prior_number(max, "max", "prior_uniform")
  if (min >= max) {
    stop(sprintf("'min' (%s) must be below 'max' (%s) in prior_uniform().", format(min), format(max)), call. = FALSE)
  }
  univariate_component("uniform", list(min = min, max = max), "uniform", function(u) min + (max - min) * u)
}

#' @rdname parameter_prior
#' @export
prior_mvnormal <- function(mean, sigma) {
  if (!is.numeric(mean) || !length(mean) || any(!is.finite(mean)) || is.null(names(mean)) ||
      any(!nzchar(names(mean)))) {
    stop("'mean' of prior_mvnormal() must be a named numeric vector of finite values, one per parameter.",
         call. = FALSE)
  }
  p <- length(mean)
  if (!is.numeric(sigma) || !is.matrix(sigma) || any(dim(sigma) != p) || any(!is.finite(sigma))) {
    stop(sprintf("'sigma' of prior_mvnormal() must be a finite %d x %d covariance matrix (one row per entry of 'mean').",
                 p, p), call. = FALSE)
  }
  if (max(abs(sigma - t(sigma))) > 1e-10 * max(abs(sigma))) {
    stop("'sigma' of prior_mvnormal() must be symmetric.", call. = FALSE)
  }
  R <- tryCatch(chol(sigma), error = function(e) NULL)
  if (is.null(R) || min(diag(R)) <= 1e-12 * sqrt(max(diag(sigma)))) {
    stop(paste("'sigma' of prior_mvnormal() must be positive definite: for a parameter known exactly give it as",
               "a fixed number in parameter_prior() instead."), call. = FALSE)
  }
  mean <- mean[]
  structure(list(family = "prior_mvnormal()", parameters = names(mean), types = rep("normal", p),
                 arguments = list(mean = mean, sigma = sigma),
                 map = function(Z) sweep(Z %*% R, 2L, mean, `+`)),
            class = "quillon_prior_component")
}

#' @rdname parameter_prior
#' @export
prior_sample <- function(draws, weights = NULL) {
  if (is.data.frame(draws)) {
    if (!all(vapply(draws, is.numeric, TRUE))) stop("'draws' of prior_sample() must have numeric columns.", call. = FALSE)
    draws <- as.matrix(draws)
  }
  if (!is.numeric(draws) || !is.matrix(draws) || !nrow(draws) || is.null(colnames(draws)) ||
      any(!nzchar(colnames(draws)))) {
    stop(paste("'draws' of prior_sample() must be a numeric matrix or data frame with one row per draw and one",
               "named column per parameter."), call. = FALSE)
  }
  if (any(!is.finite(draws))) stop("'draws' of prior_sample() must be finite.", call. = FALSE)
  k <- nrow(draws)
  if (is.null(weights)) weights <- rep(1, k)
  if (!is.numeric(weights) || length(weights) != k || any(!is.finite(weights)) || any(weights < 0) ||
      sum(weights) <= 0) {
    stop(sprintf("'weights' of prior_sample() must be %d non-negative finite numbers (one per row of 'draws') with a positive sum.",
                 k), call. = FALSE)
  }
  keep <- weights > 0
  structure(list(family = "prior_sample()", parameters = colnames(draws), types = character(),
                 arguments = list(draws = draws[keep, , drop = FALSE], weights = weights[keep] / sum(weights))),
            class = "quillon_prior_component")
}

check_prior_number <- function(v, name, fun, positive = FALSE) {
  if (!is.numeric(v) || length(v) != 1L || !is.finite(v) || positive && v <= 0) {
    stop(sprintf("'%s' of %s() must be a single finite number%s.", name, fun, if (positive) " above 0" else ""),
         call. = FALSE)
  }
  invisible(v)
}

univariate_component <- function(kind, arguments, type, map) {
  structure(list(family = sprintf("prior_%s()", kind), kind = kind, parameters = NULL, types = type,
                 arguments = arguments, map = function(Z) matrix(map(Z[, 1L]), ncol = 1L)),
            class = "quillon_prior_component")
}

fixed_component <- function(name, value) {
  structure(list(family = "fixed", parameters = name, types = character(), arguments = list(value = value)),
            class = "quillon_prior_component")
}

# The distribution in words, as in "lognormal(meanlog = 2.708, sdlog = 0.5)".
describe_component <- function(a, digits = 4) {
  num <- function(v) format(signif(v, digits))
  switch(a$family,
         fixed = sprintf("%s (fixed)", num(a$arguments$value)),
         "prior_normal()" = sprintf("normal(mean = %s, sd = %s)", num(a$arguments$mean), num(a$arguments$sd)),
         "prior_lognormal()" = sprintf("lognormal(meanlog = %s, sdlog = %s)", num(a$arguments$meanlog),
                                       num(a$arguments$sdlog)),
         "prior_uniform()" = sprintf("uniform(min = %s, max = %s)", num(a$arguments$min), num(a$arguments$max)),
         "prior_mvnormal()" = sprintf("multivariate normal, means %s, sd %s",
                                      paste(num(a$arguments$mean), collapse = ", "),
                                      paste(num(sqrt(diag(a$arguments$sigma))), collapse = ", ")),
         "prior_sample()" = sprintf("weighted sample of %d draws", nrow(a$arguments$draws)))
}

#' @export
print.quillon_prior_component <- function(x, ...) {
  cat(if (is.null(x$parameters)) "Prior of one parameter: " else
    sprintf("Prior of %s: ", paste(x$parameters, collapse = ", ")), describe_component(x), "\n", sep = "")
  invisible(x)
}

#' @export
print.quillon_parameter_prior <- function(x, ...) {
  cat(sprintf("Prior on %d parameter%s:\n", length(x$parameters), if (length(x$parameters) == 1L) "" else "s"))
  for (a in x$components) {
    cat(sprintf("  %s %s %s\n", paste(a$parameters, collapse = ", "), if (a$family == "fixed") "=" else "~",
                describe_component(a)))
  }
  invisible(x)
}
