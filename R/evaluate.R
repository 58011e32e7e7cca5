# Evaluating a design as it will be run: evaluate() takes a design of the
# package or a data frame of runs made elsewhere, codes the variables, builds
# the model matrix and the information under the run structure (independent
# runs, fixed or random blocks, whole plots), and collects what the
# power (R/power.R) and the diagnostics (R/diagnostics.R) compute from them.
# The result, class quillon_evaluation, is printed and plotted by
# R/evaluation-methods.R.

#' Power and diagnostics of a design
#'
#' Evaluates an exact design as it will be run: the power of the test of each
#' model term for a stated effect size, the prediction variance over the
#' design space (the fraction-of-design-space curve), variance inflation
#' factors, the correlations of the model terms and of the two-factor
#' interactions left out, and the alias matrix of those interactions.
#'
#' @section Effect size and coding:
#' `effect` is the change in the response, in units of the residual
#' standard deviation \eqn{\sigma}, between the low and the high level of a
#' coded factor: each continuous variable is coded to \eqn{[-1, 1]} over its
#' range in the design space (the bounds of a [region()], the range of the
#' candidate points, or for a data frame the range given in `coding` or else
#' the range of the runs), so `effect = 2` means a coefficient of 1 on the
#' coded scale, the convention of the established design tools. Every term
#' (main effects, interactions, powers) gets coefficients of size
#' `effect / 2`. A categorical variable is coded by sum-to-zero contrasts and
#' its coefficients alternate in sign (`effect / 2`, `-effect / 2`, ...).
#'
#' @section Tests and degrees of freedom:
#' The power of a parameter is that of the two-sided t test (the F test with
#' one numerator degree of freedom), of an effect with several parameters (a
#' categorical variable with more than two levels) that of the F test of all
#' of them; both from the noncentral F distribution with noncentrality
#' \eqn{\lambda = \beta' C'[C (X'V^{-1}X)^{-1} C']^{-1} C \beta}.
#' The denominator degrees of freedom: \eqn{n - p} for independent runs;
#' \eqn{n - p - (b - 1)} with \eqn{b} fixed blocks (block effects in the
#' model, sum-to-zero coded); for random blocks and whole plots
#' (\eqn{V = I + \eta Z Z'}) the containment approximation: a parameter whose
#' column is constant within every group (block or whole plot) is tested on
#' the number of groups minus the number of such parameters, every other one
#' on \eqn{n} minus the number of groups minus the number of the other
#' parameters.
#'
#' @section Prediction variance:
#' The relative prediction variance \eqn{v(x) = f(x)'(X'V^{-1}X)^{-1}f(x)}
#' (in units of \eqn{\sigma^2}; with fixed blocks, of the mean over blocks)
#' at the points of the design space: the candidate points of a candidate
#' set, the points a region's solver starts from, or for a data frame the
#' points given in `space` (by default the corners, midpoints and centre of
#' the coded box of the continuous variables for every level combination).
#' `$fds` holds the sorted values against the fraction of the space;
#' `$prediction` the mean, median, 90% quantile and maximum. For a design of
#' the package (a linear model), `$efficiencies` gives its D-, A- and
#' I-efficiencies per run against the certified approximate optimum for
#' independent runs on its space (certified lower bounds: the optimum's own
#' bound times the ratio of the criteria, on the package's parameters) and
#' its G-efficiency \eqn{m / \max_x n v(x)} over the points of the space
#' evaluated (on a region, the points its solver starts from: a search, so
#' the true G-efficiency may be lower).
#'
#' @section Generalised linear models:
#' For a GLM (a design on candidates with a `family`, or a data frame with
#' `family` and `coefficients`) the power is found by simulation: `nsim`
#' responses are drawn from the runs at the anticipated coefficients (the
#' candidates' `theta`, or `coefficients`, on the variables as given, not
#' coded), the model is refitted to each by [stats::glm.fit()] and the Wald
#' tests of each parameter and each term at level `alpha` are counted
#' (`$power$mc_se`: the Monte Carlo standard error; fits that fail or do not
#' converge, as under separation, count as not rejecting and are reported).
#' The simulations run in 20 chunks through [future.apply::future_lapply()]:
#' the future plan the user has set applies (for example
#' `future::plan("multisession")`), the random-number streams come from
#' `seed` (the same power for any plan), and progress is reported through
#' progressr (wrap the call in `progressr::with_progress()` to see it).
#' `effect` does not apply. The prediction variance is that of the linear
#' predictor under the information \eqn{X'WX} at the coefficients. Binomial
#' (one trial per run) and Poisson responses.
#'
#' @param x A design from [design()] with `runs` (an exact design), or a data
#'   frame with one row per run.
#' @param model For a data frame: the model, a one-sided formula in its
#'   columns.
#' @param block For a data frame: the name of the column that gives each
#'   run's block.
#' @param whole_plot For a data frame: the name of the column that gives each
#'   run's whole plot.
#' @param variance_ratio \eqn{\eta}, the variance of the block or whole-plot
#'   effects over the residual variance, a number \eqn{\ge 0}. With `block`,
#'   `NULL` (the default) treats blocks as fixed effects; with `whole_plot`
#'   the default is 1. With `sub_plot`: two numbers, the whole-plot and the
#'   sub-plot variance ratios (one number for both; default 1 and 1).
#' @param sub_plot For a data frame of a split-split-plot experiment: the
#'   name of the column that gives each run's sub-plot within its whole plot
#'   (labels may repeat across whole plots). Parameters that vary only
#'   between whole plots are tested on the whole plots' degrees of freedom,
#'   those that vary only between sub-plots on the sub-plots' (their number
#'   less the whole plots and those parameters), the others on the rest.
#' @param effect The effect size in units of \eqn{\sigma} (see the section
#'   Effect size and coding), a positive number.
#' @param alpha The level of the tests, in (0, 1).
#' @param coding For a data frame: a named list of ranges `c(low, high)` of
#'   continuous variables, coded to \eqn{[-1, 1]}; variables not named are
#'   coded over the range of the runs.
#' @param space For a data frame: a data frame of points over which the
#'   prediction variance is evaluated.
#' @param family For a data frame: a GLM family (object, function or name),
#'   for power by simulation (see the section Generalised linear models).
#' @param coefficients With `family`: the anticipated coefficients, named as
#'   the columns of the model matrix or in their order.
#' @param nsim The number of simulated experiments for a GLM.
#' @param seed The seed of the simulations' random-number streams.
#' @param efficiencies For a design of the package: compute its D-, A-, I-
#'   and G-efficiencies (`$efficiencies`; see the section Prediction
#'   variance), which solves the approximate optima.
#' @param ... Passed to the method.
#' @return An object of class `quillon_evaluation`: `$power` (a data frame
#'   with one row per parameter: term, parameter, stratum, noncentrality,
#'   degrees of freedom and power), `$effects` (one row per model term),
#'   `$vif`, `$correlation` (absolute correlations of the model columns and of
#'   the two-factor interactions left out), `$alias`, `$fds`, `$prediction`,
#'   `$information` and the settings.
#' @seealso [design()], [plot.quillon_evaluation()], [compare()]
#' @examples
#' runs <- expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
#' ev <- evaluate(runs, model = ~ a + b + c)
#' ev                      # power 0.5716 for each main effect
#' ev$vif
#' # a 2^3 factorial in two blocks, the three-factor interaction confounded
#' runs$day <- ifelse(runs$a * runs$b * runs$c > 0, "Mon", "Tue")
#' evaluate(runs, model = ~ a + b + c + a:b, block = "day")
#' # an exact design of the package
#' x <- candidates(~ (a + b)^2 + I(a^2) + I(b^2),
#'                 expand.grid(a = seq(-1, 1, by = 0.5), b = seq(-1, 1, by = 0.5)))
#' evaluate(design(x, runs = 9))
#' @export
evaluate <- function(x, ...) UseMethod("evaluate")

