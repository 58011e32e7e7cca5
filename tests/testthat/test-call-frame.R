test_that("bad arguments fail with the conversion and library messages", {
  I2 <- diag(2)
  cases <- list(
    list(quote(criterion_cpp(c(1L, 2L), 1:2, c(.5, .5), 0L, line3, I2, zero2)),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"),
    list(quote(criterion_cpp("a", 1:2, c(.5, .5), 0L, line3, I2, zero2)),
         "Not compatible with requested type: [type=character; target=integer].", "Rcpp::not_compatible"),
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), 0L, c(1, 0, 1, 1), I2, zero2)), "Not a matrix.", "Rcpp::not_a_matrix"),
    list(quote(criterion_cpp("a", 1:2, c(.5, .5), 0L, 1:6, I2, zero2)), "Not a matrix.", NULL),
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), 0L, matrix("a", 2, 2), I2, zero2)),
         "Not compatible with requested type: [type=character; target=double].", NULL),
    list(quote(criterion_cpp(0L, 1:2, "w", 0L, line3, I2, zero2)),
         "Not compatible with requested type: [type=character; target=double].", NULL),
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), integer(), line3, I2, zero2)),
         "Expecting a single value: [extent=0].", NULL),
    list(quote(criterion_cpp(0L, c(1L, 4L), c(.5, .5), 0L, line3, I2, zero2)),
         "Mat::col(): index out of bounds", "std::out_of_range"),
    list(quote(criterion_cpp(0L, c(1L, 0L), c(.5, .5), 0L, line3, I2, zero2)), "Mat::col(): index out of bounds", NULL),
    list(quote(criterion_cpp(0L, -1L, 1, 0L, line3, I2, zero2)), "Mat::col(): index out of bounds", NULL),
    list(quote(criterion_cpp(0L, NA_integer_, 1, 0L, line3, I2, zero2)), "Mat::col(): index out of bounds", NULL),
    list(quote(criterion_cpp(0L, c(3L, 4L), 1, 0L, line3, I2, zero2)), "Mat::col(): index out of bounds", NULL),
    list(quote(criterion_cpp(0L, c(3L, 2L), 1, 0L, line3, I2, zero2)),
         "Mat::operator(): index out of bounds", "std::out_of_range"),
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), 0L, line3, I2, diag(3))),
         "addition: incompatible matrix dimensions: 3x3 and 2x2", "std::logic_error"),
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), 0L, line3, matrix(1, 2, 3), zero2)),
         "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x2", "std::logic_error")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(err, "error")
    expect_identical(conditionMessage(err), case[[2]], label = deparse(case[[1]]))
    if (!is.null(case[[3]]))
      expect_identical(class(err), c(case[[3]], "C++Error", "error", "condition"), label = deparse(case[[1]]))
  }
})

test_that("scalars and matrices are coerced as R coerces them", {
  base <- criterion_cpp(1L, 1:2, c(.5, .5), 0L, line3, diag(2), zero2)
  int_candidates <- matrix(c(1L, 0L, 1L, 1L, 1L, 2L), 2)
  expect_equal(criterion_cpp(1L, 1:2, c(.5, .5), 0L, int_candidates, diag(2), zero2),
               criterion_cpp(1L, 1:2, c(.5, .5), 0L, int_candidates * 1.0, diag(2), zero2))
  expect_identical(criterion_cpp(1.9, c(1.2, 2.7), c(.5, .5), FALSE, line3, diag(2), zero2), base)
  expect_identical(criterion_cpp(1L, 1:2, c(.5, .5), TRUE, line3_matrix, diag(2), zero2), base)
  expect_identical(criterion_cpp(1L, 1:2, c(.5, .5), 2.7, line3_matrix, diag(2), zero2), base)
  expect_identical(criterion_cpp(1L, 1:2, c(.5, .5), 0L, line3, diag(2) == 1, zero2), base)
})

test_that("routines are registered with their argument counts and no dynamic lookup", {
  routines <- getDLLRegisteredRoutines("Quillon")$.Call
  expected <- c(compound_criterion_cpp = 8, compound_psi_cpp = 8, compound_dirderiv_cpp = 8,
                compound_verify_cpp = 8, compound_grad_hess_cpp = 8, compound_weights_cpp = 9,
                compound_appro_opt_cpp = 11, criterion_cpp = 7, verify_equiv_cpp = 6,
                directional_deriv_cpp = 6, optimize_weights_cpp = 6, appro_opt_cpp = 12,
                randomized_exchange_cpp = 10, kernel_threads_cpp = 0,
                stop_kernel_threads_cpp = 0, exact_exchange_cpp = 14, structured_descent_cpp = 12,
                stratified_descent_cpp = 13)
  expect_identical(names(routines), paste0("_Quillon_", names(expected)))
  expect_identical(vapply(routines, function(r) r$numParameters, 1), setNames(expected, paste0("_Quillon_", names(expected))))
  dll <- getLoadedDLLs()[["Quillon"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
  expect_error(.Call("_Quillon_criterion_cpp", 1L, PACKAGE = "Quillon"), "Incorrect number of arguments")
})

test_that("routines leave the random-number state alone", {
  set.seed(7)
  before <- .Random.seed
  criterion_cpp(0L, 1:2, c(.5, .5), 0L, line3, diag(2), zero2)
  try(criterion_cpp(0L, 0L, 1, 0L, line3, diag(2), zero2), silent = TRUE)
  # The certified solver shuffles with a generator of its own.
  Quillon:::randomized_exchange_cpp(0L, diag(2), 0L, line3, zero2, integer(), 0.999, 10L, FALSE, 3)
  expect_identical(.Random.seed, before)
})

test_that("the linear-algebra library prints nothing: no console lines, no warnings, the same values", {
  # Sensitivities at an information with an infinite entry: every inverse
  # attempt (the plain one and twelve ridges) meets a matrix whose symmetry
  # cannot be checked, and the library used to print a warning each time,
  # straight to the console.  The values stay those of the symmetric part.
  cases <- list(
    ridges_all_fail = matrix(c(-Inf, 0, 0, 1), 2),
    ridges_all_fail_too = matrix(c(Inf, 0, 0, -1), 2),
    first_attempt = matrix(c(Inf, 1, 1, 1), 2)
  )
  for (name in names(cases)) for (p in 0:1) {
    call <- bquote(directional_deriv_cpp(.(p), diag(2), 0L, line3, .(cases[[name]]), zero2))
    caught <- character()
    console <- capture.output(type = "message", value <- withCallingHandlers(eval(call), warning = function(w) {
      caught <<- c(caught, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))
    label <- sprintf("%s, p = %d", name, p)
    expect_identical(console, character(), label = label)
    expect_identical(caught, character(), label = label)
    expect_identical(value, matrix(NaN, 3, 1), label = label)
  }
  # A compound component whose covariance is not finite: its Cholesky attempt
  # fails quietly and the component gets the fallback value.
  console <- capture.output(type = "message",
                            psi <- compound_psi_cpp(list(line3), 0L, list(matrix(c(1, NA, 0, 1), 2)), list(zero2),
                                                    0L, 1, 1:3, rep(1 / 3, 3)))
  expect_identical(console, character())
  expect_length(psi, 1)
})
