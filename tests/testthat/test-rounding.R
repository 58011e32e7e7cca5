# Efficient rounding of approximate designs (Pukelsheim and Rieder, 1992).

# The quadratic fixture carrying weights `w` on its first length(w) odd rows.
with_weights <- function(w) {
  d <- quad_d
  d$index <- seq(1L, by = 2L, length.out = length(w))
  d$weight <- w
  d$points <- data.frame(x = quad_x[d$index], weight = w, row.names = d$index)
  d
}

# Counts of all support points, zeros included.
all_counts <- function(w, n) {
  r <- round_design(with_weights(w), n)
  out <- integer(length(w))
  out[match(as.integer(rownames(r)), seq(1L, by = 2L, length.out = length(w)))] <- r$count
  out
}

test_that("round_design() reproduces worked and hand-derived allocations", {
  cases <- list(
    # weights                 n   counts
    list(c(1, 2, 1) / 4,       4, c(1L, 2L, 1L)),   # worked example
    list(rep(1 / 3, 3),       10, c(4L, 3L, 3L)),   # worked example; a tie, the first point gets the run
    list(c(1, 2, 1) / 4,       5, c(1L, 3L, 1L)),   # tie in n_j / w_j: the larger weight gets the run
    list(c(1, 1, 6) / 8,      10, c(1L, 2L, 7L)),   # 2 + 2 + 7 = 11: one run removed, from the smaller weight
    list(c(2, 5, 3) / 10,      2, c(0L, 1L, 1L)),   # 1 + 1 + 1: the smallest weight gives up its run
    list(c(4, 3, 2, 1) / 10,   2, c(1L, 1L, 0L, 0L)), # n < l/2: the larger weights first
    list(c(2, 5, 3) / 10,      1, c(0L, 1L, 0L)),   # n = 1
    list(c(1, 1) / 2,          6, c(3L, 3L))
  )
  for (case in cases) {
    expect_identical(all_counts(case[[1]], case[[2]]), case[[3]],
                     info = sprintf("w = %s, n = %d", paste(format(case[[1]], digits = 3), collapse = " "),
                                    case[[2]]))
  }
})

test_that("round_design() returns the support with positive counts in the design variables", {
  r <- round_design(with_weights(c(4, 3, 2, 1) / 10), 2)
  expect_identical(names(r), c("x", "count"))
  expect_identical(r$x, quad_x[c(1, 3)])
  expect_identical(rownames(r), c("1", "3"))
  expect_type(r$count, "integer")
  r2 <- round_design(sq_d, 7)
  expect_identical(names(r2), c("x1", "x2", "count"))
  expect_identical(sum(r2$count), 7L)
  expect_identical(sort(r2$count), c(1L, 2L, 2L, 2L))
})

test_that("the rounded design maximises the smallest n_i / w_i over all allocations of n runs", {
  compositions <- function(n, l) {
    if (l == 1L) return(matrix(n, 1L, 1L))
    do.call(rbind, lapply(0:n, function(k) cbind(k, compositions(n - k, l - 1L))))
  }
  set.seed(42)
  for (trial in 1:40) {
    l <- sample(2:4, 1L)
    w <- runif(l, 0.05, 1)
    w <- w / sum(w)
    n <- sample(l:11, 1L)
    got <- all_counts(w, n)
    all <- compositions(n, l)
    best <- max(apply(all, 1L, function(k) min(k / w)))
    expect_identical(sum(got), as.integer(n))
    expect_equal(min(got / w), best, info = sprintf("trial %d", trial))
  }
})

test_that("round_design() refuses an invalid n or d, naming the argument", {
  bad_n <- list(NA, NA_integer_, Inf, -Inf, NaN, -1, 0, 2.5, c(2, 3), numeric(0), "4", TRUE, NULL, list(4))
  for (n in bad_n) {
    expect_error(round_design(quad_d, n), "'n' must be a single positive whole number",
                 info = paste(deparse(n), collapse = ""))
  }
  expect_error(round_design(quad_d), "'n'")
  expect_error(round_design(as.data.frame(quad_d), 4), "'d' must be a design")
  expect_identical(sum(round_design(quad_d, 4L)$count), 4L)
})

test_that("round_design() reports its efficiency against the design it rounds, and print shows it", {
  # D-optimal quadratic on [-1, 1]: 1/3 at -1, 0, 1. With 4 runs (2, 1, 1) the
  # determinant is proportional to n_-1 n_0 n_1 / n^3 = 2 / 64 against 1 / 27.
  r <- round_design(quad_d, 4)
  expect_equal(attr(r, "efficiency"), (2 / 64 * 27)^(1 / 3), tolerance = 1e-6)
  expect_output(print(r), "Efficiency against the approximate design: 0.94")
  expect_equal(attr(round_design(quad_d, 6), "efficiency"), 1, tolerance = 1e-6)
  # Two runs cannot estimate three parameters: the rounded design is worth nothing.
  expect_identical(attr(round_design(quad_d, 2), "efficiency"), 0)
})