#' @rdname evaluate
#' @export
evaluate.default <- function(x, ...) {
  stop(sprintf("'x' must be an exact design from design(..., runs = n) or a data frame of runs, not %s.",
               describe_class(x)), call. = FALSE)
}

#' @rdname evaluate
#' @export
evaluate.quillon_design <- function(x, effect = 2, alpha = 0.05, nsim = 1000, seed = 1, efficiencies = TRUE, ...) {
  check_no_dots(...)
  cands <- x$candidates
  if (is.null(x$runs) || is.null(x$count)) {
    stop("'x' is an approximate design: evaluate an exact design, from design(..., runs = n) or round_design().",
         call. = FALSE)
  }
  if (!cands$kind %in% c("linear", "glm")) {
    stop(sprintf("'x' is a design for a %s model: evaluate() takes designs for linear models and GLMs.",
                 cands$kind), call. = FALSE)
  }
  runs <- as.data.frame(x, order = "grouped")
  structure <- design_structure(x, runs)
  runs <- runs[cands$variables]
  space <- cands$points[cands$variables]
  if (cands$kind == "glm") {
    if (structure$kind != "independent") {
      stop("'x' is a GLM design with blocks or whole plots: evaluate() takes GLMs on independent runs.", call. = FALSE)
    }
    glm <- glm_setting(cands$family, cands$theta, nsim, seed)
    return(evaluation(runs, cands$model, structure, effect, alpha, list(), space, glm))
  }
  ev <- evaluation(runs, cands$model, structure = structure, effect = effect, alpha = alpha,
                   coding = space_coding(space, cands$region), space = space)
  if (efficiencies) ev$efficiencies <- design_efficiencies(x, space)
  ev
}

