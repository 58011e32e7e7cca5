# The status sentence: the iterations actually run, why the run stopped, and
# targets with the digits that tell them apart.

test_that("the status reports the iterations run and why the run stopped", {
  control <- design_control(max_iter = 1000)
  cases <- list(
    list(converged = TRUE, iterations = 3L, value = 1, text = "target 0.999999 was reached after 3 iterations"),
    list(converged = FALSE, iterations = 1000L, value = 1, text = "after 1000 iterations.*max_iter = 1000 was reached"),
    list(converged = FALSE, iterations = 1L, value = Inf,
         text = "Stopped after 1 iteration,.*because the criterion value is not finite"),
    list(converged = FALSE, iterations = 7L, value = 2,
         text = "Stopped after 7 iterations,.*because the efficiency bound stopped improving")
  )
  for (case in cases) {
    status <- Quillon:::stop_status(case$converged, control, case$iterations, 0.5, case$value)
    expect_match(status, case$text)
    if (!case$converged) expect_no_match(status, "Stopped at max_iter")
  }
})

test_that("targets are printed with the digits that tell them apart", {
  x <- candidates(~ x, data.frame(x = seq(-1, 1, by = 0.5)))
  cases <- list(list(target = 1 - 1e-12, text = "0.999999999999"), list(target = 0.999999, text = "0.999999"),
                list(target = 0.95, text = "0.95"))
  for (case in cases) {
    d <- design(x, control = design_control(efficiency = case$target))
    expect_match(d$status, paste0("target ", case$text, " was reached"), fixed = TRUE)
  }
  # a run stopped short shows its bound below the target, not rounded up to it
  d <- design(candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1))),
              control = design_control(max_iter = 1, solver = "exchange", efficiency = 1 - 1e-12))
  shown <- as.numeric(sub(".*certified efficiency is ([0-9.e-]+)\\.$", "\\1", d$status))
  expect_lt(shown, 1 - 1e-12)
  expect_lte(shown, d$efficiency)
})

test_that("a maximin search stopped short says why", {
  grid <- data.frame(x = seq(-1, 1, by = 0.05))
  objs <- list(line = objective(candidates(~ x, grid)), quadratic = objective(candidates(~ x + I(x^2), grid)))
  d <- design(objs, lambda = "maximin", control = design_control(max_iter = 3))
  expect_false(d$converged)
  expect_match(d$status,
               "Stopped after [0-9]+ compound solves?, before the target 0.999999 was reached, because the iteration limit")
})
