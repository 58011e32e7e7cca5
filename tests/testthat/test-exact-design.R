# Exact designs: design(x, ..., runs = n). Optima known by theory, or found
# here by enumerating every allocation of the runs.

# All vectors of k whole numbers >= 0 summing to n, at most `cap` each.
allocations <- function(n, k, cap = n) {
  if (k == 1L) return(if (n <= cap) matrix(n, 1L, 1L) else matrix(0L, 0L, 1L))
  do.call(rbind, lapply(0:min(n, cap), function(j) {
    rest <- allocations(n - j, k - 1L, cap)
    if (!is.null(rest) && nrow(rest)) cbind(j, rest) else NULL
  }))
}

# The loss per run of every allocation of `runs` runs to the rows of F (plus
# `earlier`, the summed information of runs already made), as design() reports
# it: ln det(M^-1) / m for D, tr(M^-1) / m for A, M the information per run.
enumerated_losses <- function(F, runs, criterion, cap = runs, earlier = 0) {
  counts <- allocations(runs, nrow(F), cap)
  m <- ncol(F)
  loss <- apply(counts, 1L, function(k) {
    M <- (crossprod(F * sqrt(k)) + earlier) / runs
    if (singular(M)) return(Inf)
    if (criterion == "D") -as.numeric(determinant(M)$modulus) / m else sum(diag(solve(M))) / m
  })
  list(counts = counts, loss = loss)
}

singular <- function(M) {
  e <- eigen(M, symmetric = TRUE, only.values = TRUE)$values
  min(e) <= 1e-9 * max(e)
}

# K M^- K' on the range of M, or NULL when K is not estimable.
covariance_of <- function(M, K) {
  e <- eigen(M, symmetric = TRUE)
  keep <- e$values > 1e-9 * max(e$values)
  U <- e$vectors[, keep, drop = FALSE]
  if (max(abs(K - K %*% U %*% t(U))) > 1e-9) return(NULL)
  KU <- K %*% U
  KU %*% (t(KU) / e$values[keep])
}

true_efficiency <- function(criterion, best, value) if (criterion == "D") exp(best - value) else best / value

grid3 <- expand.grid(a = -1:1, b = -1:1)
quad2 <- candidates(~ a + b + a:b + I(a^2) + I(b^2), grid3)
F2 <- t(quad2$engine$matrix)

test_that("exact designs on the 3 x 3 grid are the enumerated optima, and the certificate never exceeds the truth", {
  cases <- list(
    # criterion runs max_count
    list("D", 6L, NULL),
    list("D", 7L, NULL),
    list("A", 6L, NULL),
    list("A", 7L, NULL),
    list("D", 7L, 1L),
    list("A", 8L, 1L),
    list("D", 12L, 2L)
  )
  for (case in cases) {
    crit <- case[[1]]
    runs <- case[[2]]
    cap <- case[[3]]
    label <- sprintf("%s, %d runs, max_count %s", crit, runs, format(cap))
    d <- design(quad2, crit, runs = runs, control = design_control(max_count = cap))
    all <- enumerated_losses(F2, runs, crit, if (is.null(cap)) runs else cap)
    best <- min(all$loss)
    expect_equal(d$value, best, tolerance = 1e-9, info = label)
    expect_identical(sum(d$count), runs, info = label)
    if (!is.null(cap)) expect_true(all(d$count <= cap), info = label)
    expect_lte(d$efficiency, true_efficiency(crit, best, d$value) + 1e-12)
    expect_gt(d$efficiency, 0.5)
  }
})