# The D-, A- and I-efficiencies of an exact design (its information per run,
# under its run structure) against the certified approximate optimum for
# independent runs on its space, as certified lower bounds (the optimum's
# own bound times the ratio of the criteria), and its G-efficiency m / max
# n v(x) over the points of the space evaluated.
design_efficiencies <- function(x, space) {
  cands <- x$candidates
  M <- x$information
  out <- vapply(c("D", "A", "I"), function(criterion) {
    setup <- criterion_setup(cands, criterion)
    approx <- approximate_design(cands, setup, design_control())
    exact_bound(setup$order, structured_loss(M, setup$wb, setup$order), approx$value, approx$efficiency)
  }, numeric(1L))
  F <- space_regressors(cands, space_locate(cands, space, "the space"))
  inv <- tryCatch(solve(M), error = function(e) NULL)
  g <- if (is.null(inv)) 0 else nrow(M) / max(colSums(F * (inv %*% F)))
  c(out, G = g)
}

# The run structure of a design of the package, from its runs (one row per
# run, with the group columns its as.data.frame() gives).
design_structure <- function(x, runs) UseMethod("design_structure")

#' @exportS3Method
design_structure.quillon_design <- function(x, runs) run_structure(runs)

#' @rdname evaluate
#' @export
evaluate.data.frame <- function(x, model, block = NULL, whole_plot = NULL, variance_ratio = NULL, effect = 2,
                                alpha = 0.05, coding = NULL, space = NULL, family = NULL, coefficients = NULL,
                                nsim = 1000, seed = 1, sub_plot = NULL, ...) {
  check_no_dots(...)
  glm <- if (!is.null(family)) {
    if (!is.null(block) || !is.null(whole_plot) || !is.null(sub_plot)) {
      stop("'family' is not available with 'block' or 'whole_plot': evaluate GLMs on independent runs.",
           call. = FALSE)
    }
    if (!is.null(coding)) stop("'coding' does not apply with 'family': the coefficients are on the variables as given.",
                               call. = FALSE)
    glm_setting(check_family(family, parent.frame()), coefficients, nsim, seed)
  }
  if (missing(model) || !inherits(model, "formula") || length(model) != 2L) {
    stop("'model' must be a one-sided formula in the columns of 'x', such as ~ a + b + a:b.", call. = FALSE)
  }
  if (nrow(x) < 1L) stop("'x' has no runs: give one row per run.", call. = FALSE)
  vars <- all.vars(model)
  missing_vars <- setdiff(vars, names(x))
  if (length(missing_vars)) {
    stop(sprintf("'model' uses %s, not a column of 'x' (columns: %s).", quote_names(missing_vars),
                 quote_names(names(x))), call. = FALSE)
  }
  structure <- run_structure(x, block, whole_plot, variance_ratio, sub_plot)
  runs <- x[vars]
  for (v in vars) {
    if (anyNA(runs[[v]])) stop(sprintf("column '%s' of 'x' has missing values.", v), call. = FALSE)
    if (is.character(runs[[v]]) || is.logical(runs[[v]])) runs[[v]] <- factor(runs[[v]])
  }
  coding <- if (is.null(glm)) check_coding(coding, runs) else list()
  if (is.null(space)) {
    space <- default_space(runs, coding)
  } else {
    if (!is.data.frame(space) || !all(vars %in% names(space)) || nrow(space) < 1L) {
      stop(sprintf("'space' must be a data frame of points with the column(s) %s.", quote_names(vars)),
           call. = FALSE)
    }
    space <- space[vars]
    for (v in vars) if (is.factor(runs[[v]])) space[[v]] <- factor(space[[v]], levels = levels(runs[[v]]))
  }
  evaluation(runs, model, structure, effect, alpha, coding, space, glm)
}

