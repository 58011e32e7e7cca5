# Designs that cannot estimate some combinations of interest: value Inf,
# efficiency 0 and the combinations named, in print, summary, verify() and
# efficiency().

quadratic <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))

test_that("singular designs are reported as singular for D, A and orders p >= 0", {
  cases <- list(
    list(points = data.frame(x = c(-1, 1)), criterion = "D", rank = 2, missing = c("(Intercept)", "I(x^2)")),
    list(points = data.frame(x = c(-1, 1)), criterion = "A", rank = 2, missing = c("(Intercept)", "I(x^2)")),
    list(points = data.frame(x = c(0, 1)), criterion = 2, rank = 2, missing = c("x", "I(x^2)")),
    list(points = data.frame(x = 0.5), criterion = "D", rank = 1, missing = c("(Intercept)", "x", "I(x^2)"))
  )
  reference <- design(quadratic)
  for (case in cases) {
    d <- as_design(quadratic, case$points, criterion = case$criterion)
    expect_identical(d$value, Inf)
    expect_identical(d$efficiency, 0)
    expect_identical(d$max_sensitivity, Inf)
    out <- paste(capture.output(print(d)), collapse = "\n")
    expect_match(out, sprintf("Singular design (information of rank %d of 3)", case$rank), fixed = TRUE)
    for (name in case$missing) expect_match(out, name, fixed = TRUE)
    expect_match(paste(capture.output(print(summary(d))), collapse = "\n"), "Singular design", fixed = TRUE)
    v <- verify(d)
    expect_identical(v$efficiency, 0)
    expect_setequal(v$not_estimable, case$missing)
    expect_true(all(is.infinite(v$violators$sensitivity)))
    expect_warning(e <- efficiency(d, reference), "cannot estimate")
    expect_identical(e, 0)
  }
})

test_that("the candidates that add what a singular design lacks have infinite sensitivity", {
  # two points +-1 leave the intercept and the curvature confounded: every
  # interior point separates them, the two points themselves add nothing new
  d <- as_design(quadratic, data.frame(x = c(-1, 1)))
  s <- sensitivity(d)
  inside <- abs(quadratic$points$x) < 1
  expect_true(all(is.infinite(s[inside])))
  expect_true(all(is.na(s[!inside])))
  expect_equal(nrow(verify(d)$violators), sum(inside))
})

test_that("a singular reference is refused by efficiency()", {
  expect_error(efficiency(design(quadratic), as_design(quadratic, c(1, 21))), "'reference' is a singular design")
})

test_that("a singular design on a region is reported as on a grid: Inf, 0, sensitivity Inf", {
  reg <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  d <- as_design(reg, data.frame(x = c(-1, 1)))
  expect_identical(d$value, Inf)
  expect_identical(d$efficiency, 0)
  expect_identical(d$max_sensitivity, Inf)
  out <- paste(capture.output(print(d)), collapse = "\n")
  expect_match(out, "largest sensitivity Inf", fixed = TRUE)
  expect_match(out, "it cannot estimate '(Intercept)', 'I(x^2)' (criterion value Inf, efficiency 0)", fixed = TRUE)
  v <- verify(d)
  expect_identical(v$max_sensitivity, Inf)
  expect_identical(v$efficiency, 0)
})