test_that("known exact optima: quadratic in 7 runs, the 2^3 factorial, the 12-run Plackett-Burman design", {
  # Quadratic on {-1, 0, 1}: det is proportional to n_-1 n_0 n_1, so (3, 2, 2) in some order.
  x <- candidates(~ x + I(x^2), data.frame(x = c(-1, 0, 1)))
  d <- design(x, runs = 7)
  expect_identical(sort(d$count), c(2L, 2L, 3L))
  expect_identical(d$runs, 7L)
  expect_equal(d$weight, d$count / 7)

  # Two-factor interactions on {-1, 0, 1}^3 in 8 runs: the 2^3 factorial (X'X = 8 I).
  cube <- expand.grid(a = -1:1, b = -1:1, c = -1:1)
  x <- candidates(~ (a + b + c)^2, cube)
  d <- design(x, runs = 8)
  expect_true(all(abs(as.matrix(d$points[, c("a", "b", "c")])) == 1))
  expect_identical(d$count, rep(1L, 8))
  expect_equal(d$value, 0, tolerance = 1e-10)
  expect_gt(d$efficiency, 1 - 1e-5)

  # Eleven two-level factors in 12 runs: an orthogonal main-effects design, efficiency 1.
  levels <- rep(list(c(-1, 1)), 11)
  names(levels) <- paste0("x", 1:11)
  x <- candidates(stats::as.formula(paste("~", paste(names(levels), collapse = " + "))), expand.grid(levels))
  d <- design(x, runs = 12, control = design_control(starts = 40))
  X <- t(x$engine$matrix[, rep(d$index, d$count)])
  expect_equal(crossprod(X), diag(12, 12), ignore_attr = TRUE, tolerance = 1e-10)
  expect_gt(d$efficiency, 1 - 1e-5)
  # The Plackett-Burman design reaches the same value.
  pb <- sapply(0:10, function(s) c(1, 1, -1, 1, 1, 1, -1, -1, -1, 1, -1)[(0:10 + s) %% 11 + 1])
  pb <- rbind(pb, -1)
  expect_equal(crossprod(cbind(1, pb)), diag(12, 12), tolerance = 1e-12)
})

test_that("augmenting a 2^2 factorial by 5 runs gives the enumerated best continuation", {
  corners <- which(abs(grid3$a) == 1 & abs(grid3$b) == 1)
  prior <- as_design(quad2, corners, rep(1 / 4, 4))
  d <- design(quad2, runs = 5, prior = prior, n_prior = 4)
  earlier <- crossprod(F2[corners, ])
  all <- enumerated_losses(F2, 5L, "D", earlier = earlier)
  expect_equal(d$value, min(all$loss), tolerance = 1e-9)
  expect_identical(d$runs, 5L)
  expect_lte(d$efficiency, true_efficiency("D", min(all$loss), d$value) + 1e-12)
  # All nine runs together.
  comb <- d$combined
  expect_s3_class(comb, "quillon_exact_design")
  expect_identical(comb$runs, 9L)
  expect_identical(sum(comb$count[match(corners, comb$index)]) >= 4L, TRUE)
  M <- crossprod(F2[rep(comb$index, comb$count), ]) / 9
  expect_equal(comb$value, -as.numeric(determinant(M)$modulus) / 6, tolerance = 1e-9)
  # An exact design as the prior counts with all its runs.
  first <- design(quad2, runs = 6)
  second <- design(quad2, runs = 3, prior = first)
  expect_equal(second$n_prior, 6)
  expect_identical(second$combined$runs, 9L)
  all <- enumerated_losses(F2, 3L, "D", earlier = crossprod(F2[rep(first$index, first$count), ]))
  expect_equal(second$value, min(all$loss), tolerance = 1e-9)
})

test_that("max_count = 1 puts no point twice", {
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  d <- design(x, runs = 5, control = design_control(max_count = 1))
  expect_identical(d$count, rep(1L, 5))
  expect_identical(sort(d$points$x), seq(-1, 1, by = 0.5))
  expect_output(print(d), "with at most 1 per point")
})

test_that("other criteria, GLM candidates and point information of higher rank reach the enumerated optimum", {
  # I (A on a root of the mean point information), c, phi_2, and matrix-mode candidates.
  root <- chol(crossprod(F2) / nrow(F2))
  cases <- list(
    list(criterion = "I", interest = NULL, K = root, loss = function(V) sum(diag(V)) / nrow(V)),
    list(criterion = "c", interest = c(0, 1, 1, 0, 0, 0), K = matrix(c(0, 1, 1, 0, 0, 0), 1L),
         loss = function(V) drop(V)),
    list(criterion = 2, interest = NULL, K = diag(6), loss = function(V) sqrt(sum(diag(V %*% V)) / 6))
  )
  counts <- allocations(7L, 9L)
  for (case in cases) {
    d <- design(quad2, case$criterion, interest = case$interest, runs = 7)
    losses <- apply(counts, 1L, function(k) {
      V <- covariance_of(crossprod(F2 * sqrt(k)) / 7, case$K)
      if (is.null(V)) Inf else case$loss(V)
    })
    expect_equal(d$value, min(losses), tolerance = 1e-8, info = format(case$criterion))
    expect_lte(d$efficiency, min(losses) / d$value + 1e-12)
  }
  info <- lapply(seq_len(nrow(F2)), function(i) tcrossprod(F2[i, ]) + diag(0.1, 6))
  xm <- candidates(data = grid3, information = info)
  d <- design(xm, runs = 4)
  losses <- apply(allocations(4L, 9L), 1L, function(k) {
    M <- Reduce(`+`, Map(`*`, info, k)) / 4
    -as.numeric(determinant(M)$modulus) / 6
  })
  expect_equal(d$value, min(losses), tolerance = 1e-8)
})

