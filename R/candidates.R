# Candidate sets: the points an experiment may use, and the information each
# point carries about the model's parameters.

#' Candidate set of a design problem
#'
#' Builds the finite set of points on which a design is sought, together with
#' what each point tells about the model's parameters. Candidates come as the
#' rows of a data frame, as in [stats::model.matrix()] or [expand.grid()].
#'
#' The kind of model follows from the arguments:
#' * **Linear models**: `model` is a one-sided formula over the columns of
#'   `data` (`~ x + I(x^2)`, `~ (a + b)^2 + I(a^2) + I(b^2)`). The regressors
#'   are the columns of `model.matrix(model, data)` and the parameters are
#'   named after them; factor levels that no candidate uses are dropped, as
#'   [stats::lm()] drops them.
#' * **Nonlinear models**, locally optimal at `theta` (a named numeric vector
#'   of parameter guesses): `model` is a one-sided formula whose right side is
#'   the mean function of the variables in `data` and the parameters named in
#'   `theta` (`~ e0 + emax * dose / (ed50 + dose)`), or a function
#'   `function(data, theta)` returning the mean of every row. The regressors
#'   are the gradient of the mean in `theta`: symbolic ([stats::deriv()])
#'   where possible, central differences otherwise.
#' * **Generalised linear models**: `family` is given as [stats::glm()]
#'   takes it (`binomial()`, `binomial` or `"binomial"`) and `theta` holds the
#'   coefficients of the linear formula `model`, named after the
#'   `model.matrix` columns (`(Intercept)`, `x`, ...) or unnamed in their
#'   order. The information of a point is \eqn{w(x) f f'} with
#'   \eqn{w = \mu'(\eta)^2 / V(\mu)} at \eqn{\eta = f'\theta}.
#' * **Heteroscedastic models**: `weights`, a non-negative efficiency per
#'   candidate, multiplies each point's information.
#' * **Information of rank above one** (several responses per run, or any
#'   model whose point information is not \eqn{f f'}): `information` gives
#'   one symmetric positive semi-definite m x m matrix per row of `data`, as
#'   a list or an m x m x N array. `model` may then be omitted, or be a formula that only
#'   names the parameters (`~ a + b + c`).
#'
#' **Parameters only roughly known.** For a nonlinear model or a GLM,
#' `theta` may be a matrix with one row per parameter guess (columns named
#' after the parameters). The result is then a list of candidate sets, one
#' per guess, carrying `prior_weights` (equal when omitted); [design()] on
#' such a list finds the design that maximises the weighted mean of the
#' local efficiencies.
#'
#' **A prior on the parameters.** `theta` may be a [parameter_prior()]:
#' the result (class `quillon_bayesian_candidates`) holds one candidate set
#' per node of the prior's integration rule (`rule`, `nodes`), and [design()]
#' on it finds the design that maximises the prior expectation of the
#' criterion (a pseudo-Bayesian design).
#'
#' @param model A one-sided formula, a function `function(data, theta)` for
#'   a nonlinear mean, or `NULL` when `information` is given.
#' @param data A data frame of candidate points, one row per candidate.
#' @param theta Parameter values: a named numeric vector for a nonlinear
#'   model or a GLM (for a GLM also unnamed, in the order of the
#'   `model.matrix` columns), a matrix of guesses (one row per guess), or a
#'   prior from [parameter_prior()].
#' @param family For a generalised linear model: a [stats::family()] object,
#'   a family function such as `poisson`, or its name (`"poisson"`).
#' @param weights Optional non-negative efficiency of each candidate.
#' @param information Optional point information matrices: a list of N
#'   symmetric m x m matrices or an m x m x N array.
#' @param prior_weights With a matrix `theta`: one non-negative weight per
#'   row of `theta`.
#' @param rule,nodes With `theta` a [parameter_prior()]: the integration rule
#'   of the prior and its number of nodes (see [integration_rule()]; `NULL`:
#'   the default by dimension).
#' @return An object of class `quillon_candidates`: a list with the
#'   candidate points (`$points`), the design variables (`$variables`), the
#'   parameter names (`$parameters`), the kind of model (`$kind`) and the
#'   data the engine works on. With a matrix `theta`, a list of them of
#'   class `quillon_candidates_list`.
#' @seealso [design()]
#' @examples
#' # Quadratic regression on [-1, 1]
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
#' x
#'
#' # Emax model, locally at a guess of its parameters
#' emax <- candidates(~ e0 + emax * dose / (ed50 + dose),
#'                    data.frame(dose = seq(0, 100, by = 1)),
#'                    theta = c(e0 = 0, emax = 1, ed50 = 15))
#' emax
#'
#' # Logistic regression
#' logit <- candidates(~ dose, data.frame(dose = seq(-3, 3, by = 0.05)),
#'                     family = binomial(),
#'                     theta = c("(Intercept)" = 0, dose = 1))
#' @export
candidates <- function(model, data, theta = NULL, family = NULL, weights = NULL, information = NULL,
                       prior_weights = NULL, rule = NULL, nodes = NULL) {
  if (missing(model)) model <- NULL
  if (missing(data)) stop("'data' is missing: give the candidate points as a data frame, one row per candidate.",
                          call. = FALSE)
  # Every argument is normalised here, before the kind of design space is
  # chosen, so that no space skips a check.
  on_region <- inherits(data, "quillon_region")
  if (!on_region) data <- check_candidate_data(data)
  family <- check_family(family, parent.frame())
  if (on_region && !is.null(information)) {
    stop("'information' cannot be used with a region: point information is given per row of a data frame.",
         call. = FALSE)
  }
  if (inherits(theta, "quillon_parameter_prior")) {
    if (!is.null(prior_weights)) stop("'prior_weights' cannot be combined with 'theta' as a parameter_prior().", call. = FALSE)
    return(bayesian_candidates(model, data, theta, family, weights, information, rule, nodes))
  }
  if (!is.null(rule) || !is.null(nodes)) {
    stop("'rule' and 'nodes' integrate a prior: give 'theta' as a parameter_prior().", call. = FALSE)
  }
  if (is.matrix(theta)) {
    return(candidates_for_guesses(model, data, theta, family, weights, information, prior_weights))
  }
  if (!is.null(prior_weights)) {
    stop("'prior_weights' needs 'theta' as a matrix with one row per parameter guess.", call. = FALSE)
  }
  if (on_region) return(region_candidates(model, data, theta, family, weights))
  finite_candidates(model, data, theta, family, weights, information)
}

