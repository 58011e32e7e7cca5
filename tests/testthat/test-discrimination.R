# Discrimination designs (T- and KL-optimal): published designs, the
# equivalence-theorem bound against the true efficiency, several rivals, the
# Kullback-Leibler divergences against glm() fits, and the errors.

quadratic_truth <- function(t2, step = 0.05) {
  candidates(~ t0 + t1 * x + t2 * x^2, data.frame(x = seq(-1, 1, by = step)), theta = c(t0 = 1, t1 = 0.5, t2 = t2))
}
linear_rival <- list(linear = ~ b0 + b1 * x)
quadratic_rival <- list(quadratic = ~ b0 + b1 * x + b2 * x^2)
# Atkinson and Fedorov (1975): 4.5 - 1.5 exp(x) - 2 exp(-x) against a quadratic.
exponential_truth <- function(step) {
  candidates(~ 4.5 - a * exp(x) - b * exp(-x), data.frame(x = seq(-1, 1, by = step)), theta = c(a = 1.5, b = 2))
}
T_design <- function(x, rivals, ...) design(x, criterion = "T", rivals = rivals, ...)

test_that("a quadratic against a line: 1/4, 1/2, 1/4 at -1, 0, 1 and T = theta2^2 / 4", {
  for (t2 in c(0.3, 1, -2.5)) {
    d <- T_design(quadratic_truth(t2), linear_rival)
    expect_s3_class(d, "quillon_discrimination_design")
    expect_equal(d$points$x, c(-1, 0, 1), tolerance = 1e-12)
    expect_equal(d$weight, c(0.25, 0.5, 0.25), tolerance = 1e-6)
    expect_equal(d$value, t2^2 / 4, tolerance = 1e-8)
    # the line fitted to the true means at the support: the intercept takes half the curvature
    expect_equal(unname(d$rival_parameters$linear), c(1 + t2 / 2, 0.5), tolerance = 1e-8)
    expect_gte(d$efficiency, 0.999999)
  }
})

test_that("the exponential against a quadratic gives Atkinson and Fedorov's design", {
  d <- T_design(exponential_truth(0.001), quadratic_rival)
  expect_equal(d$points$x, c(-1, -0.669, 0.144, 0.957), tolerance = 2e-3)
  expect_equal(d$weight, c(0.253, 0.428, 0.247, 0.072), tolerance = 2e-3 / 0.07)
  expect_equal(d$value, 1.0867e-3, tolerance = 1e-4)
  # the equivalence theorem: psi at most T everywhere, equal to it at the support
  s <- sensitivity(d)
  expect_lte(max(s), 1e-6 * d$value)
  expect_equal(s[d$index], rep(0, 4), tolerance = 1e-6 * d$value)
  v <- verify(d)
  expect_gte(v$efficiency, 0.999999)
  expect_equal(nrow(v$violators), 0L)
})

test_that("the bound never exceeds the true efficiency, for runs stopped early", {
  x <- exponential_truth(0.01)
  best <- T_design(x, quadratic_rival)
  for (stop_at in list(design_control(efficiency = 0.5), design_control(efficiency = 0.9),
                       design_control(max_iter = 1), design_control(max_iter = 2))) {
    d <- T_design(x, quadratic_rival, control = stop_at)
    true_efficiency <- efficiency(d, best)
    expect_lte(d$efficiency, true_efficiency * (1 + 1e-9))
    expect_lte(verify(d)$efficiency, true_efficiency * (1 + 1e-9))
  }
  # against the optimum on a finer grid that holds this one's points
  fine <- T_design(exponential_truth(0.0005), quadratic_rival)
  expect_lte(best$value, fine$value * (1 + 1e-9))
  expect_gte(best$value / fine$value, best$efficiency * (1 - 1e-6) * 0.99)
})

