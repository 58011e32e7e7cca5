# Priors on parameters, their integration rules and pseudo-Bayesian designs,
# against exact moments, locally optimal designs, a published design and
# the equivalence-theorem bound.

emax_model <- ~ e0 + emax * dose / (ed50 + dose)
emax_doses <- data.frame(dose = seq(0, 150, by = 1))
emax_prior <- function(sdlog) parameter_prior(e0 = 0, emax = 1, ed50 = prior_lognormal(log(15), sdlog))

test_that("the Gauss rules integrate the moments of their priors exactly up to degree 2n - 1", {
  # E x^k: normal(1, 2) by its moments, uniform(-1, 3), lognormal(0.5, 0.4) E x^k = exp(k mu + k^2 s^2 / 2)
  normal_moments <- c(1, 1 + 4, 1 + 3 * 4, 1 + 6 * 4 + 3 * 16, 1 + 10 * 4 + 15 * 16)
  cases <- list(
    list(prior = prior_normal(1, 2), moments = normal_moments),
    list(prior = prior_uniform(-1, 3), moments = vapply(1:5, function(k) (3^(k + 1) - (-1)^(k + 1)) / (4 * (k + 1)), 0)),
    list(prior = prior_lognormal(0.5, 0.4), moments = exp((1:5) * 0.5 + (1:5)^2 * 0.16 / 2), tolerance = 1e-4))
  for (case in cases) {
    r <- integration_rule(parameter_prior(a = case$prior), "gauss", 3)
    expect_equal(sum(r$weight), 1)
    expect_true(all(r$weight > 0))
    got <- vapply(1:5, function(k) sum(r$weight * r$theta[, 1]^k), 0)
    if (is.null(case$tolerance)) {
      expect_equal(got, case$moments, tolerance = 1e-12)   # degree 5 = 2 * 3 - 1
    } else {
      r10 <- integration_rule(parameter_prior(a = case$prior), "gauss", 10)
      expect_equal(vapply(1:5, function(k) sum(r10$weight * r10$theta[, 1]^k), 0), case$moments, tolerance = 1e-6)
    }
  }
  # one degree beyond: the 3-point Gauss-Hermite rule misses E z^6 = 15
  r <- integration_rule(parameter_prior(z = prior_normal(0, 1)), "gauss", 3)
  expect_false(isTRUE(all.equal(sum(r$weight * r$theta[, 1]^6), 15)))
})

test_that("a multivariate normal prior is integrated through its Cholesky factor", {
  sigma <- matrix(c(2, 0.6, 0.6, 1), 2)
  p <- parameter_prior(prior_mvnormal(c(a = 1, b = -1), sigma), c = 4)
  r <- integration_rule(p)
  expect_equal(nrow(r$theta), 36L)                       # default: 6 nodes per variable in two dimensions
  mu <- colSums(r$weight * r$theta)
  expect_equal(unname(mu), c(1, -1, 4), tolerance = 1e-12)
  centred <- sweep(r$theta[, 1:2], 2L, c(1, -1))
  expect_equal(unname(crossprod(centred * sqrt(r$weight))), sigma, tolerance = 1e-12)
  q <- integration_rule(p, "qmc", 4000)
  expect_equal(unname(colSums(q$weight * q$theta)), c(1, -1, 4), tolerance = 0.01)
})

test_that("a weighted sample is crossed with the rule of the other parameters", {
  p <- parameter_prior(prior_sample(cbind(a = c(1, 2)), weights = c(3, 1)), b = prior_uniform(0, 1))
  r <- integration_rule(p, "gauss", 2)
  expect_equal(nrow(r$theta), 4L)
  expect_equal(sum(r$weight * r$theta[, "a"]), 1.25)
  expect_equal(sum(r$weight * r$theta[, "b"]^3), 1 / 4)
})

test_that("a point-mass prior gives the locally optimal design", {
  local <- design(candidates(emax_model, emax_doses, theta = c(e0 = 0, emax = 1, ed50 = 15)))
  priors <- list(fixed = parameter_prior(e0 = 0, emax = 1, ed50 = 15),
                 sample = parameter_prior(prior_sample(cbind(e0 = 0, emax = 1, ed50 = 15))))
  for (p in priors) {
    d <- design(candidates(emax_model, emax_doses, theta = p))
    expect_s3_class(d, "quillon_bayesian_design")
    expect_null(d$integration)                             # the expectation is exact
    expect_equal(d$index, local$index)
    expect_equal(d$weight, local$weight, tolerance = 1e-5)
    expect_equal(d$value, local$value, tolerance = 1e-9)
  }
})

