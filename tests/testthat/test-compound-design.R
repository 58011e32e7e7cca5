# Compound designs through design(): objectives normalised by their own
# optima, the certified compound bound, robust designs and trade-off curves.

grid21 <- data.frame(x = seq(-1, 1, by = 0.1))   # -1, 0 and 1 are rows 1, 11 and 21
line_obj <- function() objective(candidates(~ x, grid21))
quad_obj <- function(...) objective(candidates(~ x + I(x^2), grid21), ...)

# Symmetric designs (w, 1 - 2w, w) on -1, 0, 1 dominate for these models
# (for a fixed second moment the fourth is largest there), so the compound
# optimum is a one-dimensional search over w.
sym_design <- function(w) list(index = c(1L, 11L, 21L), weight = c(w, 1 - 2 * w, w))

test_that("line and quadratic under D: the known compound optimum and each model's own optimum", {
  line <- line_obj()
  quad <- quad_obj()
  d <- design(list(line = line, quadratic = quad), lambda = c(0.5, 0.5))
  expect_s3_class(d, "quillon_design")
  expect_identical(d$index, c(1L, 11L, 21L))
  expect_equal(d$weight[c(1, 3)], c(0.385153, 0.385153), tolerance = 1e-6)
  expect_equal(d$value, 0.92512688, tolerance = 1e-8)
  expect_gte(d$efficiency, 0.999999)
  expect_true(d$converged)
  expect_identical(d$criterion, "compound")
  expect_identical(names(d$components), c("objective", "criterion", "lambda", "efficiency"))
  expect_identical(d$components$objective, c("line", "quadratic"))
  # efficiencies by hand: sqrt(2w) and (27 w^2 (1 - 2w))^(1/3)
  w <- d$weight[1]
  expect_equal(d$components$efficiency, c(sqrt(2 * w), (27 * w^2 * (1 - 2 * w))^(1 / 3)), tolerance = 1e-9)
  expect_equal(d$value, sum(d$components$lambda * d$components$efficiency), tolerance = 1e-12)
  # lambda is rescaled to sum to 1
  expect_equal(design(list(line = line, quadratic = quad), lambda = c(3, 3))$weight, d$weight, tolerance = 1e-9)

  # weight on one objective only: its own optimum; the other still reports its efficiency
  cases <- list(list(lambda = c(1, 0), index = c(1L, 21L), weight = c(0.5, 0.5), eff = c(1, 0)),
                list(lambda = c(0, 1), index = c(1L, 11L, 21L), weight = rep(1 / 3, 3), eff = c(sqrt(2 / 3), 1)))
  for (cs in cases) {
    d1 <- design(list(line = line, quadratic = quad), lambda = cs$lambda)
    expect_identical(d1$index, cs$index)
    expect_equal(d1$weight, cs$weight, tolerance = 1e-7)
    expect_equal(d1$components$efficiency, cs$eff, tolerance = 1e-7)
    expect_equal(d1$value, 1, tolerance = 1e-9)
  }
  # named weights are matched to the objectives
  expect_equal(design(list(line = line, quadratic = quad), lambda = c(quadratic = 1, line = 0))$components$lambda,
               c(0, 1))
  out <- capture.output(print(d))
  at <- grep("objective +criterion +lambda +efficiency", out)
  expect_length(at, 1L)
  expect_match(out[at + 1L], "line +D +0.5 +0.87767")
})