# The run structure: list(kind = "independent" | "fixed" | "random",
# group = integer group of each run or NULL, eta, label).
run_structure <- function(x, block = NULL, whole_plot = NULL, variance_ratio = NULL, sub_plot = NULL) {
  if (!is.null(block) && !is.null(whole_plot)) {
    stop("give either 'block' or 'whole_plot', not both.", call. = FALSE)
  }
  if (!is.null(sub_plot)) return(nested_run_structure(x, whole_plot, sub_plot, variance_ratio, block))
  column <- function(name, arg) {
    if (!is.character(name) || length(name) != 1L || !name %in% names(x)) {
      stop(sprintf("'%s' must name a column of 'x' (columns: %s).", arg, quote_names(names(x))), call. = FALSE)
    }
    g <- x[[name]]
    if (anyNA(g)) stop(sprintf("column '%s' of 'x', given as '%s', has missing values.", name, arg), call. = FALSE)
    as.integer(factor(g, levels = unique(g)))
  }
  if (!is.null(variance_ratio)) {
    if (is.null(block) && is.null(whole_plot)) {
      stop("'variance_ratio' needs 'block' or 'whole_plot': it is the variance of their effects.", call. = FALSE)
    }
    if (!is.numeric(variance_ratio) || length(variance_ratio) != 1L || !is.finite(variance_ratio) ||
        variance_ratio < 0) {
      stop("'variance_ratio' must be a single number >= 0 (the group variance over the residual variance).",
           call. = FALSE)
    }
  }
  if (!is.null(block)) {
    g <- column(block, "block")
    if (is.null(variance_ratio)) return(list(kind = "fixed", group = g, eta = NA_real_, label = "block"))
    return(list(kind = "random", group = g, eta = variance_ratio, label = "block"))
  }
  if (!is.null(whole_plot)) {
    return(list(kind = "random", group = column(whole_plot, "whole_plot"), eta = variance_ratio %||% 1,
                label = "whole plot"))
  }
  list(kind = "independent", group = NULL, eta = NA_real_, label = NULL)
}

# Whole plots and the sub-plots nested in them, from columns of `x` (sub-plot
# labels may repeat across whole plots): list(kind = "random", group,
# sub_group, eta = c(whole plots, sub-plots), label).
nested_run_structure <- function(x, whole_plot, sub_plot, variance_ratio, block) {
  if (!is.null(block)) stop("'sub_plot' applies to 'whole_plot', not to 'block'.", call. = FALSE)
  if (is.null(whole_plot)) stop("'sub_plot' needs 'whole_plot': sub-plots are nested in whole plots.", call. = FALSE)
  for (arg in c("whole_plot", "sub_plot")) {
    name <- get(arg)
    if (!is.character(name) || length(name) != 1L || !name %in% names(x)) {
      stop(sprintf("'%s' must name a column of 'x' (columns: %s).", arg, quote_names(names(x))), call. = FALSE)
    }
    if (anyNA(x[[name]])) {
      stop(sprintf("column '%s' of 'x', given as '%s', has missing values.", name, arg), call. = FALSE)
    }
  }
  eta <- variance_ratio %||% c(1, 1)
  if (!is.numeric(eta) || !length(eta) %in% 1:2 || any(!is.finite(eta)) || any(eta < 0)) {
    stop(paste("'variance_ratio' must be one or two numbers >= 0: the whole-plot and the sub-plot variance over",
               "the residual variance (one number for both)."), call. = FALSE)
  }
  w <- x[[whole_plot]]
  group <- as.integer(factor(w, levels = unique(w)))
  pair <- paste(group, x[[sub_plot]], sep = "\r")
  list(kind = "random", group = group, sub_group = as.integer(factor(pair, levels = unique(pair))),
       eta = unname(rep_len(as.numeric(eta), 2L)), label = "whole plot")
}

