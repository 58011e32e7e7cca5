test_that("criterion values of the two-point line design match their hand-derived values", {
  # M = [[1, .5], [.5, .5]], V = inv(M) = [[2, -2], [-2, 4]].
  expected <- c(`0` = log(4) / 2, `1` = 3, `2` = sqrt(14), `-1` = 1 / 0.75)
  for (p in names(expected)) {
    expect_equal(criterion_cpp(as.integer(p), 1:2, c(.5, .5), 0L, line3, diag(2), zero2), expected[[p]],
                 tolerance = 1e-12, info = paste("vector mode, p =", p))
    expect_equal(criterion_cpp(as.integer(p), 1:2, c(.5, .5), 1L, line3_matrix, diag(2), zero2), expected[[p]],
                 tolerance = 1e-12, info = paste("matrix mode, p =", p))
  }
})

test_that("criterion values agree with a direct computation on random designs", {
  set.seed(20261217)
  for (trial in 1:4) {
    m <- 2 + trial
    X <- matrix(rnorm(m * 12), m, 12)
    idx <- sample(12, m + 3)
    w <- runif(length(idx))
    w <- w / sum(w)
    wb <- if (trial %% 2) diag(m) else matrix(rnorm(2 * m), 2, m)
    infor0 <- if (trial > 2) crossprod(matrix(rnorm(m * m), m)) / 10 else matrix(0, m, m)
    Xm <- apply(X, 2, function(f) as.vector(f %*% t(f)))
    for (p in c(0L, 1L, 2L, 3L, -1L)) {
      want <- criterion_in_r(p, X[, idx], w, wb, infor0)
      expect_equal(criterion_cpp(p, idx, w, 0L, X, wb, infor0), want, tolerance = 1e-9,
                   info = sprintf("trial %d, p = %d", trial, p))
      expect_equal(criterion_cpp(p, idx, w, 1L, Xm, wb, infor0), want, tolerance = 1e-9,
                   info = sprintf("matrix mode, trial %d, p = %d", trial, p))
    }
  }
})

test_that("design information follows the support and weights as given", {
  crit <- function(idx, w, p = 1L) criterion_cpp(p, idx, w, 0L, line3, diag(2), zero2)
  expect_equal(crit(c(1L, 2L, 2L), c(.5, .3, .2)), crit(1:2, c(.5, .5)))
  expect_equal(crit(1:2, c(.5, .5, .7)), crit(1:2, c(.5, .5)))        # surplus weights ignored
  expect_equal(crit(1:2, c(1, 1)), crit(1:2, c(.5, .5)) / 2)          # no normalisation
  expect_equal(crit(integer(), numeric(), 0L),                         # empty design: S = infor0 = 0
               log(1e12) , tolerance = 1e-12)
  # A singular design is regularised by the ridge 1e-12, not an error.
  expect_equal(criterion_cpp(0L, 1L, 1, 0L, line3, diag(2), zero2), log(1e12 / (1 + 1e-12)) / 2,
               tolerance = 1e-9)
})

test_that("matrix mode symmetrises each stored matrix and pads or truncates its column", {
  P <- matrix(c(2, 1, 0, 3), 2)                       # non-symmetric; (P + P')/2 = [[2, .5], [.5, 3]]
  S <- (P + t(P)) / 2
  expect_equal(criterion_cpp(1L, 1L, 1, 1L, matrix(as.vector(P)), diag(2), zero2), sum(diag(solve(S))) / 2)
  # 8 rows give m = 3 and a zero ninth entry; 10 rows give m = 3 and ignore the tenth.
  A <- diag(c(1, 2, 4))
  eight <- matrix(as.vector(A)[1:8])
  expect_equal(criterion_cpp(0L, 1L, 1, 1L, eight, diag(3), diag(c(0, 0, 4))), -log(8) / 3)
  ten <- matrix(c(as.vector(A), 99))
  expect_equal(criterion_cpp(0L, 1L, 1, 1L, ten, diag(3), matrix(0, 3, 3)), -log(8) / 3)
})