test_that("the compound bound holds against a separately computed optimum, also with base information", {
  ns <- asNamespace("Quillon")
  prior <- diag(c(0.3, 0.2, 0.1))
  setups <- list(plain = list(line = line_obj(), quadratic = quad_obj()),
                 base = list(line = line_obj(), quadratic = quad_obj(prior = prior, n = 1)))
  for (objs in setups) {
    objs <- ns$normalise_objectives(ns$as_objectives(objs), design_control())
    lambda <- c(0.3, 0.7)
    phi <- function(index, weight) sum(lambda * ns$component_efficiencies(objs, index, weight))
    best <- optimize(function(w) do.call(phi, sym_design(w)), c(0, 0.5), maximum = TRUE, tol = 1e-12)$objective
    # a poor design (uniform on the grid) and a fair one
    for (dz in list(list(index = 1:21, weight = rep(1 / 21, 21)), sym_design(0.3))) {
      value <- do.call(phi, dz)
      s <- ns$compound_sensitivities(objs, lambda, dz$index, dz$weight)
      bound <- value / (s$value + max(s$d))
      expect_equal(s$value, value, tolerance = 1e-10)
      expect_lte(bound, value / best + 1e-12)
      expect_gt(bound, 0.5 * value / best)
      # the sensitivity is the derivative of the compound value towards each candidate
      full <- numeric(21)
      full[dz$index] <- dz$weight
      for (j in c(1, 7, 11, 16)) {
        t <- 1e-6
        moved <- (1 - t) * full
        moved[j] <- moved[j] + t
        fd <- (phi(1:21, moved) - value) / t
        expect_lt(abs(s$d[j] - fd), 1e-4)
      }
    }
    # and the solver's design reaches the separately computed optimum
    d <- ns$compound_solve(objs, lambda, design_control())
    expect_equal(d$value, best, tolerance = 1e-7)
    expect_gte(d$efficiency, 0.999999)
    expect_lte(d$efficiency * best, d$value + 1e-12)
  }
})

test_that("an objective whose own optimum is singular (slope of a quadratic) is handled", {
  x <- candidates(~ x + I(x^2), grid21)
  objs <- list(slope = objective(x, "c", interest = "x"), quadratic = objective(x))
  # slope efficiency 2w (variance 1 / (2w), optimum 1 at w = 1/2)
  best <- optimize(function(w) 0.5 * 2 * w + 0.5 * (27 * w^2 * (1 - 2 * w))^(1 / 3), c(1 / 3, 0.5),
                   maximum = TRUE, tol = 1e-12)
  d <- design(objs)
  expect_identical(d$index, c(1L, 11L, 21L))
  expect_equal(d$weight[1], best$maximum, tolerance = 1e-6)
  expect_equal(d$value, best$objective, tolerance = 1e-8)
  expect_gte(d$efficiency, 0.999999)
  # all the weight on the slope: its singular two-point optimum, certified,
  # also when the search starts from every candidate
  d1 <- design(objs, lambda = c(1, 0))
  expect_identical(d1$index, c(1L, 21L))
  expect_equal(d1$weight, c(0.5, 0.5), tolerance = 1e-7)
  expect_equal(d1$components$efficiency, c(1, 0), tolerance = 1e-7)
  expect_gte(d1$efficiency, 0.999999)
  ns <- asNamespace("Quillon")
  norm <- ns$normalise_objectives(ns$as_objectives(objs), design_control())
  run <- ns$compound_run(norm, c(1, 0), design_control(), init = 1:21)
  r <- ns$compound_result(norm, c(1, 0), run$index, run$weight, run$iterations, design_control())
  expect_equal(r$value, 1, tolerance = 1e-7)
  expect_gte(r$efficiency, 0.999999)
})

test_that("robust Emax design: weighted mean of local efficiencies, certified and checked one guess at a time", {
  data <- data.frame(dose = seq(0, 500, by = 2))
  theta <- cbind(e0 = 0, emax = 1, ed50 = c(2, 20, 200))
  model <- ~ e0 + emax * dose / (ed50 + dose)
  guesses <- candidates(model, data, theta = theta, prior_weights = c(1, 2, 1))
  d <- design(guesses)
  expect_equal(d$components$lambda, c(0.25, 0.5, 0.25))
  expect_gte(d$efficiency, 0.999999)
  # each local efficiency, computed independently against that guess's own D-optimum
  local <- vapply(seq_len(3), function(k) {
    xk <- candidates(model, data, theta = theta[k, ])
    efficiency(as_design(xk, d$index, d$weight), design(xk, control = design_control(efficiency = 1 - 1e-10)))
  }, 1)
  expect_equal(d$components$efficiency, local, tolerance = 1e-8)
  expect_equal(d$value, sum(c(0.25, 0.5, 0.25) * local), tolerance = 1e-8)
  # no local optimum does better on the weighted mean, and every local design is poor somewhere
  for (k in 1:3) {
    xk <- candidates(model, data, theta = theta[k, ])
    dk <- design(xk)
    ek <- vapply(1:3, function(j) {
      xj <- candidates(model, data, theta = theta[j, ])
      efficiency(as_design(xj, dk$index, dk$weight), design(xj))
    }, 1)
    expect_lt(sum(c(0.25, 0.5, 0.25) * ek), d$value)
  }
  expect_gt(min(d$components$efficiency), 0.75)
})