check_coding <- function(coding, runs) {
  continuous <- names(runs)[vapply(runs, is.numeric, logical(1L))]
  ranges <- lapply(runs[continuous], range)
  if (is.null(coding)) return(ranges)
  if (!is.list(coding) || is.null(names(coding)) || any(!nzchar(names(coding)))) {
    stop("'coding' must be a named list of ranges c(low, high), such as list(temp = c(150, 200)).", call. = FALSE)
  }
  unknown <- setdiff(names(coding), continuous)
  if (length(unknown)) {
    stop(sprintf("'coding' names %s, not a continuous variable of the model (%s).", quote_names(unknown),
                 if (length(continuous)) quote_names(continuous) else "none"), call. = FALSE)
  }
  for (v in names(coding)) {
    r <- coding[[v]]
    if (!is.numeric(r) || length(r) != 2L || any(!is.finite(r)) || r[1L] >= r[2L]) {
      stop(sprintf("'coding' of '%s' must be a range c(low, high) with low < high.", v), call. = FALSE)
    }
    ranges[[v]] <- r
  }
  ranges
}

# The ranges of the continuous variables of a design space, from a region's
# bounds or else the candidate points.
space_coding <- function(points, region = NULL) {
  continuous <- names(points)[vapply(points, is.numeric, logical(1L))]
  ranges <- lapply(points[continuous], range)
  if (!is.null(region)) {
    for (v in intersect(continuous, names(region$lower))) ranges[[v]] <- c(region$lower[[v]], region$upper[[v]])
  }
  ranges
}

# Lower bound, midpoint and upper bound of every continuous variable, for
# every combination of the levels.
default_space <- function(runs, coding) {
  axes <- lapply(names(runs), function(v) {
    if (is.factor(runs[[v]])) return(factor(levels(runs[[v]]), levels = levels(runs[[v]])))
    r <- coding[[v]] %||% range(runs[[v]])
    seq(r[1L], r[2L], length.out = 3L)
  })
  names(axes) <- names(runs)
  expand.grid(axes, KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
}

# Continuous variables coded to [-1, 1] over their ranges.
code_variables <- function(data, coding) {
  for (v in intersect(names(coding), names(data))) {
    r <- coding[[v]]
    if (r[2L] > r[1L]) data[[v]] <- (data[[v]] - (r[1L] + r[2L]) / 2) / ((r[2L] - r[1L]) / 2)
  }
  data
}

# The model matrix of coded data, with sum-to-zero contrasts for factors.
coded_model_matrix <- function(model, data, coding) {
  data <- code_variables(data, coding)
  factors <- names(data)[vapply(data, is.factor, logical(1L))]
  contrasts <- if (length(factors)) stats::setNames(rep(list("contr.sum"), length(factors)), factors)
  mf <- stats::model.frame(model, data, na.action = stats::na.fail, drop.unused.levels = FALSE)
  X <- stats::model.matrix(model, mf, contrasts.arg = contrasts)
  attr(X, "term_labels") <- attr(stats::terms(mf), "term.labels")
  X
}

# The information of the model's parameters under the run structure, with
# the matrix used for prediction and aliasing (X'V^-1X over [X, blocks]).
structured_information <- function(X, structure) {
  n <- nrow(X)
  if (structure$kind == "fixed") {
    b <- max(structure$group)
    B <- if (b > 1L) {
      stats::model.matrix(~ g, data.frame(g = factor(structure$group)),
                          contrasts.arg = list(g = "contr.sum"))[, -1L, drop = FALSE]
    } else {
      matrix(0, n, 0L)
    }
    colnames(B) <- if (b > 1L) paste0(".block", seq_len(b - 1L))
    full <- cbind(X, B)
    return(list(matrix = full, information = crossprod(full), model_columns = seq_len(ncol(X))))
  }
  info <- if (structure$kind == "random") random_information(X, structure) else crossprod(X)
  list(matrix = X, information = (info + t(info)) / 2, model_columns = seq_len(ncol(X)))
}

# The setting of a Monte Carlo evaluation of a GLM.
glm_setting <- function(family, coefficients, nsim, seed) {
  if (is.null(coefficients)) {
    stop("'coefficients' is missing: with 'family', give the anticipated coefficients of the model.", call. = FALSE)
  }
  if (!is.numeric(coefficients) || !length(coefficients) || any(!is.finite(coefficients))) {
    stop("'coefficients' must be a numeric vector of finite anticipated coefficients.", call. = FALSE)
  }
  if (!is.numeric(nsim) || length(nsim) != 1L || !is.finite(nsim) || nsim < 10 || nsim != round(nsim)) {
    stop("'nsim' must be a whole number of simulations, at least 10.", call. = FALSE)
  }
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed)) {
    stop("'seed' must be a single whole number.", call. = FALSE)
  }
  list(family = family, coefficients = coefficients, nsim = as.integer(nsim), seed = as.integer(seed))
}

