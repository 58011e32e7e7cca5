info2 <- matrix(c(1, .5, .5, .5), 2)   # weights 1/2 on candidates 1 and 2 of line3

sensitivity_in_r <- function(p, X, info, infor0, wb) {
  S <- info + infor0
  Sinv <- solve(S)
  V <- wb %*% Sinv %*% t(wb)
  h <- nrow(wb)
  pw <- function(A, k) { e <- eigen(A, symmetric = TRUE); e$vectors %*% diag(e$values^k, nrow(A)) %*% t(e$vectors) }
  if (p == 1) { A <- t(Sinv) %*% t(wb) %*% wb %*% Sinv; s <- 1 / h }
  else if (p == 0) { A <- Sinv %*% t(wb) %*% solve(V) %*% wb %*% Sinv; s <- 1 }
  else { A <- Sinv %*% t(wb) %*% pw(V, p - 1) %*% wb %*% Sinv; s <- (1 / h)^(1 / p) * sum(diag(pw(V, p)))^(1 / p - 1) }
  (colSums(X * (A %*% X)) - sum(diag(info %*% A))) * s
}

test_that("sensitivities of the two-point line design match their hand-derived values", {
  s2 <- (1 / 2)^(1 / 2) * 28^(-1 / 2)
  expected <- list(`0` = c(0, 0, -1), `1` = c(1, -1, -2.5), `2` = c(12, -12, -26) * s2)
  for (p in names(expected)) {
    d <- directional_deriv_cpp(as.integer(p), diag(2), 0L, line3, info2, zero2)
    expect_identical(dim(d), c(3L, 1L))
    expect_equal(as.vector(d), expected[[p]], tolerance = 1e-12, info = p)
    dm <- directional_deriv_cpp(as.integer(p), diag(2), 1L, line3_matrix, info2, zero2)
    expect_equal(as.vector(dm), expected[[p]], tolerance = 1e-12, info = paste("matrix mode", p))
  }
  expect_equal(verify_equiv_cpp(1L, diag(2), 0L, line3, info2, zero2), list(index = 1L, max_d = 1), tolerance = 1e-12)
})

test_that("sensitivities agree with a direct computation, base information included", {
  set.seed(11)
  m <- 4
  X <- matrix(rnorm(m * 30), m)
  w <- runif(6); w <- w / sum(w)
  info <- X[, 1:6] %*% diag(w) %*% t(X[, 1:6])
  for (infor0 in list(matrix(0, m, m), crossprod(matrix(rnorm(m * m), m)) / 5)) {
    for (wb in list(diag(m), matrix(rnorm(2 * m), 2))) {
      for (p in c(0L, 1L, 2L, 3L, -1L)) {
        expect_equal(as.vector(directional_deriv_cpp(p, wb, 0L, X, info, infor0)),
                     sensitivity_in_r(p, X, info, infor0, wb), tolerance = 1e-8, info = paste("p =", p))
      }
    }
  }
})

test_that("the best candidate is the first of equal maxima", {
  # At the design of info2 the A-sensitivity is 1 at x = 0 and -1 at x = 1.
  X <- cbind(c(1, 0), c(1, 1), c(1, 1), c(1, 0))
  r <- verify_equiv_cpp(1L, diag(2), 0L, X, info2, zero2)
  expect_identical(r$index, 1L)
  r <- verify_equiv_cpp(1L, diag(2), 0L, X[, c(2, 1, 4)], info2, zero2)
  expect_identical(r$index, 2L)
  expect_error(verify_equiv_cpp(1L, diag(2), 0L, matrix(0, 2, 0), info2, zero2),
               "index_max(): object has no elements", fixed = TRUE)
  expect_identical(dim(directional_deriv_cpp(1L, diag(2), 0L, matrix(0, 2, 0), info2, zero2)), c(0L, 1L))
})

test_that("sensitivity size errors name the operands", {
  cases <- list(
    list(quote(directional_deriv_cpp(1L, diag(2), 0L, line3, info2, diag(3))),
         "addition: incompatible matrix dimensions: 2x2 and 3x3"),
    list(quote(directional_deriv_cpp(1L, matrix(1, 1, 3), 0L, line3, info2, zero2)),
         "matrix multiplication: incompatible matrix dimensions: 1x3 and 2x2"),
    list(quote(directional_deriv_cpp(1L, diag(2), 0L, rbind(line3, 1), info2, zero2)),
         "matrix multiplication: incompatible matrix dimensions: 2x2 and 3x3"),
    list(quote(directional_deriv_cpp(1L, diag(3), 1L, matrix(1, 8, 5), diag(3), diag(3))),
         "matrix multiplication: incompatible matrix dimensions: 1x9 and 8x5")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
})

test_that("order -1 is checked in the linear form the solver uses, also at singular designs", {
  # phi_-1 on all parameters is h / tr(S): linear in the information, with
  # sensitivity (|f|^2 - tr S) h / tr(S)^2. For the quadratic on [-1, 1] the
  # optimum puts all weight on the points of largest |f|^2 = 3 (x = +-1).
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.1)))
  f2 <- 1 + x$points$x^2 + x$points$x^4
  cases <- list(
    list(points = data.frame(x = c(-1, 1)), weights = c(2, 1) / 3),   # the solver's (singular) optimum
    list(points = data.frame(x = c(-1, 0, 1)), weights = c(1, 1, 1) / 3),
    list(points = 1:21, weights = NULL)
  )
  for (case in cases) {
    d <- as_design(x, case$points, case$weights, criterion = -1)
    trS <- sum(diag(d$information))
    expect_equal(d$value, 3 / trS)
    expect_equal(sensitivity(d), (f2 - trS) * 3 / trS^2)
    v <- verify(d)
    expect_equal(v$max_sensitivity, max((f2 - trS) * 3 / trS^2))
  }
  d <- design(x, criterion = -1)
  expect_equal(sensitivity(d)[x$points$x == 0], -2 / 3)
  v <- verify(d)
  expect_equal(nrow(v$violators), 0L)
  expect_gte(v$efficiency, 1 - 1e-9)
  # where the information is nonsingular, the engine's sensitivity is the same
  u <- as_design(x, 1:21, criterion = -1)
  e <- x$engine
  expect_equal(sensitivity(u), directional_deriv_cpp(-1L, u$interest, 0L, e$matrix, u$information, u$base)[, 1])
})
