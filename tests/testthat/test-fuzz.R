# Malformed arguments for every registered routine: each call must end in a
# result of the documented shape or an R error with a message, print nothing
# but trace lines and library warnings, keep .Random.seed and its arguments
# unchanged, and leave the session able to repeat a reference call exactly.
# Harness: helper-fuzz.R.

# Runs the calls and returns one line per unsound outcome, plus the number of calls.
fuzz_run <- function(calls) {
  failures <- character()
  probe <- function() do.call(criterion_cpp, fuzz_routines$criterion_cpp$args)
  probe_value <- probe()
  for (call in calls) {
    target <- fuzz_routines[[call$name]]
    before <- serialize(call$args, NULL)
    outcome <- fuzz_call(target$fun, call$args)
    problems <- fuzz_problems(call$name, call$args, outcome)
    if (!identical(serialize(call$args, NULL), before)) problems <- c(problems, "an argument was modified")
    # After a failure the next valid call gives what it gave before.
    if (!is.null(outcome$error) && !identical(probe(), probe_value)) problems <- c(problems, "a later valid call differs")
    if (length(problems)) {
      failures <- c(failures, sprintf("%s [%s]: %s", call$name, call$label, paste(problems, collapse = "; ")))
    }
  }
  failures
}

fuzz_reference_calls <- function() {
  lapply(names(fuzz_routines), function(name) {
    target <- fuzz_routines[[name]]
    tryCatch(do.call(target$fun, target$args, quote = TRUE), error = conditionMessage)
  })
}