test_that("the exact design prints counts and converts to one row per run", {
  x <- candidates(~ x + I(x^2), data.frame(x = c(-1, 0, 1)))
  d <- design(x, runs = 7)
  expect_s3_class(d, c("quillon_exact_design", "quillon_design"), exact = TRUE)
  out <- capture.output(print(d))
  expect_match(out[1], "Exact D-optimal design")
  expect_true(any(grepl("count", out)))
  expect_false(any(grepl("weight", out)))
  expect_true(any(grepl("Runs: 7", out)))
  expect_s3_class(d$approximate, "quillon_design")
  set.seed(5)
  state <- .Random.seed
  random <- as.data.frame(d)
  expect_identical(.Random.seed, state)
  expect_identical(as.data.frame(d), random)
  grouped <- as.data.frame(d, order = "grouped")
  expect_identical(nrow(random), 7L)
  expect_identical(names(grouped), c("run", "index", "x"))
  expect_identical(grouped$index, rep(d$index, d$count))
  expect_identical(sort(random$index), grouped$index)
  # An exact design altered by hand is refused where a design is expected.
  broken <- d
  broken$count[1] <- broken$count[1] + 1L
  expect_error(verify(broken), "'d' is not a valid exact design")
  # verify(), efficiency() and sensitivity() treat it as the approximate design count / runs.
  v <- verify(d)
  expect_equal(v$max_sensitivity, max(sensitivity(d)))
  expect_equal(efficiency(d, d$approximate), exp(d$approximate$value - d$value))
  expect_equal(efficiency(d, d$approximate) * d$approximate$efficiency, d$efficiency)
})

test_that("the starts stop once a design is proven optimal, or once they stop finding better designs", {
  x <- candidates(~ x + I(x^2), data.frame(x = c(-1, 0, 1)))
  # Two runs at each of -1, 0, 1 is the D-optimal approximate design itself:
  # the equivalence theorem proves it at the first start.
  d <- design(x, runs = 6)
  expect_identical(d$count, c(2L, 2L, 2L))
  expect_equal(d$efficiency, 1, tolerance = 1e-12)
  expect_match(d$status, "Stopped after 1 start of 40: the design found is proven optimal", fixed = TRUE)
  # The orthogonal 12-run main-effects design is proven as soon as a start finds it.
  levels <- rep(list(c(-1, 1)), 11)
  names(levels) <- paste0("x", 1:11)
  me <- candidates(stats::as.formula(paste("~", paste(names(levels), collapse = " + "))), expand.grid(levels))
  d <- design(me, runs = 12)
  expect_match(d$status, "the design found is proven optimal", fixed = TRUE)
  expect_equal(d$value, 0, tolerance = 1e-10)
  expect_equal(d$efficiency, 1, tolerance = 1e-12)
  # Seven runs cannot reach the approximate optimum, so nothing proves the
  # best design (3, 2, 2 by theory): every start finds it, and the sixth ends
  # the search.
  d <- design(x, runs = 7, control = design_control(starts = 8))
  expect_identical(sort(d$count), c(2L, 2L, 3L))
  expect_match(d$status, "Best of 6 starts .*stopped early: 6 of them reached the best design")
  expect_lt(d$efficiency, 1)

  # A criterion without the equivalence check in the exchange: a value known
  # to be optimal stops the starts. The A-optimal design on {-1, 0, 1} has
  # weights 1/4, 1/2, 1/4, which 1, 2, 1 runs of 4 reach exactly.
  ex <- Quillon:::exact_exchange_cpp
  X <- rbind(1, c(-1, 0, 1), c(1, 0, 1))
  best <- sum(diag(solve(X %*% diag(c(0.25, 0.5, 0.25)) %*% t(X)))) / 3
  run <- function(...) ex(1L, diag(3), 0L, X, matrix(0, 3, 3), c(1L, 2L, 2L, 3L), 4L, 4L, 1:3, c(0.25, 0.5, 0.25),
                          10L, 1, FALSE, ...)
  proven <- run(best * (1 + 1e-12))
  expect_true(proven$proven)
  expect_identical(proven$starts, 1L)
  expect_identical(proven$count, c(1L, 2L, 1L))
  expect_equal(proven$value, best, tolerance = 1e-12)
  searched <- run()
  expect_false(searched$proven)
  expect_identical(searched$count, c(1L, 2L, 1L))
  expect_identical(c(searched$starts, searched$repeats), c(6L, 6L))
  expect_identical(searched$stopped, "repeats")

  # Why the starts ended agrees with the losses they reached: six at the best
  # loss, or the last three quarters of the 8 starts (6) without improvement.
  set.seed(3)
  g <- data.frame(a = rnorm(400), b = rnorm(400), c = rnorm(400))
  F <- candidates(~ (a + b + c)^2, g)$engine$matrix
  reasons <- character()
  for (runs in c(7L, 10L)) for (seed in 1:3) {
    r <- ex(0L, diag(7), 0L, F, matrix(0, 7, 7), integer(), runs, runs, seq_len(ncol(F)), rep(1 / ncol(F), ncol(F)),
            8L, seed, FALSE)
    v <- r$start_loss
    expect_length(v, r$starts)
    expect_identical(r$best_start, which.min(v))
    at_best <- sum(abs(v - min(v)) <= 1e-9)
    switch(r$stopped,
      repeats = expect_identical(c(r$starts < 8L, at_best), c(TRUE, 6L)),
      unimproved = {
        expect_identical(c(r$starts < 8L, r$unimproved), c(TRUE, 6L))
        expect_lte(r$best_start, r$starts - 6L)
        expect_lte(at_best, 6L)
      },
      starts = expect_identical(r$starts, 8L),
      fail(paste("unexpected reason", r$stopped)))
    reasons <- c(reasons, r$stopped)
  }
  expect_true(all(c("repeats", "unimproved") %in% reasons))
})

