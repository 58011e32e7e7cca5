# Candidate sets under a prior on the parameters (class
# quillon_bayesian_candidates): one candidate set per node of the prior's
# integration rule (R/integration-rules.R), built by the path of robust
# designs (candidates_for_guesses(), R/candidates.R), with the prior, the
# rule and how to build the sets of another rule (the integration check).

# candidates() with `theta` a parameter_prior().
bayesian_candidates <- function(model, data, prior, family, weights, information, rule, nodes) {
  if (inherits(data, "quillon_region")) {
    stop(paste("'theta' as a parameter_prior() needs a data frame of candidate points in 'data': designs under a",
               "prior on a region are not available yet (give a grid of the region's points)."), call. = FALSE)
  }
  if (!is.null(information)) stop("'theta' as a parameter_prior() cannot be combined with 'information'.", call. = FALSE)
  check_prior_names(model, data, prior, family)
  integration <- integration_rule(prior, rule, nodes)
  build <- function(r) {
    sets <- candidates_for_guesses(model, data, r$theta, family, weights, NULL, r$weight)
    unclass(sets)
  }
  sets <- build(integration)
  first <- sets[[1L]]
  missing_pars <- setdiff(first$parameters, prior$parameters)
  if (length(missing_pars)) {
    stop(sprintf("'theta' gives no value or prior for parameter(s) %s of 'model'.", quote_names(missing_pars)),
         call. = FALSE)
  }
  structure(list(sets = sets, q = integration$weight, integration = integration, prior = prior,
                 points = first$points, variables = first$variables, parameters = first$parameters,
                 kind = first$kind, build = build),
            class = "quillon_bayesian_candidates")
}

# A prior must name parameters of the model: for a nonlinear formula the
# names it uses that are not columns of `data`, for a GLM the columns of its
# model matrix.
check_prior_names <- function(model, data, prior, family) {
  pars <- NULL
  if (!is.null(family) && inherits(model, "formula")) {
    pars <- colnames(linear_regressors(model, data)$regressors)
  } else if (inherits(model, "formula") && length(model) == 2L) {
    pars <- setdiff(all.vars(model[[2L]]), names(data))
  }
  if (is.null(pars)) return(invisible(TRUE))
  unknown <- setdiff(prior$parameters, pars)
  if (length(unknown)) {
    stop(sprintf("'theta' puts a prior on %s, which %s not a parameter of 'model' (its parameters: %s).",
                 quote_names(unknown), if (length(unknown) == 1L) "is" else "are", quote_names(pars)), call. = FALSE)
  }
  invisible(TRUE)
}

#' @export
print.quillon_bayesian_candidates <- function(x, ...) {
  N <- nrow(x$points)
  cat(sprintf("Candidate set under a prior: %s point%s%s\n", format(N, big.mark = ","), if (N == 1L) "" else "s",
              if (length(x$variables)) paste(" in", paste(x$variables, collapse = ", ")) else ""))
  model <- describe_model(x$sets[[1L]]$model)
  if (!is.null(model)) cat("Model: ", model, "\n", sep = "")
  print(x$prior)
  print(x$integration)
  invisible(x)
}