fuzz_describe <- function(x) {
  s <- paste(deparse(x, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(s) > 50) paste0(substr(s, 1, 47), "...") else s
}

# Seeds the random-number generator until the calling test ends, then puts
# back the state it found.
local_fuzz_seed <- function(seed, envir = parent.frame()) {
  old <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  restore <- function() {
    if (is.null(old)) rm(".Random.seed", envir = globalenv()) else assign(".Random.seed", old, envir = globalenv())
  }
  do.call(on.exit, list(as.call(list(restore)), add = TRUE), envir = envir)
  set.seed(seed)
}

# Every test runs with a seeded random-number state (restored afterwards), so
# that a routine that touched .Random.seed would be seen.
test_that("the valid problems give sound results or the placeholder error", {
  local_fuzz_seed(1)
  for (name in names(fuzz_routines)) {
    target <- fuzz_routines[[name]]
    outcome <- fuzz_call(target$fun, target$args)
    expect_no_problems(fuzz_problems(name, target$args, outcome))
    if (!startsWith(name, "compound_")) expect_true("value" %in% names(outcome), label = name)
  }
})

test_that("every argument slot survives every malformed value, one slot at a time", {
  local_fuzz_seed(2)
  calls <- list()
  for (name in names(fuzz_routines)) {
    target <- fuzz_routines[[name]]
    N <- fuzz_n_candidates(name, target$args)
    for (slot in names(target$kinds)) {
      pool <- fuzz_pool(target$kinds[[slot]], target$args[[slot]], N)
      for (value in pool) {
        args <- target$args
        args[slot] <- list(value)
        # A limit above 8 steps is tried below with problems that converge.
        calls[[length(calls) + 1]] <- list(name = name, args = fuzz_bounded(args),
                                           label = paste(slot, "=", fuzz_describe(value)))
      }
    }
  }
  reference <- fuzz_reference_calls()
  expect_no_problems(fuzz_run(calls))
  expect_identical(fuzz_reference_calls(), reference)
  expect_gt(length(calls), 1500)
})

test_that("seeded mixtures of malformed and valid arguments end soundly", {
  local_fuzz_seed(20261217)
  calls <- list()
  for (name in names(fuzz_routines)) {
    target <- fuzz_routines[[name]]
    N <- fuzz_n_candidates(name, target$args)
    pools <- lapply(names(target$kinds), function(slot) fuzz_pool(target$kinds[[slot]], target$args[[slot]], N))
    names(pools) <- names(target$kinds)
    for (i in 1:60) {
      slots <- sample(names(target$kinds), sample(2:3, 1))
      args <- target$args
      for (slot in slots) args[slot] <- list(pools[[slot]][[sample(length(pools[[slot]]), 1)]])
      calls[[length(calls) + 1]] <- list(name = name, args = fuzz_bounded(args),
                                         label = paste(slots, "=", vapply(args[slots], fuzz_describe, ""),
                                                       collapse = ", "))
    }
  }
  reference <- fuzz_reference_calls()
  expect_no_problems(fuzz_run(calls))
  expect_identical(fuzz_reference_calls(), reference)
})

test_that("iteration limits and minimum support sizes at their extremes end soundly", {
  local_fuzz_seed(3)
  big <- .Machine$integer.max
  s <- fuzz_single_valid
  cmp <- fuzz_compound_valid
  appro <- function(...) {
    a <- modifyList(fuzz_routines$appro_opt_cpp$args, list(...))
    list(name = "appro_opt_cpp", args = a, label = fuzz_describe(list(...)))
  }
  compound <- function(name, ...) {
    a <- modifyList(fuzz_routines[[name]]$args, list(...))
    list(name = name, args = a, label = fuzz_describe(list(...)))
  }
  calls <- list(
    # A converging problem ends on its own however large the limit.
    appro(max_iter = big), appro(max_iter = big, weight_method = 0L), appro(max_iter = big, init_idx = integer()),
    appro(max_iter = big, verbose = TRUE, init_idx = 2L),
    appro(max_iter = -big), appro(max_iter = NA_integer_), appro(max_iter = 0L), appro(max_iter = 1L, tol = -1),
    # Errors before the loop: the limit is never reached.
    appro(max_iter = big, tol = -1, init_idx = 0L), appro(max_iter = big, tol = -1, candidates = matrix(0, 2, 0)),
    appro(max_iter = big, tol = -1, init_idx = integer(), matrix_mode = 1L),
    appro(min_support = big), appro(min_support = -big), appro(min_support = NA_integer_),
    appro(min_support = big, weight_method = 0L), appro(min_support = -big, weight_method = 0L),
    appro(min_support = big, init_idx = 1:5), appro(min_support = -big, init_idx = c(1:5, 1:5)),
    appro(max_add = big), appro(max_add = -big), appro(max_add = NA_integer_), appro(weight_method = NA_integer_),
    appro(p = big), appro(p = -big), appro(p = NA_integer_), appro(p = big, weight_method = 0L),
    list(name = "optimize_weights_cpp", args = modifyList(fuzz_routines$optimize_weights_cpp$args, list(min_support = big)),
         label = "min_support = big"),
    list(name = "optimize_weights_cpp", args = modifyList(fuzz_routines$optimize_weights_cpp$args, list(min_support = -big)),
         label = "min_support = -big"),
    list(name = "optimize_weights_cpp", args = modifyList(fuzz_routines$optimize_weights_cpp$args, list(min_support = NA_integer_, p = big)),
         label = "min_support = NA, p = big"),
    compound("compound_appro_opt_cpp", max_iter = big), compound("compound_appro_opt_cpp", max_iter = -big),
    compound("compound_appro_opt_cpp", max_iter = NA_integer_), compound("compound_appro_opt_cpp", max_iter = big, init_idx = 0L),
    compound("compound_appro_opt_cpp", min_support = big), compound("compound_appro_opt_cpp", min_support = -big),
    compound("compound_appro_opt_cpp", min_support = NA_integer_, verbose = TRUE),
    compound("compound_weights_cpp", min_support = big), compound("compound_weights_cpp", min_support = -big),
    compound("compound_weights_cpp", min_support = NA_integer_, idx = c(1:5, 1:5), w = rep(0.1, 10))
  )
  reference <- fuzz_reference_calls()
  expect_no_problems(fuzz_run(calls))
  expect_identical(fuzz_reference_calls(), reference)
})

test_that("a coefficient matrix without rows gives a result, not a BLAS argument error", {
  # wb with h = 0 rows: the curvature's trace(G_j G_k) term is an empty product.
  for (p in c(0L, 1L, 2L)) {
    r <- optimize_weights_cpp(p, matrix(0, 0, 2), 0L, fuzz_X, fuzz_zero2, 1L)
    expect_identical(r$index, 1:5)
    expect_equal(r$weight, rep(0.2, 5))
    r <- appro_opt_cpp(p, matrix(0, 0, 2), 0L, fuzz_X, fuzz_zero2, c(1L, 3L), 1L, 3L, 1e-6, FALSE, 1L, 2L)
    expect_identical(names(r), c("index", "weight", "sensitivity", "iter", "value"))
  }
})

test_that("list arguments are converted by as.list without evaluating them", {
  args <- fuzz_compound_valid[names(fuzz_design_kinds)]
  touched <- new.env()
  for (slot in c("candidates", "wb", "infor0")) {
    a <- args
    a[slot] <- list(new("externalptr"))
    err <- tryCatch(do.call(compound_criterion_cpp, a, quote = TRUE), error = identity)
    expect_identical(conditionMessage(err), "Could not convert using R function: as.list.", label = slot)
    expect_s3_class(err, "Rcpp::not_compatible")
    # A symbol becomes a list holding the symbol; it is not looked up.
    a[slot] <- list(quote(undefined_object_of_the_fuzz_test))
    err <- tryCatch(do.call(compound_criterion_cpp, a, quote = TRUE), error = identity)
    expect_false(grepl("not found", conditionMessage(err)), label = slot)
    # A call is split into its parts, never run.
    a[slot] <- list(bquote(assign("ran", TRUE, envir = .(touched))))
    try(do.call(compound_criterion_cpp, a, quote = TRUE), silent = TRUE)
    expect_false(exists("ran", envir = touched), label = slot)
  }
})

test_that("a transposed candidate matrix fails on infor0 before any matrix of its column length squared", {
  # 100000 candidates given as rows: m would be 100000, and one m x m matrix
  # alone needs 80 GB; the size error must come without allocating it.
  Xt <- cbind(1, seq(-1, 1, length.out = 1e5))
  big <- "100000x100000"
  cases <- list(
    list(quote(criterion_cpp(0L, 1:2, c(.5, .5), 0L, Xt, diag(2), fuzz_zero2)), paste0("2x2 and ", big)),
    list(quote(criterion_cpp(0L, c(1L, 3L), c(.5, .5), 0L, Xt, diag(2), fuzz_zero2)), "Mat::col(): index out of bounds"),
    list(quote(criterion_cpp(0L, 1:2, 1, 0L, Xt, diag(2), fuzz_zero2)), "Mat::operator(): index out of bounds"),
    list(quote(optimize_weights_cpp(0L, diag(2), 0L, Xt, fuzz_zero2, 1L)), paste0(big, " and 2x2")),
    list(quote(optimize_weights_cpp(0L, diag(2), 0L, Xt[, 1, drop = FALSE], fuzz_zero2, 1L)), paste0("2x2 and ", big)),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, Xt, fuzz_zero2, 1:2, 1L, 5L, 1e-6, FALSE, 0L, 1L)), paste0(big, " and 2x2")),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, Xt, fuzz_zero2, 2L, 1L, 5L, 1e-6, FALSE, 1L, 1L)), paste0(big, " and 2x2")),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, Xt, fuzz_zero2, integer(), 1L, 5L, 1e-6, FALSE, 0L, 1L)), paste0(big, " and 2x2")),
    list(quote(appro_opt_cpp(0L, diag(2), 0L, Xt, fuzz_zero2, c(1L, 0L), 1L, 5L, 1e-6, FALSE, 0L, 1L)), "Mat::col(): index out of bounds")
  )
  for (case in cases) {
    msg <- tryCatch({eval(case[[1]]); "no error"}, error = conditionMessage)
    want <- if (startsWith(case[[2]], "Mat::")) case[[2]] else paste("addition: incompatible matrix dimensions:", case[[2]])
    expect_identical(msg, want, label = deparse(case[[1]]))
  }
})