check_candidate_data <- function(data) {
  if (is.matrix(data)) data <- as.data.frame(data)
  if (!is.data.frame(data)) stop("'data' must be a data frame of candidate points, one row per candidate.",
                                 call. = FALSE)
  if (nrow(data) == 0L) stop("'data' has no rows: a candidate set needs at least one point.", call. = FALSE)
  data
}

# `family` as glm() takes it: a family object, a family function such as
# poisson, or its name ("poisson").
check_family <- function(family, env) {
  if (is.null(family)) return(NULL)
  if (is.character(family)) {
    if (length(family) != 1L || is.na(family)) {
      stop("'family' as a name must be a single string such as \"poisson\".", call. = FALSE)
    }
    name <- family
    family <- tryCatch(get(name, mode = "function", envir = env), error = function(e) {
      stop(sprintf("'family' \"%s\" is not a family function such as \"binomial\" or \"poisson\".", name),
           call. = FALSE)
    })
  }
  if (is.function(family)) {
    family <- tryCatch(family(), error = function(e) {
      stop("'family' as a function must be a family function such as poisson or binomial (callable without ",
           "arguments): ", conditionMessage(e), call. = FALSE)
    })
  }
  if (!inherits(family, "family")) {
    stop("'family' must be a family object such as binomial() or poisson(), a family function or its name.",
         call. = FALSE)
  }
  family
}

# One candidate set per row of a matrix of parameter guesses.
candidates_for_guesses <- function(model, data, theta, family, weights, information, prior_weights) {
  on_region <- inherits(data, "quillon_region")
  if (is.numeric(theta) && is.null(colnames(theta)) && !is.null(family) && inherits(model, "formula") &&
      !on_region) {
    coefs <- colnames(linear_regressors(model, data)$regressors)
    if (ncol(theta) == length(coefs)) colnames(theta) <- coefs
  }
  if (!is.numeric(theta) || is.null(colnames(theta)) || on_region && any(!nzchar(colnames(theta)))) {
    stop("'theta' as a matrix must be numeric with one named column per parameter.", call. = FALSE)
  }
  if (nrow(theta) == 0L) stop("'theta' has no rows: give at least one parameter guess.", call. = FALSE)
  if (!is.null(information)) stop("'theta' as a matrix cannot be combined with 'information'.", call. = FALSE)
  k <- nrow(theta)
  if (is.null(prior_weights)) prior_weights <- rep(1, k)
  if (!is.numeric(prior_weights) || length(prior_weights) != k) {
    stop(sprintf("'prior_weights' must have one entry per row of 'theta' (%d).", k), call. = FALSE)
  }
  if (any(!is.finite(prior_weights)) || any(prior_weights < 0) || sum(prior_weights) <= 0) {
    stop("'prior_weights' must be non-negative and finite, with a positive sum.", call. = FALSE)
  }
  labels <- rownames(theta)
  if (is.null(labels)) {
    labels <- apply(theta, 1L, function(r) paste(colnames(theta), signif(r, 4), sep = " = ", collapse = ", "))
  }
  sets <- lapply(seq_len(k), function(i) {
    th <- theta[i, ]
    names(th) <- colnames(theta)
    candidates(model, data, theta = th, family = family, weights = weights)
  })
  names(sets) <- make.unique(labels)
  structure(sets, prior_weights = prior_weights / sum(prior_weights), class = "quillon_candidates_list")
}