test_that("two rivals: weighted and maximin designs against each rival's own optimum", {
  x <- candidates(~ t0 + t1 * x + t2 * x^2 + t3 * x^3, data.frame(x = seq(-1, 1, by = 0.02)),
                  theta = c(t0 = 1, t1 = 1, t2 = 1, t3 = 1))
  rivals <- c(linear_rival, quadratic_rival)
  own <- lapply(seq_along(rivals), function(j) T_design(x, rivals[j]))
  norm <- vapply(own, `[[`, 0, "value")
  weighted <- T_design(x, rivals, lambda = c(0.3, 0.7))
  expect_equal(unname(weighted$normalisers), norm, tolerance = 1e-6)
  expect_equal(weighted$value, sum(c(0.3, 0.7) * weighted$rival_values / norm), tolerance = 1e-10)
  expect_gte(weighted$efficiency, 0.999999)
  maximin <- T_design(x, rivals, lambda = "maximin")
  e <- maximin$rival_values / norm
  expect_equal(maximin$value, min(e), tolerance = 1e-10)
  expect_gte(maximin$efficiency, 0.999999)
  # no design here is better under either criterion: each rival's own optimum, the other one
  for (other in c(own, list(weighted))) {
    expect_lte(efficiency(other, maximin), 1 + 1e-6)
  }
  for (other in c(own, list(maximin))) {
    expect_lte(efficiency(other, weighted), 1 + 1e-6)
  }
  expect_gte(verify(maximin)$efficiency, 0.9999)
  # any design on the same candidates is judged by the criterion: the D-optimal design of the cubic
  expect_lt(efficiency(design(x), maximin), 1)
  expect_error(efficiency(design(quadratic_truth(1)), maximin), "'d' must be a design on the candidate points")
})

test_that("KL: normal errors give T / 2, and Bernoulli and Poisson fits are those of glm()", {
  x <- quadratic_truth(1)
  kl <- design(x, criterion = "KL", rivals = linear_rival)
  expect_equal(kl$value, 1 / 8, tolerance = 1e-8)
  expect_equal(kl$weight, c(0.25, 0.5, 0.25), tolerance = 1e-6)

  cases <- list(
    list(x = candidates(~ x, data.frame(x = seq(-4, 4, by = 0.05)), family = binomial(), theta = c(0, 1.5)),
         rival = list(probit = list(model = ~ b0 + b1 * x, link = "probit")), family = quasibinomial("probit")),
    list(x = candidates(~ x, data.frame(x = seq(0, 2, by = 0.02)), family = poisson(), theta = c(0.5, 1)),
         rival = list(identity = list(model = ~ b0 + b1 * x, start = c(b0 = 1, b1 = 3), link = "identity")),
         family = quasipoisson("identity")))
  for (case in cases) {
    d <- design(case$x, criterion = "KL", rivals = case$rival)
    expect_gt(d$value, 0)
    expect_gte(d$efficiency, 0.999999)
    expect_lte(max(sensitivity(d)), 1e-6 * d$value)
    # the rival's fit is the maximum likelihood fit to the true means with the design's weights
    mu <- d$true_mean[d$index]
    fit <- suppressWarnings(stats::glm(mu ~ x, family = case$family, weights = d$weight,
                                       data = data.frame(x = d$points$x, mu = mu),
                                       start = unname(d$rival_parameters[[1]]), control = list(epsilon = 1e-14)))
    expect_equal(unname(d$rival_parameters[[1]]), unname(coef(fit)), tolerance = 1e-6)
  }
})

