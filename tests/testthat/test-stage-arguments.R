# The stage arguments: n and n_prior describe a stage after 'prior', and
# verify() keeps each of a design's own arguments that is not given.

quadratic <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))

test_that("'n' or 'n_prior' without 'prior' is an error saying they describe a later stage", {
  cases <- list(list(args = list(n = 10), names = "'n' describes"),
                list(args = list(n_prior = 10), names = "'n_prior' describes"),
                list(args = list(n_prior = 10, n = 5), names = "'n_prior' and 'n' describe"))
  for (case in cases) {
    expect_error(do.call(design, c(list(quadratic), case$args)), paste(case$names, ".*needs? 'prior'"))
    expect_error(do.call(objective, c(list(quadratic), case$args)), "needs? 'prior'")
  }
})

test_that("verify() keeps the design's stage and interest unless they are given", {
  first <- as_design(quadratic, data.frame(x = c(1, 0.5)))
  d <- design(quadratic, prior = first, n_prior = 10, n = 20)
  cases <- list(
    list(args = list(criterion = "A"), same = list(criterion = "A", prior = first, n_prior = 10, n = 20)),
    list(args = list(criterion = "D"), same = list(criterion = "D", prior = first, n_prior = 10, n = 20)),
    list(args = list(n = 40), same = list(prior = first, n_prior = 10, n = 40)),
    list(args = list(n_prior = 30), same = list(prior = first, n_prior = 30, n = 20))
  )
  for (case in cases) {
    partial <- do.call(verify, c(list(d), case$args))
    full <- do.call(verify, c(list(d), case$same))
    expect_equal(partial$efficiency, full$efficiency)
    expect_equal(partial$max_sensitivity, full$max_sensitivity)
  }
  # the stage changes the answer: checking without it would differ
  without <- verify(as_design(quadratic, d$index, d$weight, criterion = "A"))
  with <- verify(d, criterion = "A")
  expect_false(isTRUE(all.equal(with$max_sensitivity, without$max_sensitivity)))
  # interest is kept too
  ds <- design(quadratic, interest = c("x", "I(x^2)"))
  expect_equal(verify(ds, criterion = "A")$efficiency,
               verify(ds, criterion = "A", interest = c("x", "I(x^2)"))$efficiency)
})
