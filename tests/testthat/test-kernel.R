# The per-candidate pass against plain R: x' A x = colSums(X * (A %*% X)) in
# vector mode, vec(A)' X_j = crossprod(X, c(A)) in matrix mode.

with_threads <- function(n, expr) {
  old <- options(quillon.threads = n)
  on.exit(options(old))
  expr
}

# Candidate counts that reach the blocked, factored pass for m: not a multiple
# of the group of 4 or of a thread's chunk, and more than one chunk; the last
# one large enough (over 2^22 multiply-adds in either layout) that the pass is
# shared among threads.
kernel_sizes <- function(m) {
  c(0L, 1L, as.integer(max(8 * m, ceiling(65536 / m^2)) + 1027L), as.integer(ceiling(2^22 / m^2) + 1027L))
}

test_that("single-criterion passes equal the plain R forms for any rank, layout, size and thread count", {
  skip_if_quick()
  set.seed(42)
  # p = 1 at info = I: A = wb' wb (rank h), d = (x' A x - tr A) / h.
  # p = 0 at an indefinite or negative definite infor0 S (info = 0, wb = I):
  # A = inv(S), d = x' A x.  Ranks from 14 of one sign take the triangular pass.
  cases <- list(list(m = 1, h = 1), list(m = 3, h = 1), list(m = 5, h = 2), list(m = 5, h = 5),
                list(m = 13, h = 2), list(m = 13, h = 13), list(m = 17, h = 17), list(m = 20, h = 15),
                list(m = 6, h = NA, eigen = c(3, 2, 1, -1, -1.5, -2.5)),
                list(m = 15, h = NA, eigen = -seq(1, 3, length.out = 15)))
  for (case in cases) {
    m <- case$m
    if (is.na(case$h)) {
      Q <- qr.Q(qr(matrix(rnorm(m * m), m)))
      S <- Q %*% diag(case$eigen) %*% t(Q)
      S <- (S + t(S)) / 2
      A <- solve(S)
      run <- function(mode, X) directional_deriv_cpp(0L, diag(m), mode, X, matrix(0, m, m), S)
      reference <- function(forms) forms
    } else {
      wb <- matrix(rnorm(case$h * m), case$h)
      A <- crossprod(wb)
      run <- function(mode, X) directional_deriv_cpp(1L, wb, mode, X, diag(m), matrix(0, m, m))
      reference <- function(forms) (forms - sum(diag(A))) / case$h
    }
    for (N in kernel_sizes(m)) {
      X <- matrix(rnorm(m * N), m)
      Xm <- matrix(rnorm(m * m * N), m * m)
      label <- sprintf("m = %d, h = %s, N = %d", m, case$h, N)
      by_threads <- lapply(1:2, function(t) with_threads(t, list(run(0L, X), run(1L, Xm))))
      expect_equal(as.vector(by_threads[[1]][[1]]), reference(colSums(X * (A %*% X))), tolerance = 1e-10,
                   label = paste("vector mode,", label))
      expect_equal(as.vector(by_threads[[1]][[2]]), reference(drop(crossprod(Xm, c(A)))), tolerance = 1e-10,
                   label = paste("matrix mode,", label))
      expect_identical(by_threads[[2]], by_threads[[1]], label = paste("2 threads against 1,", label))
    }
  }
})

test_that("non-finite candidates give what x' A x gives", {
  m <- 3
  N <- kernel_sizes(m)[3]
  X <- matrix(rnorm(m * N), m)
  X[, 5] <- c(Inf, 0, 0)
  X[, 9] <- c(NaN, 1, 1)
  X[, 11] <- c(1e200, 1, 1)
  d <- directional_deriv_cpp(1L, diag(m), 0L, X, diag(m), matrix(0, m, m))
  ref <- (colSums(X * (diag(m) %*% X)) - m) / m
  expect_identical(is.na(d[c(5, 9, 11)]), is.na(ref[c(5, 9, 11)]))
  expect_identical(d[c(5, 11)], ref[c(5, 11)])
  expect_equal(as.vector(d[-c(5, 9, 11)]), ref[-c(5, 9, 11)], tolerance = 1e-12)
})