test_that("the compartmental model under a tight prior has the published locally optimal design", {
  skip_if_quick()
  theta <- c(theta1 = 0.05884, theta2 = 4.298, theta3 = 21.80)
  p <- parameter_prior(theta1 = prior_lognormal(log(theta[1]), 1e-4), theta2 = prior_lognormal(log(theta[2]), 1e-4),
                       theta3 = theta[[3]])
  t <- data.frame(t = sort(unique(c(seq(0, 30, by = 0.01), seq(0.2, 1.5, by = 0.0001)))))
  d <- design(candidates(~ theta3 * (exp(-theta1 * t) - exp(-theta2 * t)), t, theta = p))
  # Atkinson, Donev and Tobias: 0.2288, 1.3886, 18.4168 with weights 1/3 (points split between neighbours)
  at <- tapply(d$points$t * d$weight, round(d$points$t, 1), sum) / tapply(d$weight, round(d$points$t, 1), sum)
  expect_equal(as.numeric(at), c(0.2288, 1.3886, 18.4168), tolerance = 1e-3)
  expect_equal(as.numeric(tapply(d$weight, round(d$points$t, 1), sum)), rep(1 / 3, 3), tolerance = 1e-3)
  expect_gte(d$efficiency, 0.999999)
})

test_that("widening the prior on the ED50 adds support points (Chaloner and Larntz)", {
  clusters <- function(d) sum(diff(d$points$dose) > 1) + 1L    # neighbours on the grid are one point
  counts <- vapply(c(0.1, 0.75, 2), function(s) {
    d <- suppressWarnings(design(candidates(emax_model, emax_doses, theta = emax_prior(s))))
    expect_gte(d$efficiency, 0.999999)
    clusters(d)
  }, 0L)
  expect_equal(counts[1], 3L)                               # as many as parameters, the local design's
  expect_true(all(diff(counts) >= 0))
  expect_gt(counts[3], counts[1])
})

test_that("the certificate never claims more than the efficiency against a better-integrated optimum", {
  x <- candidates(emax_model, emax_doses, theta = emax_prior(1))
  fine <- suppressWarnings(design(x))
  # designs stopped early under the same rule: their bound is below their true efficiency
  for (target in c(0.9, 0.99, 0.999)) {
    d <- suppressWarnings(design(x, control = design_control(efficiency = target)))
    truth <- efficiency(d, fine)                           # fine is optimal to 1e-6
    expect_lte(d$efficiency, truth + 1e-6)
  }
  # and a design given as another design's support: the locally optimal one
  local <- design(candidates(emax_model, emax_doses, theta = c(e0 = 0, emax = 1, ed50 = 15)))
  expect_lt(efficiency(local, fine), 1)
  v <- verify(fine)
  expect_gte(v$efficiency, 0.999999)
  expect_equal(nrow(v$violators), 0L)
  expect_equal(max(sensitivity(fine)), fine$max_sensitivity, tolerance = 1e-8)
})

test_that("the integration check catches a rule too coarse for a wide prior", {
  x <- candidates(emax_model, emax_doses, theta = emax_prior(1.5), nodes = 2)
  expect_warning(d <- design(x), "too coarse")
  expect_lt(d$integration$efficiency, 0.99)
  expect_gt(abs(d$integration$value_change), 1e-3)
  out <- capture.output(print(d))
  expect_true(any(grepl("Integration check under product Gauss rule, 4 nodes", out)))
  # the default rule on a narrow prior passes its check
  expect_silent(d <- design(candidates(emax_model, emax_doses, theta = emax_prior(0.3))))
  expect_gte(d$integration$efficiency, 0.999999)
})