test_that("a nonlinear rival is fitted from its start", {
  # Michaelis-Menten taken as true against an exponential rise
  x <- candidates(~ v * x / (k + x), data.frame(x = seq(0.05, 5, by = 0.01)), theta = c(v = 1, k = 1))
  rival <- list(exponential = list(model = ~ a * (1 - exp(-b * x)), start = c(a = 1, b = 1)))
  d <- T_design(x, rival)
  expect_equal(nrow(d$points), 3L)
  expect_gte(d$efficiency, 0.999999)
  expect_lte(max(sensitivity(d)), 1e-6 * d$value)
  # the fit is the least-squares fit of the rival to the true means on the support
  rss <- function(b) sum(d$weight * (d$true_mean[d$index] - b[1] * (1 - exp(-b[2] * d$points$x)))^2)
  fit <- stats::optim(c(1, 1), rss, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
  expect_equal(fit$value, d$value, tolerance = 1e-7)
  expect_equal(unname(d$rival_parameters$exponential), fit$par, tolerance = 1e-4)
})

test_that("exact designs: the bound never exceeds the efficiency against the best exact design", {
  # every allocation of `runs` runs to five points, T of each by weighted least squares
  x <- quadratic_truth(1, 0.5)
  mu <- 1 + 0.5 * x$points$x + x$points$x^2
  T_of <- function(count) {
    w <- count / sum(count)
    keep <- w > 0
    fit <- stats::lm.wfit(cbind(1, x$points$x[keep]), mu[keep], w[keep])
    sum(w[keep] * fit$residuals^2)
  }
  for (runs in c(4L, 5L, 7L)) {
    all <- as.matrix(expand.grid(rep(list(0:runs), 5)))
    all <- all[rowSums(all) == runs, , drop = FALSE]
    best <- max(apply(all, 1L, T_of))
    d <- T_design(x, linear_rival, runs = runs)
    expect_s3_class(d, c("quillon_exact_design", "quillon_discrimination_design"))
    expect_equal(sum(d$count), runs)
    counts <- numeric(5)
    counts[d$index] <- d$count
    expect_equal(d$value, T_of(counts), tolerance = 1e-10)
    expect_lte(d$efficiency, d$value / best * (1 + 1e-9))
    expect_lte(d$value, d$approximate$value * (1 + 1e-12))
  }
  expect_equal(d$value, best, tolerance = 1e-10)  # seven runs: 2, 3, 2 is the best
  expect_equal(nrow(as.data.frame(d)), 7L)
  expect_output(print(d), "Exact T-optimal discrimination design")
  expect_error(T_design(x, linear_rival, runs = 0), "'runs' must be a single positive whole number")
  expect_error(T_design(x, linear_rival, runs = 8, control = design_control(max_count = 2)), "'max_count'")
})

test_that("discrimination designs print, summarise, convert and plot", {
  d <- T_design(quadratic_truth(1, 0.1), linear_rival)
  out <- capture.output(print(d))
  expect_true(any(grepl("T-optimal discrimination design: 3 support points", out)))
  expect_true(any(grepl("linear: T = 0.25; fitted b0 = 1.5, b1 = 0.5", out, fixed = TRUE)))
  expect_true(any(grepl("Efficiency >= 0.99999", out, fixed = TRUE)))
  expect_equal(names(as.data.frame(d)), c("index", "x", "weight"))
  expect_output(print(summary(d)), "T-optimal")
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_silent(plot(d))
  expect_silent(plot(d, type = "design"))
  grDevices::dev.off()
})

test_that("rivals that cannot be used stop with the argument named", {
  x <- quadratic_truth(1)
  cases <- list(
    list(rivals = list(same = ~ a + b * x + c * x^2), message = "'rivals' \\(same\\) reproduces the true model"),
    list(rivals = list(r = ~ b0 + b1 * z), message = "'rivals' \\(r\\) is not linear in 'b0', 'b1', 'z'"),
    list(rivals = list(r = list(model = ~ b0 + b1 * z, start = c(b0 = 1, b1 = 1))),
         message = "'rivals' \\(r\\) uses 'z', neither a design variable"),
    list(rivals = list(r = list(model = ~ b0 * exp(b1 * x), start = c(b0 = 1, b1 = 1e5))),
         message = "'rivals' \\(r\\) cannot be fitted: its mean at the starting values is not finite"),
    list(rivals = list(r = list(model = ~ b0 * exp(b1 * x), start = c(b0 = 1, b1 = 1), link = "nonesuch")),
         message = "'link' \"nonesuch\" is not a link"),
    list(rivals = list(r = list(model = ~ b0 + b1 * x, begin = 1)), message = "unknown field\\(s\\) 'begin'"),
    list(rivals = list(r = "b0 + b1 * x"), message = "must be a one-sided formula"),
    list(rivals = NULL, message = "'rivals' is missing"))
  for (case in cases) expect_error(T_design(x, case$rivals), case$message)
  expect_error(T_design(x, linear_rival, blocks = 2), "'blocks' cannot be used with a discrimination design")
  expect_error(T_design(x, linear_rival, lambda = c(1, 2)), "'lambda' must be \"maximin\" or 1 non-negative")
  expect_error(T_design(candidates(~ x, data.frame(x = 1:5)), linear_rival), "'x' must be the candidates of the")
  expect_error(design(x, rivals = linear_rival), "'rivals' are for discrimination designs")
  expect_error(design(candidates(~ x, data.frame(x = 1:5), family = Gamma(), theta = c(1, 1)), criterion = "KL",
                      rivals = linear_rival), "criterion \"KL\" has the divergence of")
  expect_error(T_design(candidates(~ x + I(x^2), region(x = c(-1, 1))), linear_rival), "on a region")
  weighted <- candidates(~ t0 + t1 * x + t2 * x^2, data.frame(x = seq(-1, 1, by = 0.5)), theta = c(t0 = 1, t1 = 0.5, t2 = 1),
                         weights = rep(2, 5))
  expect_error(T_design(weighted, linear_rival), "'x' has candidate 'weights'")
})