test_that("the two solvers under design() end soundly at the extremes of their counts and seeds", {
  local_fuzz_seed(4)
  big <- .Machine$integer.max
  solver <- function(name, ...) {
    list(name = name, args = modifyList(fuzz_routines[[name]]$args, list(...)), label = fuzz_describe(list(...)))
  }
  exact <- function(...) solver("exact_exchange_cpp", ...)
  randomized <- function(...) solver("randomized_exchange_cpp", ...)
  calls <- list(
    # Many runs: the exchange limit (100 per run) must not overflow.
    exact(runs = 100000L, max_count = 100000L), exact(runs = 100000L, max_count = big),
    exact(runs = big, max_count = 2L), exact(runs = big, max_count = big %/% 5L),
    # Many starts, up to the int range, end by the proof of optimality or by
    # starts that reach the same design.
    exact(starts = big), exact(starts = big, p = 1L), exact(starts = big, proven_value = Inf),
    exact(starts = big, approx_idx = integer(), approx_w = numeric()), exact(starts = big, proven_value = NaN),
    exact(starts = 100000L, p = 2L), exact(starts = -big),
    exact(max_count = -big), exact(runs = -big), exact(runs = 0L), exact(max_count = 0L), exact(starts = 0L),
    exact(start_idx = c(1L, 1L, 1L, 1L)), exact(start_idx = c(1L, 1L, 1L, 5L)), exact(start_idx = rep(5L, 4)),
    exact(start_idx = c(1L, 2L, 3L, big)), exact(start_idx = c(-1L, 1L, 1L, 1L)),
    exact(approx_idx = rep(1L, 50), approx_w = rep(1, 50)), exact(approx_w = c(-0.5, 1.5)),
    exact(approx_w = c(1e308, 1e308)), exact(approx_w = c(0, 0)), exact(approx_w = c(5e-324, 0)),
    exact(seed = 0), exact(seed = 2^64 - 2048), exact(seed = 2^64), exact(seed = -1), exact(seed = NaN),
    exact(base = diag(2) * 1e308), exact(base = -diag(2)), exact(base = matrix(c(1, 2, 0, 1), 2)),
    exact(wb = matrix(0, 1, 2)), exact(wb = matrix(1e308, 2, 2)), exact(p = big), exact(p = -big),
    exact(candidates = fuzz_X * 1e200), exact(candidates = fuzz_X[, c(1, 1, 1, 1, 1)]),
    exact(matrix_mode = 1L, candidates = apply(fuzz_X, 2, function(f) as.vector(tcrossprod(f)))),
    randomized(max_iter = big), randomized(efficiency = 1 - 1e-15), randomized(efficiency = 5e-324),
    randomized(seed = 0), randomized(seed = 2^64 - 2048), randomized(seed = 2^64), randomized(seed = NaN),
    randomized(init_idx = rep(1L, 50)), randomized(init_idx = 5:1), randomized(init_idx = c(1L, big)),
    randomized(infor0 = diag(2) * 1e308), randomized(infor0 = -diag(2)), randomized(infor0 = matrix(c(1, 2, 0, 1), 2)),
    randomized(wb = matrix(0, 1, 2)), randomized(p = -big), randomized(p = big, max_iter = big),
    randomized(candidates = fuzz_X * 1e200), randomized(candidates = fuzz_X[, c(1, 1, 1, 1, 1)]),
    randomized(matrix_mode = 1L, candidates = apply(fuzz_X, 2, function(f) as.vector(tcrossprod(f))))
  )
  reference <- fuzz_reference_calls()
  expect_no_problems(fuzz_run(calls))
  expect_identical(fuzz_reference_calls(), reference)
})

