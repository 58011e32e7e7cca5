# The efficiency bound, verify() and efficiency() against independent computations.

test_that("the bound never exceeds the true efficiency of random designs, with and without base information", {
  set.seed(11)
  grid <- expand.grid(a = seq(-1, 1, by = 0.5), b = seq(-1, 1, by = 0.5))
  x <- candidates(~ a + b + I(a^2) + a:b, grid)
  F <- t(x$engine$matrix)
  m <- ncol(F)
  zero <- matrix(0, m, m)
  base <- crossprod(matrix(rnorm(3 * m), 3, m)) / 4
  for (crit in list(list("D", 0L), list("A", 1L), list(2, 2L))) {
    for (b in list(zero, base)) {
      # the optimum over all candidates by the Newton weight optimiser, independently of design()
      opt <- optimize_weights_cpp(crit[[2]], diag(m), 0L, x$engine$matrix, b, 1L)
      psi_star <- criterion_cpp(crit[[2]], opt$index, opt$weight, 0L, x$engine$matrix, diag(m), b)
      prior <- if (identical(b, zero)) NULL else b * 10
      for (k in 1:15) {
        idx <- sort(sample(nrow(F), sample(m:10, 1)))
        w <- rexp(length(idx))
        d <- as_design(x, idx, w / sum(w))
        v <- verify(d, criterion = crit[[1]], prior = prior, n = if (is.null(prior)) NULL else 10)
        M <- crossprod(F[idx, , drop = FALSE] * sqrt(w / sum(w))) + b
        if (rcond(M) < 1e-10) next
        psi <- if (crit[[2]] == 0L) -log(det(M)) / m else (sum(diag(matrix_power_r(solve(M), crit[[2]]))) / m)^(1 / crit[[2]])
        truth <- if (crit[[2]] == 0L) exp(psi_star - psi) else psi_star / psi
        expect_lte(v$efficiency, truth + 1e-9)
        expect_gt(v$efficiency, 0)
      }
    }
  }
})

test_that("verify() lists the violators of a poor design and none at the optimum", {
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  opt <- design(x)
  v <- verify(opt)
  expect_equal(nrow(v$violators), 0L)
  expect_gte(v$efficiency, 0.999999)
  # equal weights on -1, 0.5, 1: d(x) = f' M^-1 f - 3 computed by hand
  d <- as_design(x, c(1, 4, 5))
  F <- cbind(1, x$points$x, x$points$x^2)
  M <- crossprod(F[c(1, 4, 5), ]) / 3
  sens <- rowSums((F %*% solve(M)) * F) - 3
  v <- verify(d)
  expect_equal(v$max_sensitivity, max(sens), tolerance = 1e-10)
  expect_equal(v$efficiency, 3 / (3 + max(sens)), tolerance = 1e-10)
  expect_equal(as.integer(rownames(v$violators)), order(-sens)[seq_len(sum(sens > 1e-4))])
  expect_equal(v$violators$sensitivity, sort(sens[sens > 1e-4], decreasing = TRUE), tolerance = 1e-10)
  # A-criterion on the same design: Psi / (Psi + max d) with Psi = tr(M^-1) / 3
  vA <- verify(d, criterion = "A")
  Minv <- solve(M)
  dA <- (rowSums((F %*% Minv %*% Minv) * F) - sum(diag(Minv))) / 3
  expect_equal(vA$efficiency, (sum(diag(Minv)) / 3) / (sum(diag(Minv)) / 3 + max(dA)), tolerance = 1e-10)
})

test_that("efficiency() follows the reference's criterion", {
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  uniform <- as_design(x, 1:5)
  F <- cbind(1, x$points$x, x$points$x^2)
  M <- crossprod(F) / 5
  expect_equal(efficiency(uniform, design(x)), (det(M) / (4 / 27))^(1 / 3), tolerance = 1e-7)
  # A: tr(M*^-1) / tr(M^-1), M* with weights 1/4, 1/2, 1/4
  Mstar <- crossprod(F[c(1, 3, 5), ] * sqrt(c(0.25, 0.5, 0.25)))
  expect_equal(efficiency(uniform, design(x, "A")), sum(diag(solve(Mstar))) / sum(diag(solve(M))),
               tolerance = 1e-7)
  expect_error(efficiency(uniform, design(candidates(~ x, data.frame(x = 1:3)))),
               "not candidate points of 'reference'.*x = -1")
})

test_that("efficiency() compares designs on a grid and on a region of the same model, both ways", {
  grid <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  reg <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  uniform <- as_design(grid, 1:5)
  F <- cbind(1, seq(-1, 1, by = 0.5), seq(-1, 1, by = 0.5)^2)
  # the D-optimum on [-1, 1]: weights 1/3 at -1, 0, 1, det 4/27
  expect_equal(efficiency(uniform, design(reg)), (det(crossprod(F) / 5) / (4 / 27))^(1 / 3), tolerance = 1e-7)
  expect_equal(efficiency(design(reg), design(grid)), 1, tolerance = 1e-7)
  # a region design with a point off the grid cannot be measured on the grid
  off <- as_design(reg, data.frame(x = c(-1, 0.3, 1)))
  expect_error(efficiency(off, design(grid)), "not candidate points of 'reference'.*x = 0.3")
})

test_that("verify(), sensitivity() and summary() work on compound designs", {
  grid <- data.frame(x = seq(-1, 1, by = 0.1))
  d <- design(list(line = objective(candidates(~ x, grid)), quadratic = objective(candidates(~ x + I(x^2), grid))))
  v <- verify(d)
  expect_equal(nrow(v$violators), 0L)
  expect_gte(v$efficiency, 0.999999)
  s <- sensitivity(d)
  expect_length(s, 21L)
  expect_equal(s[d$index], c(0, 0, 0), tolerance = 1e-8)
  expect_output(print(summary(d)), "quadratic")
  expect_error(verify(d, criterion = "A"), "compound design is checked against its own objectives")
})
