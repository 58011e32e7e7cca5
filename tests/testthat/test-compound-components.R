# Reading and validation of the component arguments.

test_that("invalid component data fails with the first message in component order", {
  ok <- component(line_pm1, 0L)
  bad_p <- function(p) { c <- ok; c$p <- p; c }
  cases <- list(
    list(components(ok, ok), function(a) { a$p <- c(0L, 0L, 0L); a$candidates[[1]] <- 1:3; a },
         "compound: component lists must all have the same length."),
    list(components(ok), function(a) { a$lambda <- numeric(); a },
         "compound: component lists must all have the same length."),
    list(components(ok), function(a) { a$matrix_mode <- c(0L, 0L); a },
         "compound: component lists must all have the same length."),
    list(components(bad_p(2L)), identity, "compound: each component's p must be 0 (D) or 1 (A)."),
    list(components(bad_p(-1L)), identity, "compound: each component's p must be 0 (D) or 1 (A)."),
    list(components(bad_p(NA_integer_)), identity, "compound: each component's p must be 0 (D) or 1 (A)."),
    list(components(component(line_pm1, 0L, wb = diag(3))), identity,
         "compound: wb for a component has the wrong number of columns."),
    list(components(component(line_pm1, 1L, infor0 = matrix(0, 2, 3))), identity,
         "compound: infor0 for a component has the wrong dimension."),
    list(components(ok, component(cbind(line_pm1, 1), 0L)), identity,
         "compound: all components must use the same candidate set."),
    # component 0 is checked completely before component 1 is looked at
    list(components(bad_p(3L), component(cbind(line_pm1, 1), 0L)), identity,
         "compound: each component's p must be 0 (D) or 1 (A)."),
    list(components(ok, component(line_pm1, 0L, wb = diag(3))), function(a) { a$p[2] <- 5L; a },
         "compound: each component's p must be 0 (D) or 1 (A)."),
    # a component's three matrices are converted before any of its checks
    list(components(ok), function(a) { a$candidates[[1]] <- c(1, 2); a$p <- 7L; a }, "Not a matrix."),
    list(components(ok), function(a) { a$infor0[[1]] <- 0; a$wb[[1]] <- diag(5); a }, "Not a matrix."),
    # a candidate element is checked for its dimensions before its type
    list(components(ok), function(a) { a$candidates[[1]] <- c("a", "b"); a }, "Not a matrix."),
    list(components(ok), function(a) { a$candidates[[1]] <- matrix("a", 2, 3); a },
         "Not compatible with requested type: [type=character; target=double]."),
    list(components(ok, ok), function(a) { a$wb[[2]] <- "x"; a$p[1] <- 2L; a },
         "compound: each component's p must be 0 (D) or 1 (A).")
  )
  for (case in cases) {
    args <- case[[2]](case[[1]])
    # a component error is reported ahead of the design's own errors
    expect_error(cmp_value(args, 0L, numeric()), case[[3]], fixed = TRUE)
  }
  err <- tryCatch(cmp_value(components(bad_p(2L)), 1L, 1), error = identity)
  expect_s3_class(err, "std::invalid_argument")
})

test_that("the parameter dimension follows the layout of each component", {
  # rows of a matrix-mode candidate matrix -> m (nearest integer to the square root)
  for (case in list(c(9, 3), c(10, 3), c(13, 4), c(2, 1), c(4, 2))) {
    rows <- case[1]; m <- case[2]
    X <- matrix(seq_len(rows * 2), rows, 2)
    expect_silent(cmp_psi(components(component(X, 1L, wb = diag(m), mode = 1L)), 1L, 1))
    expect_error(cmp_psi(components(component(X, 1L, wb = diag(m + 1), infor0 = matrix(0, m, m), mode = 1L)),
                         1L, 1),
                 "compound: wb for a component has the wrong number of columns.", fixed = TRUE)
  }
  # any non-zero matrix_mode selects matrix mode, a logical TRUE too
  Xm <- outer_columns(line_pm1)
  base <- components(component(Xm, 0L, mode = 1L))
  expected <- cmp_psi(base, c(1L, 2L), c(0.3, 0.7))
  for (mode in list(5L, TRUE, -2L)) {
    args <- base; args$matrix_mode <- mode
    expect_equal(cmp_psi(args, c(1L, 2L), c(0.3, 0.7)), expected)
  }
  # and matrix mode with stored outer products equals vector mode
  expect_equal(cmp_psi(components(component(line_pm1, 0L)), c(1L, 2L), c(0.3, 0.7)), expected)
})

test_that("component contents are not validated", {
  # lambda of any value, an infor0 of zeros, different candidates of equal count
  a <- component(line_pm1, 0L)
  b <- component(line_pm1 * 2, 1L, wb = matrix(c(0, 1), 1))
  for (lambda in list(c(0, -1), c(NaN, 1), c(1, 0.5))) {
    args <- components(a, b)
    args$lambda <- lambda
    psi <- cmp_psi(args, c(1L, 3L), c(0.5, 0.5))
    expect_identical(cmp_value(args, c(1L, 3L), c(0.5, 0.5)), sum(lambda * psi))
  }
  # integer and logical matrices are converted like their double twins
  X <- matrix(c(1L, -1L, 1L, 0L, 1L, 1L), 2)
  expect_identical(cmp_psi(components(component(X, 0L, wb = matrix(1L, 1, 2))), 1:3, rep(1 / 3, 3)),
                   cmp_psi(components(component(line_pm1, 0L, wb = matrix(1, 1, 2))), 1:3, rep(1 / 3, 3)))
  # Double candidate matrices are read in R's memory, converted ones are kept
  # for the whole call: a collection at every allocation changes nothing.
  want <- cmp_psi(components(component(X, 0L), component(line_pm1, 1L)), 1:3, rep(1 / 3, 3))
  gctorture(TRUE)
  got <- cmp_psi(components(component(X, 0L), component(line_pm1, 1L)), 1:3, rep(1 / 3, 3))
  gctorture(FALSE)
  expect_identical(got, want)
  expect_identical(line_pm1, cbind(c(1, -1), c(1, 0), c(1, 1)))
})

test_that("without components the values are empty and the other routines refuse", {
  for (idx in list(integer(), 99L, c(-1L, NA))) {
    expect_identical(cmp_value(no_components, idx, numeric()), 0)
    expect_identical(cmp_psi(no_components, idx, numeric()), numeric())
  }
  msg <- "compound: at least one component is required."
  expect_error(cmp_sens(no_components, 1L, 1), msg, fixed = TRUE)
  expect_error(cmp_verify(no_components, 1L, 1), msg, fixed = TRUE)
  expect_error(cmp_grad_hess(no_components, 1:2, c(0.5, 0.5)), msg, fixed = TRUE)
  expect_error(cmp_grad_hess(no_components, 1L, 1), msg, fixed = TRUE)
  expect_error(cmp_weights(no_components, integer(), numeric()), msg, fixed = TRUE)
  expect_error(cmp_design(no_components, 1L), msg, fixed = TRUE)
  expect_error(cmp_design(no_components, integer()), msg, fixed = TRUE)
})