# The anticipated coefficients of a GLM matched to the model's columns.
glm_coefficients <- function(glm, X) {
  beta <- glm$coefficients
  if (is.null(names(beta))) {
    if (length(beta) != ncol(X)) {
      stop(sprintf("'coefficients' has %d values but the model has %d parameters (%s).", length(beta), ncol(X),
                   quote_names(colnames(X))), call. = FALSE)
    }
    return(stats::setNames(as.numeric(beta), colnames(X)))
  }
  missing_pars <- setdiff(colnames(X), names(beta))
  if (length(missing_pars)) {
    stop(sprintf("'coefficients' has no value for %s (parameters: %s).", quote_names(missing_pars),
                 quote_names(colnames(X))), call. = FALSE)
  }
  beta[colnames(X)]
}

# The evaluation of coded runs under a model and run structure (`glm`: the
# setting of a Monte Carlo evaluation, or NULL for a linear model).
evaluation <- function(runs, model, structure, effect, alpha, coding, space, glm = NULL) {
  check_effect(effect, alpha)
  model <- stats::update(model, NULL ~ .)
  X <- coded_model_matrix(model, runs, coding)
  info <- if (is.null(glm)) {
    structured_information(X, structure)
  } else {
    beta <- glm_coefficients(glm, X)
    list(matrix = X, information = glm_information(X, glm$family, beta), model_columns = seq_len(ncol(X)))
  }
  n <- nrow(X)
  p <- ncol(info$matrix)
  if (n <= p && is.null(glm) || n < p) {
    stop(sprintf("the %d runs leave no degrees of freedom for error: the model%s has %d parameters.", n,
                 if (structure$kind == "fixed") " with its block effects" else "", p), call. = FALSE)
  }
  inv <- tryCatch(solve(info$information), error = function(e) NULL)
  if (is.null(inv) || rcond(info$information) < 1e-12) {
    stop("the design cannot estimate every parameter of the model (its information matrix is singular).",
         call. = FALSE)
  }
  inv <- (inv + t(inv)) / 2
  powers <- if (is.null(glm)) {
    term_power(X, inv, structure, effect, alpha)
  } else {
    simulated_power(X, glm$family, beta, alpha, glm$nsim, glm$seed)
  }
  fds <- prediction_variance(model, space, coding, inv, info$model_columns)
  structure(list(power = powers$parameters, effects = powers$effects, vif = variance_inflation(X),
                 correlation = term_correlation(model, runs, coding),
                 alias = alias_matrix(model, runs, coding, info, structure),
                 fds = fds$curve, prediction = fds$summary, information = info$information,
                 log_det = as.numeric(determinant(info$information[info$model_columns, info$model_columns,
                                                                   drop = FALSE])$modulus),
                 runs = n, parameters = colnames(X), model = model, structure = structure, effect = effect,
                 alpha = alpha, coding = coding, family = glm$family, nsim = glm$nsim, failed = powers$failed),
            class = "quillon_evaluation")
}

check_effect <- function(effect, alpha) {
  if (!is.numeric(effect) || length(effect) != 1L || !is.finite(effect) || effect <= 0) {
    stop("'effect' must be a single positive number: the effect size in units of sigma, such as 2.", call. = FALSE)
  }
  if (!is.numeric(alpha) || length(alpha) != 1L || !is.finite(alpha) || alpha <= 0 || alpha >= 1) {
    stop("'alpha' must be a single number strictly between 0 and 1, such as 0.05.", call. = FALSE)
  }
}