test_that("clear errors: different points, bad lambda, objectives that are not estimable", {
  line <- line_obj()
  quad <- quad_obj()
  shifted <- objective(candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1) + 0.05)))
  fewer <- objective(candidates(~ x, data.frame(x = seq(-1, 1, by = 0.2))))
  x5 <- candidates(~ x + I(x^2) + I(x^3), data.frame(x = c(-1, 0, 1, -1, 1)))
  cases <- list(
    list(function() design(list(a = line, b = shifted)), "different candidate points: variable 'x' differs at row 1"),
    list(function() design(list(a = line, b = fewer)), "different candidate sets \\(21 and 11 points\\)"),
    list(function() design(list(a = line, b = quad), lambda = c(1, 1, 1)), "one weight per objective \\(2"),
    list(function() design(list(a = line, b = quad), lambda = c(1, -1)), "finite and non-negative"),
    list(function() design(list(a = line, b = quad), lambda = c(0, 0)), "positive sum"),
    list(function() design(list(a = line, b = quad), lambda = c(1, NA)), "finite and non-negative"),
    list(function() design(list(a = line, b = quad), lambda = "minimax"), "one weight per objective"),
    list(function() design(list(a = line, b = quad), lambda = c(a = 1, c = 1)), "must be those of the objectives"),
    list(function() design(list(a = line, a = quad)), "distinct names"),
    list(function() design(list(a = line, b = 1)), "element 2 .* neither an objective"),
    list(function() design(list(a = line, b = quad), prior = diag(2), n = 1), "to each\\s+objective"),
    list(function() objective(x5), "not estimable on this candidate set: 'x', 'I\\(x\\^3\\)'"),
    list(function() objective(candidates(~ x, grid21), criterion = 2), "cannot be weighed"),
    list(function() tradeoff(list(a = line, b = quad), lambda = 2), "between 0 and 1"),
    list(function() tradeoff(list(a = line, b = quad, c = quad_obj()), lambda = c(0.5, 0.5)), "one column per objective")
  )
  for (cs in cases) {
    err <- tryCatch(cs[[1]](), error = function(e) conditionMessage(e))
    expect_match(err, cs[[2]])
    expect_false(grepl("compound: ", err, fixed = TRUE))
  }
  # the message of design() for the same not-estimable problem
  expect_identical(tryCatch(objective(x5), error = conditionMessage), tryCatch(design(x5), error = conditionMessage))
})

test_that("trade-off curve: one row per weight, each objective's optimum at the ends", {
  curve <- tradeoff(list(line = line_obj(), quadratic = quad_obj()), lambda = c(0, 0.5, 1))
  expect_s3_class(curve, "quillon_tradeoff")
  expect_identical(names(curve), c("lambda", "line", "quadratic"))
  expect_equal(curve$line, c(sqrt(2 / 3), 0.877671, 1), tolerance = 1e-6)
  expect_equal(curve$quadratic, c(1, 0.972583, 0), tolerance = 1e-6)
  three <- tradeoff(list(line = line_obj(), quadratic = quad_obj(), cubic = objective(candidates(~ x + I(x^2) +
                                                                                                 I(x^3), grid21))),
                    lambda = rbind(c(2, 2, 0), c(0, 0, 1)))
  expect_identical(names(three), c("lambda_line", "lambda_quadratic", "lambda_cubic", "line", "quadratic", "cubic"))
  expect_equal(three$lambda_line, c(0.5, 0))
  expect_equal(three$line[1], 0.877671, tolerance = 1e-6)
  expect_equal(three$cubic[2], 1, tolerance = 1e-7)
  pdf(NULL)
  on.exit(grDevices::dev.off())
  best <- plot(curve)
  expect_equal(best$maximin$min_efficiency, 0.9155227, tolerance = 1e-6)
})