test_that("no exchange of a run for any candidate improves the D-optimal exact design found", {
  # The five-factor quadratic (21 parameters) on the 4^5 grid: more candidates
  # than the exchange's working sets hold, so the final pass over all of them,
  # pruned by the leverage bound, must find the exchanges the sets miss.
  g <- expand.grid(rep(list(seq(-1, 1, length.out = 4)), 5))
  names(g) <- paste0("x", 1:5)
  x <- candidates(~ (x1 + x2 + x3 + x4 + x5)^2 + I(x1^2) + I(x2^2) + I(x3^2) + I(x4^2) + I(x5^2), g)
  F <- x$engine$matrix
  for (runs in c(24L, 30L)) {
    d <- design(x, runs = runs, control = design_control(starts = 2))
    Minv <- solve(tcrossprod(F[, rep(d$index, d$count), drop = FALSE]))
    dx <- colSums(F * (Minv %*% F))
    # Fedorov's delta of every (design point, candidate) pair: det M' / det M.
    delta <- sapply(d$index, function(i) (1 + dx) * (1 - dx[i]) + drop(crossprod(F, Minv %*% F[, i]))^2)
    expect_lt(max(delta), 1 + 1e-9)
  }
})

test_that("exact designs do not depend on the thread count and repeat for a seed", {
  old <- options(quillon.threads = 1)
  on.exit(options(old))
  set.seed(1)
  g <- data.frame(a = rnorm(3000), b = rnorm(3000), c = rnorm(3000))
  # The last two problems' starts last long enough for a second thread to run
  # starts ahead: the best start, the exchanges and why the starts stopped
  # must not change. In the last one a start proves its design optimal, which
  # ends the search while the other thread is in the middle of a later start.
  g4 <- expand.grid(x1 = seq(-1, 1, by = 0.25), x2 = seq(-1, 1, by = 0.25), x3 = seq(-1, 1, by = 0.25),
                    x4 = seq(-1, 1, by = 0.25))
  g11 <- expand.grid(rep(list(c(-1, 1)), 11))
  cases <- list(
    list(x = candidates(~ (a + b + c)^2, g), runs = 9, starts = 5),
    list(x = candidates(~ (x1 + x2 + x3 + x4)^2 + I(x1^2) + I(x2^2) + I(x3^2) + I(x4^2), g4), runs = 17,
         starts = 16),
    list(x = candidates(~ ., g11), runs = 12, starts = 40)
  )
  for (case in cases) {
    options(quillon.threads = 1)
    one <- design(case$x, runs = case$runs, control = design_control(starts = case$starts, seed = 3))
    options(quillon.threads = 2)
    two <- design(case$x, runs = case$runs, control = design_control(starts = case$starts, seed = 3))
    expect_identical(one$index, two$index)
    expect_identical(one$count, two$count)
    expect_identical(one$value, two$value)
    expect_identical(one$status, two$status)
  }
})

