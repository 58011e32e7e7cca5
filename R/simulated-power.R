# Monte Carlo power for generalised linear models: responses simulated from
# the design at the anticipated coefficients, the model refitted to each
# (glm's fitting routine), and Wald tests counted. The simulations run in
# chunks through future.apply, so whatever future plan the user has set
# (sequential, multicore, a cluster) applies, with reproducible streams from
# `seed` whatever the plan, and progress reported through progressr.

#' @importFrom future.apply future_lapply
NULL

# Responses for linear predictor eta under a family, or NULL where the
# family has no simulator here.
simulate_response <- function(family, eta) {
  mu <- family$linkinv(eta)
  switch(family$family,
         binomial = stats::rbinom(length(mu), 1L, mu),
         poisson = stats::rpois(length(mu), mu),
         stop(sprintf("Monte Carlo power is available for the binomial and poisson families, not '%s'.",
                      family$family), call. = FALSE))
}

# Rejections of the Wald test of every parameter and of every term in `nsim`
# simulated data sets; fits that fail or do not converge count as not
# rejected, and are counted.
simulation_chunk <- function(X, family, beta, nsim, alpha, terms) {
  p <- ncol(X)
  z <- stats::qnorm(1 - alpha / 2)
  chi <- vapply(terms, function(cols) stats::qchisq(1 - alpha, length(cols)), numeric(1L))
  reject_par <- numeric(p)
  reject_term <- numeric(length(terms))
  failed <- 0L
  eta <- drop(X %*% beta)
  for (i in seq_len(nsim)) {
    y <- simulate_response(family, eta)
    fit <- tryCatch(suppressWarnings(stats::glm.fit(X, y, family = family)), error = function(e) NULL)
    cov <- if (!is.null(fit) && fit$converged && fit$rank == p) {
      # binomial and poisson: dispersion 1
      tryCatch({
        inv <- chol2inv(qr.R(fit$qr)[seq_len(p), seq_len(p), drop = FALSE])
        back <- order(fit$qr$pivot[seq_len(p)])
        inv[back, back, drop = FALSE]
      }, error = function(e) NULL)
    }
    if (is.null(cov)) {
      failed <- failed + 1L
      next
    }
    b <- fit$coefficients
    reject_par <- reject_par + (abs(b) / sqrt(diag(cov)) > z)
    reject_term <- reject_term + vapply(seq_along(terms), function(t) {
      cols <- terms[[t]]
      stat <- tryCatch(drop(crossprod(b[cols], solve(cov[cols, cols, drop = FALSE], b[cols]))),
                       error = function(e) 0)
      stat > chi[[t]]
    }, logical(1L))
  }
  list(parameters = reject_par, terms = reject_term, failed = failed)
}

# Power by simulation: list(parameters, effects) as term_power() gives, with
# Monte Carlo standard errors, and the number of failed fits.
simulated_power <- function(X, family, beta, alpha, nsim, seed) {
  assign <- attr(X, "assign")
  labels <- term_labels(X)
  tested_terms <- unique(assign[assign > 0L])
  terms <- lapply(tested_terms, function(t) which(assign == t))
  chunks <- min(nsim, 20L)
  sizes <- diff(round(seq(0, nsim, length.out = chunks + 1L)))
  progress <- run_progress(chunks)
  results <- future.apply::future_lapply(sizes, function(size) {
    r <- simulation_chunk(X, family, beta, size, alpha, terms)
    progress()
    r
  }, future.seed = as.integer(seed), future.packages = "stats")
  par_rej <- Reduce(`+`, lapply(results, `[[`, "parameters"))
  term_rej <- Reduce(`+`, lapply(results, `[[`, "terms"))
  failed <- sum(vapply(results, `[[`, integer(1L), "failed"))
  tested <- which(assign > 0L)
  mc <- function(p) sqrt(p * (1 - p) / nsim)
  power <- par_rej[tested] / nsim
  parameters <- data.frame(term = labels[assign[tested]], parameter = colnames(X)[tested], stratum = "runs",
                           coefficient = beta[tested], power = power, mc_se = mc(power), stringsAsFactors = FALSE)
  tpower <- term_rej / nsim
  effects <- data.frame(term = labels[tested_terms], stratum = "runs", df1 = lengths(terms),
                        df2 = NA_integer_, power = tpower, mc_se = mc(tpower), stringsAsFactors = FALSE)
  list(parameters = parameters, effects = effects, failed = failed, nsim = nsim)
}

# The information of a GLM at coefficients beta: X' W X with the working
# weights mu.eta^2 / variance.
glm_information <- function(X, family, beta) {
  eta <- drop(X %*% beta)
  w <- family$mu.eta(eta)^2 / family$variance(family$linkinv(eta))
  info <- crossprod(X * sqrt(w))
  (info + t(info)) / 2
}
