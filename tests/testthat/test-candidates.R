# Candidate sets: regressors and point information as the models define them.

point_info <- function(x, j) {
  e <- x$engine
  if (e$matrix_mode == 0L) tcrossprod(e$matrix[, j]) else matrix(e$matrix[, j], e$m, e$m)
}

test_that("each kind of model gives the point information its theory says", {
  grid <- data.frame(dose = c(0, 5, 20, 80))
  th <- c(e0 = 1, emax = 2, ed50 = 10)
  # nonlinear: the gradient of e0 + emax d / (ed50 + d) in (e0, emax, ed50)
  nl <- candidates(~ e0 + emax * dose / (ed50 + dose), grid, theta = th)
  g <- cbind(1, grid$dose / (10 + grid$dose), -2 * grid$dose / (10 + grid$dose)^2)
  expect_equal(t(nl$engine$matrix), g, tolerance = 1e-12, ignore_attr = TRUE)
  expect_identical(nl$parameters, c("e0", "emax", "ed50"))
  # a function without a symbolic derivative: central differences agree to about 1e-9
  fn <- candidates(function(data, theta) theta[["e0"]] + theta[["emax"]] * data$dose / (theta[["ed50"]] + data$dose),
                   grid, theta = th)
  expect_equal(t(fn$engine$matrix), g, tolerance = 1e-8, ignore_attr = TRUE)
  # logistic GLM: w = p (1 - p) at eta = f' theta
  glm <- candidates(~ dose, grid, family = binomial(), theta = c("(Intercept)" = -1, dose = 0.05))
  p <- plogis(-1 + 0.05 * grid$dose)
  expect_equal(point_info(glm, 3), p[3] * (1 - p[3]) * tcrossprod(c(1, 20)), tolerance = 1e-12,
               ignore_attr = TRUE)
  # Poisson with log link: w = mu
  pois <- candidates(~ dose, grid, family = poisson(), theta = c("(Intercept)" = 0, dose = 0.01))
  expect_equal(point_info(pois, 4), exp(0.8) * tcrossprod(c(1, 80)), tolerance = 1e-12, ignore_attr = TRUE)
  # heteroscedastic: the weight multiplies the point information
  het <- candidates(~ dose, grid, weights = c(1, 2, 0, 4))
  expect_equal(point_info(het, 2), 2 * tcrossprod(c(1, 5)), ignore_attr = TRUE)
  expect_equal(point_info(het, 3), matrix(0, 2, 2), ignore_attr = TRUE)
})

test_that("information as a list or an array, and robust lists of guesses", {
  grid <- data.frame(x = c(-1, 0, 1))
  info <- lapply(grid$x, function(v) matrix(c(1, v, v, v^2 + 1), 2))
  from_list <- candidates(NULL, grid, information = info)
  from_array <- candidates(NULL, grid, information = simplify2array(info), weights = c(1, 1, 2))
  expect_identical(from_list$parameters, c("theta1", "theta2"))
  expect_equal(point_info(from_list, 3), info[[3]])
  expect_equal(point_info(from_array, 3), 2 * info[[3]])
  expect_error(candidates(NULL, grid, information = list(diag(2), diag(2), matrix(1:4, 2))), "symmetric")
  guesses <- rbind(c(e0 = 0, emax = 1, ed50 = 5), c(0, 1, 50))
  colnames(guesses) <- c("e0", "emax", "ed50")
  sets <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = 0:100), theta = guesses,
                     prior_weights = c(1, 3))
  expect_s3_class(sets, "quillon_candidates_list")
  expect_length(sets, 2L)
  expect_equal(attr(sets, "prior_weights"), c(0.25, 0.75))
  expect_equal(sets[[2]]$theta, c(e0 = 0, emax = 1, ed50 = 50))
})

test_that("family and GLM coefficients are taken as glm() takes them", {
  grid <- data.frame(dose = c(-2, 0, 1, 3))
  named <- c("(Intercept)" = 0.5, dose = -0.25)
  reference <- candidates(~ dose, grid, family = poisson(), theta = named)
  ways <- list(
    list(family = poisson, theta = named),
    list(family = "poisson", theta = named),
    list(family = poisson(), theta = unname(named)),
    list(family = "poisson", theta = rev(named)),
    list(family = poisson, theta = unname(named))
  )
  for (way in ways) {
    label <- paste(deparse(way), collapse = "")
    x <- candidates(~ dose, grid, family = way$family, theta = way$theta)
    expect_identical(x$engine$matrix, reference$engine$matrix, label = label)
    expect_identical(x$family$family, "poisson", label = label)
    expect_identical(x$parameters, c("(Intercept)", "dose"), label = label)
    expect_equal(x$theta[x$parameters], named, label = label)
  }
  # a matrix of guesses without column names, in the order of the model.matrix columns
  sets <- candidates(~ dose, grid, family = "binomial", theta = rbind(c(0, 1), c(1, 1)))
  expect_identical(sets[[2]]$engine$matrix,
                   candidates(~ dose, grid, family = binomial(), theta = c("(Intercept)" = 1, dose = 1))$engine$matrix)
})

test_that("unused factor levels are dropped as lm() drops them", {
  used <- data.frame(f = factor(c("a", "b", "c", "a", "b", "c")), x = c(0, 0, 0, 1, 1, 1))
  unused <- used
  unused$f <- factor(used$f, levels = c("a", "unused", "b", "c"))
  for (model in list(~ f + x, ~ f * x, ~ 0 + f)) {
    with_unused <- candidates(model, unused)
    expect_identical(with_unused$parameters, colnames(model.matrix(lm(update(model, rnorm(6) ~ .), unused))))
    expect_identical(with_unused$engine$matrix, candidates(model, used)$engine$matrix)
    expect_equal(design(with_unused)$weight, design(candidates(model, used))$weight)
  }
})