test_that("bad runs, too few runs and a max_count too small are clear errors", {
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  for (runs in list(0, -1, 2.5, NA, Inf, "4", c(3, 4), TRUE)) {
    expect_error(design(x, runs = runs), "'runs' must be a single positive whole number",
                 info = paste(deparse(runs), collapse = ""))
  }
  expect_error(design(x, runs = 2), "'runs' = 2 is too few.*'\\(Intercept\\)', 'x', 'I\\(x\\^2\\)'.*at least 3")
  expect_error(design(x, runs = 6, control = design_control(max_count = 1)),
               "'max_count' = 1 is too small for 'runs' = 6")
  expect_error(design_control(max_count = 0), "'max_count' must be a single positive whole number")
  expect_error(design_control(starts = 1.5), "'starts' must be a single positive whole number")
  expect_error(design(x, runs = 5, n = 4), "'n' \\(4\\) and 'runs' \\(5\\) differ")
  # With base information fewer runs can do.
  prior <- design(x, runs = 3)
  expect_identical(design(x, runs = 1, prior = prior)$runs, 1L)
  # Combinations no candidate can estimate are named.
  flat <- candidates(~ x + z, data.frame(x = c(-1, 0, 1), z = c(2, 2, 2)))
  expect_error(design(flat, runs = 3), "not estimable")
})

test_that("the native exchange refuses bad inputs with messages naming them", {
  ex <- Quillon:::exact_exchange_cpp
  X <- rbind(1, c(-1, 0, 1), c(1, 0, 1))
  ok <- list(0L, diag(3), 0L, X, matrix(0, 3, 3), integer(), 4L, 4L, 1:3, rep(1 / 3, 3), 2L, 1, FALSE)
  call_with <- function(...) {
    args <- ok
    changes <- list(...)
    args[as.integer(names(changes))] <- changes
    do.call(ex, args)
  }
  expect_identical(sum(call_with()$count), 4L)
  cases <- list(
    list(list(`4` = X[, 0, drop = FALSE]), "candidates: at least one candidate"),
    list(list(`4` = cbind(X, c(1, NA, 1))), "candidates: every entry must be finite"),
    list(list(`2` = diag(2)), "wb: must be a finite matrix with one column per parameter"),
    list(list(`5` = diag(2)), "base: must be a finite m x m"),
    list(list(`7` = 0L), "runs: must be a positive whole number"),
    list(list(`8` = 0L), "max_count: must be a positive whole number"),
    list(list(`7` = 7L, `8` = 2L), "max_count: too small"),
    list(list(`6` = 1:2), "start_idx: must be empty or hold one candidate number per run"),
    list(list(`6` = c(1L, 2L, 3L, 4L)), "start_idx: candidate numbers must lie between 1"),
    list(list(`9` = 1:4, `10` = rep(0.25, 4)), "approx_idx: candidate numbers must lie between 1"),
    list(list(`10` = c(1, -1, 1)), "approx_w: weights must be finite and non-negative"),
    list(list(`10` = 1), "approx_w: must have one weight per entry"),
    list(list(`11` = 0L), "starts: must be a positive whole number"),
    list(list(`12` = -1), "seed: must be a non-negative number"),
    list(list(`3` = 1L), "candidates: in matrix mode every column must hold an m x m matrix")
  )
  for (case in cases) expect_error(do.call(call_with, case[[1]]), case[[2]], fixed = TRUE, info = case[[2]])
})

test_that("order -1 exact designs may be singular: all runs where |f(x)|^2 is largest", {
  # h / tr(M) is linear in the information: the best runs maximise f' f.
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-0.5, 1, by = 0.1)))
  d <- design(x, criterion = -1, runs = 3)
  expect_equal(d$points$x, 1)
  expect_equal(d$count, 3L)
  expect_equal(d$value, 1, tolerance = 1e-12)
  expect_equal(d$efficiency, 1)
})