test_that("compound sensitivities equal the plain R sum over components in both layouts", {
  set.seed(3)
  N <- 8000L
  X1 <- matrix(rnorm(4 * N), 4)        # D on all of a 4-parameter model, vector mode
  X2 <- matrix(rnorm(3 * N), 3)        # A on two combinations of a 3-parameter model, matrix mode
  wb2 <- matrix(rnorm(6), 2)
  args <- components(component(X1, 0L, lambda = 0.7),
                     component(outer_columns(X2), 1L, wb = wb2, infor0 = 0.1 * diag(3), lambda = 0.3, mode = 1L))
  idx <- c(3L, 50L, 700L, 1000L, 4321L, 7999L)
  w <- c(0.1, 0.2, 0.25, 0.15, 0.2, 0.1)
  part <- function(X, p, wb, infor0, lambda) {
    Md <- X[, idx] %*% (w * t(X[, idx]))
    B <- wb %*% solve(Md + infor0)
    C <- B %*% t(wb)
    h <- nrow(wb)
    if (p == 0) {
      psi <- exp(-as.numeric(determinant(C)$modulus) / h)
      G <- lambda * psi / h * t(B) %*% solve(C) %*% B
    } else {
      psi <- h / sum(diag(C))
      G <- lambda * psi^2 / h * crossprod(B)
    }
    list(G = G, t = sum(G * Md))
  }
  a <- part(X1, 0L, diag(4), matrix(0, 4, 4), 0.7)
  b <- part(X2, 1L, wb2, 0.1 * diag(3), 0.3)
  ref <- colSums(X1 * (a$G %*% X1)) + drop(crossprod(outer_columns(X2), c(b$G))) - a$t - b$t
  d1 <- with_threads(1L, cmp_sens(args, idx, w))
  d2 <- with_threads(2L, cmp_sens(args, idx, w))
  expect_equal(d1, ref, tolerance = 1e-10)
  expect_identical(d2, d1)
})

test_that("the thread option takes whole numbers from 1 and names itself otherwise", {
  X <- quad_grid()
  ok <- directional_deriv_cpp(1L, diag(3), 0L, X, diag(3), matrix(0, 3, 3))
  for (good in list(1L, 2, 3L, NULL)) {
    expect_identical(with_threads(good, directional_deriv_cpp(1L, diag(3), 0L, X, diag(3), matrix(0, 3, 3))), ok)
  }
  for (bad in list(0L, -1, 1.5, NA_integer_, NA_real_, Inf, NaN, "2", TRUE, c(1L, 2L), integer(), 3e9,
                   factor("2"), list(2))) {
    expect_error(with_threads(bad, directional_deriv_cpp(1L, diag(3), 0L, X, diag(3), matrix(0, 3, 3))),
                 "option quillon.threads must be", fixed = TRUE, label = deparse(bad))
    expect_error(with_threads(bad, cmp_sens(components(component(X, 0L)), 1:3, rep(1 / 3, 3))),
                 "option quillon.threads must be", fixed = TRUE, label = deparse(bad))
  }
})

test_that("the thread count is capped at the processors the process may run on", {
  info <- getFromNamespace("kernel_threads_cpp", "Quillon")
  available <- info()[2]
  expect_gte(available, 1L)
  status_threads <- function() {
    line <- grep("^Threads:", readLines("/proc/self/status"), value = TRUE)
    as.integer(sub("^Threads:[[:space:]]*", "", line))
  }
  before <- if (file.exists("/proc/self/status")) status_threads()
  set.seed(7)
  X <- matrix(rnorm(8 * 40000), 8)
  one <- with_threads(1L, directional_deriv_cpp(0L, diag(8), 0L, X, diag(8), matrix(0, 8, 8)))
  for (asked in list(available + 1, 1e6, .Machine$integer.max)) {
    used <- with_threads(asked, info())
    expect_identical(used[1], available, label = paste("threads used for", format(asked)))
    many <- with_threads(asked, directional_deriv_cpp(0L, diag(8), 0L, X, diag(8), matrix(0, 8, 8)))
    expect_identical(many, one, label = paste("values with quillon.threads =", format(asked)))
    # At most one helper per processor besides the calling thread.
    expect_lte(info()[3], available - 1L)
    if (!is.null(before)) expect_lte(status_threads(), before + available - 1L)
  }
})

test_that("the default thread count honours OMP_THREAD_LIMIT and the check limit", {
  default_threads <- getFromNamespace("default_kernel_threads", "Quillon")
  vars <- c("OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_", "_R_CHECK_PACKAGE_NAME_")
  saved <- Sys.getenv(vars, unset = NA, names = TRUE)
  on.exit(for (v in vars) if (is.na(saved[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(saved[v])))
  Sys.unsetenv(vars)
  cores <- parallel::detectCores()
  expect_identical(default_threads(), as.integer(if (is.na(cores)) 1L else cores))
  Sys.setenv(OMP_THREAD_LIMIT = "1")
  expect_identical(default_threads(), 1L)
  Sys.unsetenv("OMP_THREAD_LIMIT")
  Sys.setenv(`_R_CHECK_LIMIT_CORES_` = "TRUE")
  expect_lte(default_threads(), 2L)
  Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
  Sys.setenv(`_R_CHECK_PACKAGE_NAME_` = "Quillon")
  expect_lte(default_threads(), 2L)
})

test_that("design() returns the same design, bit for bit, on any number of threads", {
  # Passes over 10^5 candidates in 8 parameters are shared among threads.
  set.seed(5)
  x <- candidates(~ . - 1, as.data.frame(matrix(rnorm(8e5), ncol = 8)))
  runs <- lapply(c(1L, 2L, 64L), function(t) with_threads(t, lapply(c("D", "A"), function(crit) {
    d <- design(x, criterion = crit)
    d[c("index", "weight", "value", "max_sensitivity", "efficiency", "information")]
  })))
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
})
