# The compound exchange loop.

trace_line <- "^  iter [0-9]+   support [0-9]+   max d = \\S+$"

test_that("one component reaches the known optimal designs", {
  Q <- quad_grid()
  # D: equal weights on -1, 0, 1; A: 1/4, 1/2, 1/4
  cases <- list(list(p = 0L, weight = c(1, 1, 1) / 3), list(p = 1L, weight = c(1, 2, 1) / 4))
  for (case in cases) {
    args <- components(component(Q, case$p))
    for (init in list(c(3L, 8L, 15L, 17L), c(20L, 2L, 2L, 9L))) {
      r <- cmp_design(args, init, tol = 1e-7)
      expect_identical(r$index, c(1L, 11L, 21L))
      expect_equal(r$weight, case$weight, tolerance = 1e-7)
      expect_equal(r$psi, cmp_psi(args, c(1L, 11L, 21L), case$weight), tolerance = 1e-12)
      expect_identical(r$value, r$psi)
      expect_lte(r$sensitivity, 1e-7)
    }
  }
  # the D optimum value: det(M)^(1/3) for M of the equal-weight design
  M <- Q[, c(1, 11, 21)] %*% t(Q[, c(1, 11, 21)]) / 3
  expect_equal(cmp_design(components(component(Q, 0L)), c(3L, 8L, 15L))$value, det(M)^(1 / 3), tolerance = 1e-10)
})

test_that("a compound design satisfies the equivalence theorem", {
  # D for the full quadratic model in two factors, A for its linear terms
  F <- quad2_grid()
  args <- components(component(F, 0L, lambda = 0.5),
                     component(F, 1L, wb = cbind(0, diag(2), matrix(0, 2, 3)), lambda = 0.5))
  tol <- 1e-6
  r <- cmp_design(args, c(1L, 9L, 81L, 73L, 41L), tol = tol)
  expect_identical(r$index, sort(unique(r$index)))
  expect_equal(sum(r$weight), 1)
  expect_lte(r$sensitivity, tol)
  v <- cmp_verify(args, r$index, r$weight)
  expect_equal(v$max_d, r$sensitivity)
  expect_lte(max(cmp_sens(args, r$index, r$weight)), tol)
  expect_equal(r$psi, cmp_psi(args, r$index, r$weight))
  expect_equal(r$value, sum(c(0.5, 0.5) * r$psi))
  # each component alone does better on its own efficiency than in the compromise
  for (k in 1:2) {
    single <- lapply(args, `[`, k)
    single$lambda <- 1
    expect_lte(r$psi[k], cmp_design(single, c(1L, 9L, 81L, 73L, 41L))$value + 1e-9)
  }
})

test_that("verbose prints one trace line per exchange step", {
  args <- components(component(quad_grid(), 0L))
  out <- capture.output(r <- cmp_design(args, c(3L, 8L, 15L), verbose = TRUE))
  expect_length(out, r$iter - 1)
  expect_true(all(grepl(trace_line, out)))
  expect_match(out[1], "^  iter 2   ")
  expect_identical(out[length(out)],
                   sprintf("  iter %d   support %d   max d = %g", r$iter, length(r$index), r$sensitivity))
  expect_identical(capture.output(quiet <- cmp_design(args, c(3L, 8L, 15L))), character())
})

test_that("the loop stops at once when the start is optimal or no step is allowed", {
  args <- components(component(quad_grid(), 0L))
  out <- capture.output(r <- cmp_design(args, c(21L, 1L, 11L), verbose = TRUE))
  expect_identical(out, character())
  expect_identical(r$iter, 1L)
  expect_identical(r$index, c(1L, 11L, 21L))
  for (max_iter in c(1L, 0L, -3L)) {
    out <- capture.output(r <- cmp_design(args, c(3L, 8L, 15L), max_iter = max_iter, verbose = TRUE))
    expect_identical(out, character())
    expect_identical(r$iter, 1L)
    expect_gt(r$sensitivity, 0.1)
  }
  # a single initial point carries all the weight
  r <- cmp_design(args, 5L, max_iter = 1L)
  expect_identical(r[c("index", "weight", "iter")], list(index = 5L, weight = 1, iter = 1L))
  expect_equal(r$value, cmp_value(args, 5L, 1))
})

test_that("repeated initial points are merged into their first occurrence", {
  args <- components(component(quad_grid(), 0L), component(quad_grid(), 1L))
  r <- cmp_design(args, c(11L, 1L, 11L, 21L), max_iter = 1L)
  expect_identical(r$index, c(1L, 11L, 21L))
  expect_equal(sum(r$weight), 1)
  expect_length(r$psi, 2)
})

test_that("bad initial supports fail", {
  args <- components(component(quad_grid(), 0L))
  expect_error(cmp_design(args, integer()), "compound: an explicit init_idx is required.", fixed = TRUE)
  for (init in list(c(1L, 0L), c(1L, 22L), c(NA, 1L))) {
    expect_error(cmp_design(args, init), "Mat::col(): index out of bounds", fixed = TRUE)
  }
  # a component error comes first
  bad <- args; bad$p <- 4L
  expect_error(cmp_design(bad, integer()), "compound: each component's p must be 0 (D) or 1 (A).", fixed = TRUE)
})