test_that("bad priors and arguments end in errors naming them", {
  cases <- list(
    list(quote(prior_normal(0, 0)), "'sd' of prior_normal\\(\\) must be a single finite number above 0"),
    list(quote(prior_lognormal(0, -1)), "'sdlog'"),
    list(quote(prior_uniform(2, 1)), "'min' \\(2\\) must be below 'max' \\(1\\)"),
    list(quote(prior_mvnormal(c(a = 0, b = 0), matrix(c(1, 1, 1, 1), 2))), "'sigma' .* positive definite"),
    list(quote(prior_mvnormal(c(0, 0), diag(2))), "'mean' of prior_mvnormal\\(\\) must be a named"),
    list(quote(prior_sample(cbind(a = 1:2), weights = c(-1, 2))), "'weights' of prior_sample\\(\\)"),
    list(quote(parameter_prior(a = 1, a = prior_normal(0, 1))), "parameter 'a' more than once"),
    list(quote(parameter_prior(prior_normal(0, 1))), "without a name"),
    list(quote(parameter_prior(m = prior_mvnormal(c(a = 0), diag(1)))), "give prior_mvnormal\\(\\) unnamed"),
    list(quote(parameter_prior(a = "x")), "'a' in parameter_prior\\(\\) must be a number or a prior"),
    list(quote(candidates(emax_model, emax_doses, theta = parameter_prior(e0 = 0, emax = 1, ed5 = prior_normal(15, 1)))),
         "prior on 'ed5', which is not a parameter of 'model'"),
    list(quote(candidates(emax_model, emax_doses, theta = parameter_prior(e0 = 0, emax = 1, ed50 = prior_normal(15, 1)),
                          rule = "smolyak")), "'rule' must be"),
    list(quote(candidates(emax_model, emax_doses, theta = emax_prior(0.5), nodes = 0)), "'nodes' must be a whole number"),
    list(quote(candidates(emax_model, emax_doses, theta = c(e0 = 0, emax = 1, ed50 = 15), nodes = 5)),
         "'rule' and 'nodes' integrate a prior"),
    list(quote(design(candidates(emax_model, emax_doses, theta = emax_prior(0.5)), runs = 10)), "'runs'.*not available"),
    list(quote(design(candidates(emax_model, emax_doses, theta = emax_prior(0.5)), criterion = "A")), "'criterion'"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("a Bayesian design prints its prior, rule, certificate and integration check", {
  d <- design(candidates(emax_model, emax_doses, theta = emax_prior(0.5)))
  out <- capture.output(print(d))
  expect_match(out[1], "^Bayesian D-optimal design: 4 support points")
  expect_true(any(grepl("ed50 ~ lognormal\\(meanlog = 2.708, sdlog = 0.5\\)", out)))
  expect_true(any(grepl("integrated by product Gauss rule, 10 nodes per uncertain variable \\(10 nodes\\)", out)))
  expect_true(any(grepl("^Efficiency >= 0.99999", out)))
  expect_s3_class(summary(d), "summary.quillon_design")
  expect_equal(nrow(as.data.frame(d)), 4L)
  expect_output(print(candidates(emax_model, emax_doses, theta = emax_prior(0.5))), "Candidate set under a prior: 151")
})

test_that("rounding a Bayesian design reports its efficiency under the prior", {
  d <- design(candidates(emax_model, emax_doses, theta = emax_prior(0.5)))
  r <- round_design(d, 10)
  keep <- d$index %in% as.integer(rownames(r))
  runs <- as_design(candidates(emax_model, emax_doses, theta = c(e0 = 0, emax = 1, ed50 = 15)),
                    as.integer(rownames(r)), r$count / 10)
  expect_equal(attr(r, "efficiency"), efficiency(runs, d), tolerance = 1e-10)
  # at least the rounding's smallest ratio n_i / (n w_i)
  expect_gte(attr(r, "efficiency"), min(r$count / (10 * d$weight[keep])) - 1e-12)
})

test_that("the integration check is the design judged under the refined rule", {
  coarse <- suppressWarnings(design(candidates(emax_model, emax_doses, theta = emax_prior(1.5), nodes = 4)))
  refined <- suppressWarnings(design(candidates(emax_model, emax_doses, theta = emax_prior(1.5), nodes = 6)))  # 4 + 2
  chk <- coarse$integration
  expect_equal(chk$nodes, 6L)
  eff <- efficiency(coarse, refined)
  expect_equal(chk$expected_log_det, refined$expected_log_det + 3 * log(eff), tolerance = 1e-10)
  expect_lte(chk$efficiency, eff + 1e-9)           # its bound under that rule is a bound there
})

test_that("beyond three uncertain parameters the default rule is quasi-Monte Carlo", {
  p <- parameter_prior(a = prior_normal(0, 1), b = prior_normal(0, 1), c = prior_uniform(0, 1), d = prior_normal(0, 1))
  r <- integration_rule(p)
  expect_identical(r$rule, "qmc")
  expect_equal(nrow(r$theta), 512L)
  expect_lt(max(abs(colSums(r$weight * r$theta) - c(0, 0, 0.5, 0))), 0.05)
  expect_error(integration_rule(p, "gauss", 30), "makes 810,000 nodes")
})

test_that("a design of the user's own is judged under the prior", {
  x <- candidates(emax_model, emax_doses, theta = emax_prior(0.5))
  best <- design(x)
  spread <- as_design(x, data.frame(dose = c(0, 10, 25, 50, 100, 150)))
  expect_s3_class(spread, c("quillon_given_design", "quillon_bayesian_design"))
  expect_equal(efficiency(spread, best), exp((spread$expected_log_det - best$expected_log_det) / 3))
  expect_lte(spread$efficiency, efficiency(spread, best) + 1e-9)
  expect_match(capture.output(print(spread))[1], "Design given by the user")
  expect_error(as_design(x, 1:3, criterion = "A"), "expected D-criterion")
})