test_that("the D-criterion stays finite where det(V) leaves the double range", {
  m <- 60
  X <- diag(1e-7, m)                                    # det(S) = 1e-840, det(V) = 1e840
  val <- criterion_cpp(0L, seq_len(m), rep(1, m), 0L, X, diag(m), matrix(0, m, m))
  expect_equal(val, -2 * log(1e-7), tolerance = 1e-10)  # ln(1e840) / 60
  Y <- diag(1e7, m)                                     # det(V) = 1e-840
  val <- criterion_cpp(0L, seq_len(m), rep(1, m), 0L, Y, diag(m), matrix(0, m, m))
  expect_equal(val, -2 * log(1e7), tolerance = 1e-10)
  # Exactly singular V: -Inf; a negative determinant: NaN.
  expect_identical(criterion_cpp(0L, 1:2, c(.5, .5), 0L, line3, matrix(1, 2, 2), zero2), -Inf)
  # V = pinv(-I) = -I of order 3 (no ridge can make -I positive definite): det(V) = -1.
  expect_true(is.nan(criterion_cpp(0L, integer(), numeric(), 0L, matrix(0, 3, 2), diag(3), -diag(3))))
})

test_that("large orders are computed by squaring and do not hang", {
  V <- solve(matrix(c(1, .5, .5, .5), 2))
  ev <- eigen(V, symmetric = TRUE)$values
  for (p in c(7L, 40L, -9L)) {
    expect_equal(criterion_cpp(p, 1:2, c(.5, .5), 0L, line3, diag(2), zero2), (sum(ev^p) / 2)^(1 / p),
                 tolerance = 1e-10, info = paste("p =", p))
  }
  big <- criterion_cpp(.Machine$integer.max, 1:2, c(.5, .5), 0L, line3, diag(2), zero2)
  expect_true(is.numeric(big) && length(big) == 1)
  small <- criterion_cpp(-.Machine$integer.max, 1:2, c(.5, .5), 0L, line3, diag(2), zero2)
  expect_true(is.numeric(small) && length(small) == 1)
  expect_equal(criterion_cpp(NA_integer_, 1:2, c(.5, .5), 0L, line3, diag(2), zero2),
               criterion_cpp(NA_integer_, 1:2, c(.5, .5), 0L, line3, diag(2), zero2))
})

test_that("regularized inverse: ridge and pseudo-inverse paths", {
  # Zero information: the first ridge 1e-12 succeeds, inverse 1e12 * I, so V = 1e12 * I.
  expect_equal(criterion_cpp(1L, integer(), numeric(), 0L, line3, diag(2), zero2), 1e12)
  # -I fails every ridge (the largest is 0.1) and the pseudo-inverse -I is used: V = -I, trace -2.
  expect_equal(criterion_cpp(1L, integer(), numeric(), 0L, line3, diag(2), -diag(2)), -1)
  # A positive definite but non-symmetric S is inverted through its symmetric part.
  S <- matrix(c(2, 1, 0, 2), 2)
  expect_equal(criterion_cpp(1L, integer(), numeric(), 0L, line3, diag(2), S),
               sum(diag(solve((S + t(S)) / 2))) / 2)
})

test_that("an asymmetric infor0 whose symmetric part gives no value is an error naming infor0", {
  # The symmetric part [[0, 5], [5, 0]] of infor0 makes S indefinite: ln det V
  # of a negative determinant.  The same symmetric matrix given as such keeps
  # its (undefined) value.
  asym <- matrix(c(0, 10, 0, 0), 2)
  w <- rep(1 / 3, 3)
  expect_error(criterion_cpp(0L, 1:3, w, 0L, line3, diag(2), asym),
               "infor0 must be a symmetric matrix (a base information): its entry [2, 1] is 10 but entry [1, 2] is 0",
               fixed = TRUE)
  expect_identical(criterion_cpp(0L, 1:3, w, 0L, line3, diag(2), (asym + t(asym)) / 2), NaN)
  # Where the symmetric part gives a value, that value stands (A-criterion here).
  expect_equal(criterion_cpp(1L, 1:3, w, 0L, line3, diag(2), asym),
               criterion_cpp(1L, 1:3, w, 0L, line3, diag(2), (asym + t(asym)) / 2))
  # Rounding-level asymmetry is symmetry.
  S <- matrix(c(0, 5, 5 * (1 + 1e-15), 0), 2)
  expect_identical(criterion_cpp(0L, 1:3, w, 0L, line3, diag(2), S), NaN)
})