test_that("the exact-design exchange refuses an unusable argument with a message naming it", {
  ex <- Quillon:::exact_exchange_cpp
  call <- function(...) {
    a <- modifyList(fuzz_routines$exact_exchange_cpp$args, list(...))
    tryCatch({do.call(ex, a); "no error"}, error = conditionMessage)
  }
  cases <- list(
    list(call(candidates = matrix(0, 2, 0)), "candidates"), list(call(candidates = matrix(0, 0, 5)), "candidates"),
    list(call(candidates = matrix(1, 3, 5), matrix_mode = 1L, wb = diag(2), base = fuzz_zero2), "candidates"),
    list(call(candidates = replace(fuzz_X, 3, NaN)), "candidates"), list(call(wb = diag(3)), "wb"),
    list(call(wb = matrix(0, 0, 2)), "wb"), list(call(wb = diag(c(1, Inf))), "wb"), list(call(base = diag(3)), "base"),
    list(call(base = diag(c(1, NA))), "base"), list(call(runs = 0L), "runs"), list(call(runs = NA_integer_), "runs"),
    list(call(max_count = -1L), "max_count"), list(call(runs = 11L), "max_count"), list(call(starts = 0L), "starts"),
    list(call(seed = -1), "seed"), list(call(seed = Inf), "seed"), list(call(start_idx = 1:3), "start_idx"),
    list(call(start_idx = c(1L, 2L, 3L, 6L)), "start_idx"), list(call(start_idx = c(1L, NA, 2L, 3L)), "start_idx"),
    list(call(approx_idx = c(0L, 5L)), "approx_idx"), list(call(approx_idx = c(1L, NA)), "approx_idx"),
    list(call(approx_w = 1), "approx_w"), list(call(approx_w = c(-1, 2)), "approx_w"),
    list(call(approx_w = c(NaN, 1)), "approx_w")
  )
  for (case in cases) expect_match(case[[1]], paste0("^", case[[2]], ": "), label = case[[2]])
})
