# Harness for the fuzz tests: the twelve routines and the two solvers under
# design() (the randomized exchange for approximate designs, the exchange for
# exact designs) with the kinds of their arguments, a small valid problem for
# each, pools of malformed values per kind, and a checked call that captures
# console output, warnings and errors.

# ---- valid problems -------------------------------------------------------

# Straight line on five points; the D-optimal design puts 1/2 on the ends.
fuzz_X <- rbind(1, seq(-1, 1, length.out = 5))
fuzz_zero2 <- matrix(0, 2, 2)

fuzz_single_valid <- list(
  p = 0L, idx = c(1L, 3L, 5L), w = c(0.25, 0.25, 0.5), matrix_mode = 0L, candidates = fuzz_X,
  wb = diag(2), infor0 = fuzz_zero2, info = matrix(c(1, 0, 0, 1), 2), init_idx = c(1L, 3L),
  min_support = 1L, max_iter = 6L, tol = 1e-6, verbose = FALSE, weight_method = 1L, max_add = 2L
)

# The two solvers on the same line: the randomized exchange to efficiency
# 0.99, and an exact design of four runs (at most two per point) from two
# starts drawn from the approximate optimum, 1/2 at each end.
fuzz_solver_valid <- c(fuzz_single_valid, list(
  efficiency = 0.99, seed = 1, base = fuzz_zero2, start_idx = integer(), runs = 4L, max_count = 2L,
  approx_idx = c(1L, 5L), approx_w = c(0.5, 0.5), starts = 2L, proven_value = -Inf
))

# Two components on the same five candidates: a D component for both
# parameters and an A component for the slope alone.
fuzz_compound_valid <- list(
  candidates = list(fuzz_X, fuzz_X), matrix_mode = c(0L, 0L), wb = list(diag(2), matrix(c(0, 1), 1)),
  infor0 = list(fuzz_zero2, fuzz_zero2), p = c(0L, 1L), lambda = c(0.5, 0.5),
  idx = c(1L, 3L, 5L), w = c(0.25, 0.25, 0.5), min_support = 1L, init_idx = c(1L, 5L),
  max_iter = 6L, tol = 1e-6, verbose = FALSE
)

# ---- the routines ---------------------------------------------------------

# Argument kinds as the call frame converts them: int, dbl and lgl scalars,
# ivec and nvec vectors, mat numeric matrices, list lists of matrices.
fuzz_compound_kinds <- c(candidates = "list", matrix_mode = "ivec", wb = "list", infor0 = "list",
                         p = "ivec", lambda = "nvec")
fuzz_design_kinds <- c(fuzz_compound_kinds, idx = "ivec", w = "nvec")

fuzz_routines <- list(
  criterion_cpp = list(
    kinds = c(p = "int", idx = "ivec", w = "nvec", matrix_mode = "int", candidates = "mat", wb = "mat",
              infor0 = "mat")),
  verify_equiv_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", info = "mat", infor0 = "mat")),
  directional_deriv_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", info = "mat", infor0 = "mat")),
  optimize_weights_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", infor0 = "mat",
              min_support = "int")),
  appro_opt_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", infor0 = "mat",
              init_idx = "ivec", min_support = "int", max_iter = "int", tol = "dbl", verbose = "lgl",
              weight_method = "int", max_add = "int")),
  compound_criterion_cpp = list(kinds = fuzz_design_kinds),
  compound_psi_cpp = list(kinds = fuzz_design_kinds),
  compound_dirderiv_cpp = list(kinds = fuzz_design_kinds),
  compound_verify_cpp = list(kinds = fuzz_design_kinds),
  compound_grad_hess_cpp = list(kinds = fuzz_design_kinds),
  compound_weights_cpp = list(kinds = c(fuzz_design_kinds, min_support = "int")),
  compound_appro_opt_cpp = list(
    kinds = c(fuzz_compound_kinds, init_idx = "ivec", min_support = "int", max_iter = "int", tol = "dbl",
              verbose = "lgl")),
  randomized_exchange_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", infor0 = "mat", init_idx = "ivec",
              efficiency = "dbl", max_iter = "int", verbose = "lgl", seed = "dbl")),
  exact_exchange_cpp = list(
    kinds = c(p = "int", wb = "mat", matrix_mode = "int", candidates = "mat", base = "mat", start_idx = "ivec",
              runs = "int", max_count = "int", approx_idx = "ivec", approx_w = "nvec", starts = "int",
              seed = "dbl", verbose = "lgl", proven_value = "dbl"))
)
fuzz_solvers <- c("randomized_exchange_cpp", "exact_exchange_cpp")
for (.name in names(fuzz_routines)) {
  .valid <- if (startsWith(.name, "compound_")) fuzz_compound_valid
            else if (.name %in% fuzz_solvers) fuzz_solver_valid
            else fuzz_single_valid
  # The solvers are internal: taken from the namespace like the others.
  fuzz_routines[[.name]]$fun <- get(.name, envir = asNamespace("Quillon"))
  fuzz_routines[[.name]]$args <- .valid[names(fuzz_routines[[.name]]$kinds)]
}
rm(.name, .valid)

# ---- malformed values -----------------------------------------------------

# Values that no kind accepts, or accepts only by coercion.
fuzz_foreign_values <- function() {
  list(NULL, "a", character(), list(), list(1), function(x) x, new.env(), quote(sym), quote(f(x)),
       y ~ x, factor("a"), data.frame(a = 1:2), as.raw(1), 1i, TRUE, NA, new("externalptr"))
}

fuzz_int_values <- function(N) {
  list(0L, 1L, 2L, -1L, NA_integer_, .Machine$integer.max, -.Machine$integer.max, N + 1L, NaN, Inf,
       -Inf, 1e10, -1e10, 2.7, NA_real_, FALSE, integer(), 1:2, c(NA, 1L), matrix(1L), as.raw(2), 1+0i)
}

fuzz_dbl_values <- function(N) {
  list(NA_real_, NaN, Inf, -Inf, 0, -1, 1e300, -1e300, .Machine$double.xmin, 5e-324, 1L, TRUE,
       numeric(), c(1, 2), matrix(1e-6))
}

fuzz_lgl_values <- function(N) list(TRUE, FALSE, NA, 0L, 2.5, NaN, logical(), c(TRUE, FALSE))

fuzz_ivec_values <- function(N) {
  list(0L, -1L, NA_integer_, N + 1L, .Machine$integer.max, -.Machine$integer.max, integer(),
       c(1L, NA), c(1L, 0L), c(N, N + 1L), c(1L, 1L, 1L), rep(2L, 12), seq_len(N), rev(seq_len(N)),
       c(1.9, 3.2), c(NaN, 1), c(Inf, 1), c(-Inf, 2), c(TRUE, TRUE), matrix(1:2, 1), 1:40 %% N + 1L)
}

fuzz_nvec_values <- function(N) {
  list(numeric(), NA_real_, NaN, Inf, -Inf, c(0.5, NA, 0.5), c(0.5, NaN, 0.5), c(Inf, 0, 0),
       c(-Inf, 1, 1), c(-1, 1, 1), c(1e308, 1e308, 1e308), c(0, 0, 0), 0.5, rep(0.1, 20), 1:3,
       c(TRUE, FALSE, TRUE), c(5e-324, 0, 1))
}

fuzz_mat_values <- function(N) {
  list(matrix(0, 0, 0), matrix(0, 2, 0), matrix(0, 0, 2), matrix(0, 0, N), matrix(0, 3, 0), diag(3),
       diag(1), matrix(1, 2, 3), matrix(1, 3, 2), matrix(NA_real_, 2, 2), matrix(NaN, 2, 2),
       matrix(Inf, 2, 2), matrix(-Inf, 2, 2), matrix(c(1, NA, 0, 1), 2), matrix(c(Inf, 0, 0, -Inf), 2),
       matrix(NA_real_, 2, N), matrix(c(1, NaN), 2, N), matrix(1e308, 2, N), matrix(0, 2, N),
       matrix(0, 4, N), matrix(1, 3, N), matrix(1, 9, N), matrix(1, 1, N), -diag(2), matrix(1e-308, 2, 2),
       matrix(TRUE, 2, 2), matrix(1:4, 2), matrix("a", 2, 2), matrix(1i, 2, 2), matrix(as.raw(1), 2, 2),
       array(1, c(2, 2, 2)), 1:4, list(diag(2)), matrix(list(1, 2, 3, 4), 2))
}

fuzz_list_values <- function(N, valid) {
  K <- length(valid)
  bad_elements <- list(NULL, 1:4, "a", list(diag(2)), matrix(0, 0, 0), matrix(0, 2, 0),
                       matrix(NA_real_, 2, N), matrix(c(1, NaN), 2, N), matrix(c(Inf, 0), 2, N),
                       matrix(1, 3, N), matrix(1, 2, N + 1L), matrix(1, 4, N), diag(3), matrix(1, 2, 3),
                       matrix("a", 2, 2), array(1, c(2, 2, 2)), matrix(Inf, 2, 2), matrix(-Inf, 2, 2),
                       matrix(NaN, 2, 2), matrix(c(1, NA, 0, 1), 2), -diag(2), matrix(TRUE, 2, 2),
                       matrix(1:4, 2), data.frame(a = 1))
  out <- list(list(), valid[1], c(valid, valid[1]), rep(valid, 3), unname(as.list(1:K)), diag(2),
              valid[[1]], pairlist(valid[[1]], valid[[1]]), setNames(valid, c("a", "b")[seq_len(K)]))
  for (e in bad_elements) {
    for (k in seq_len(K)) {
      v <- valid
      v[k] <- list(e)
      out[[length(out) + 1]] <- v
    }
  }
  out
}

# A pool of values for one argument slot: its kind's own values first, then
# values foreign to every kind.
fuzz_pool <- function(kind, valid_value, N) {
  own <- switch(kind,
                int = fuzz_int_values(N), dbl = fuzz_dbl_values(N), lgl = fuzz_lgl_values(N),
                ivec = fuzz_ivec_values(N), nvec = fuzz_nvec_values(N), mat = fuzz_mat_values(N),
                list = fuzz_list_values(N, valid_value))
  c(own, fuzz_foreign_values())
}

# Arguments that keep an optimisation run short: the exchange loops run at
# most `max_iter` - 1 steps, so the fuzz never gives them a large limit unless
# the rest of the call is valid and converges at once; an exact design's work
# grows with its runs and starts, which are kept as small.
fuzz_bounded <- function(args) {
  limits <- c(max_iter = 8L, runs = 12L, starts = 4L)
  for (slot in intersect(names(limits), names(args))) {
    v <- suppressWarnings(tryCatch(as.integer(args[[slot]]), error = function(e) NA_integer_))
    if (length(v) == 1 && !is.na(v) && v > limits[[slot]]) args[[slot]] <- limits[[slot]]
  }
  args
}

# ---- one checked call -----------------------------------------------------

# Coercion warnings that R itself gives while the call frame converts arguments.
fuzz_allowed_warnings <- c("NAs introduced by coercion to integer range", "imaginary parts discarded in coercion")

# Runs fun(args) with its standard output and the message stream captured.
fuzz_call <- function(fun, args) {
  out_con <- textConnection(NULL, "w", local = TRUE)
  err_con <- textConnection(NULL, "w", local = TRUE)
  warnings <- character()
  seed_before <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  sink(out_con)
  sink(err_con, type = "message")
  outcome <- tryCatch({
    value <- withCallingHandlers(
      do.call(fun, args, quote = TRUE),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    list(value = value)
  }, error = function(e) list(error = e), interrupt = function(i) list(interrupt = i),
  finally = {
    sink(type = "message")
    sink()
  })
  outcome$seed_kept <- identical(get0(".Random.seed", envir = globalenv(), inherits = FALSE), seed_before)
  outcome$stdout <- textConnectionValue(out_con)
  outcome$stderr <- textConnectionValue(err_con)
  outcome$warnings <- warnings
  close(out_con)
  close(err_con)
  outcome
}

# Errors that are not the routine's own: an R error raised by a jump through
# the native frames (BLAS argument checks), R code evaluated from an argument,
# an untyped C++ failure.
fuzz_foreign_error <- "BLAS/LAPACK routine|unknown reason|object '.*' not found|could not find function|VECTOR_ELT|can only be applied to"

fuzz_number <- "-?(nan|inf|[0-9.]+(e[-+][0-9]+)?)"
fuzz_trace_line <- paste0("^(  iter [0-9]+   support [0-9]+   (max d = |efficiency >= )", fuzz_number,
                          "|start [0-9]+: loss ", fuzz_number, "( \\(singular\\))?",
                          "|  [0-9]+ rounds over all candidates)$")

# Problems with the outcome of one call, as strings (empty when it is sound).
fuzz_problems <- function(name, args, outcome) {
  problems <- character()
  add <- function(...) problems <<- c(problems, paste0(...))
  if (!is.null(outcome$interrupt)) add("interrupted")
  if (!is.null(outcome$error)) {
    msg <- conditionMessage(outcome$error)
    if (!nzchar(msg)) add("error with an empty message")
    if (grepl(fuzz_foreign_error, msg)) add("foreign error: ", msg)
  }
  if ("value" %in% names(outcome)) {
    problems <- c(problems, fuzz_result_problems(name, args, outcome$value))
  }
  if (!outcome$seed_kept) add(".Random.seed changed")
  stray_out <- outcome$stdout[!grepl(fuzz_trace_line, outcome$stdout)]
  if (length(stray_out)) add("console output: ", paste(stray_out, collapse = " | "))
  verbose <- suppressWarnings(tryCatch(as.logical(args$verbose), error = function(e) NA))
  if (!(length(verbose) == 1 && (is.na(verbose) || verbose)) && length(outcome$stdout)) {
    add("trace lines without verbose")
  }
  stray_err <- outcome$stderr[nzchar(outcome$stderr) & !startsWith(outcome$stderr, "warning: ")]
  if (length(stray_err)) add("error console output: ", paste(stray_err, collapse = " | "))
  stray_warn <- setdiff(outcome$warnings, fuzz_allowed_warnings)
  if (length(stray_warn)) add("warning: ", paste(stray_warn, collapse = " | "))
  problems
}

# ---- result shapes --------------------------------------------------------

# A component list as the call frame sees it (as.list of anything else).
fuzz_as_list <- function(x) if (is.list(x)) x else tryCatch(as.list(x), error = function(e) list())

fuzz_n_candidates <- function(name, args) {
  cand <- args$candidates
  if (startsWith(name, "compound_")) {
    cand <- fuzz_as_list(cand)
    cand <- if (length(cand)) cand[[1]] else NULL
  }
  if (is.matrix(cand)) ncol(cand) else NA_integer_
}

fuzz_n_components <- function(args) length(fuzz_as_list(args$candidates))

fuzz_as_int <- function(x) suppressWarnings(tryCatch(as.integer(x), error = function(e) NA_integer_))

fuzz_result_problems <- function(name, args, r) {
  problems <- character()
  check <- function(ok, what) if (!isTRUE(ok)) problems <<- c(problems, paste("result:", what))
  is_num1 <- function(x) is.double(x) && length(x) == 1 && is.null(attributes(x))
  is_plain_num <- function(x) is.double(x) && is.null(attributes(x))
  N <- fuzz_n_candidates(name, args)
  in_range <- function(index) is.na(N) || all(index >= 1L & index <= N)
  design_ok <- function(r, nm) {
    check(identical(names(r), nm), paste("names", paste(names(r), collapse = ",")))
    check(is.integer(r$index) && is.null(attributes(r$index)), "index is not a plain integer vector")
    check(is_plain_num(r$weight) && length(r$weight) == length(r$index), "weight does not match index")
    check(!anyNA(r$index) && in_range(r$index), "index outside the candidate set")
    w <- r$weight
    if (length(w) && all(is.finite(w))) {
      check(all(w > 0) && abs(sum(w) - 1) < 1e-8, "finite weights that are not positive and summing to 1")
    }
  }
  sorted_ok <- function(index) check(!is.unsorted(index, strictly = TRUE), "index not strictly ascending")

  switch(name,
    criterion_cpp = , compound_criterion_cpp = check(is_num1(r), "not a number"),
    verify_equiv_cpp = {
      check(identical(names(r), c("index", "max_d")), "names")
      check(is.integer(r$index) && length(r$index) == 1 && in_range(r$index), "index")
      check(is_num1(r$max_d), "max_d")
    },
    directional_deriv_cpp = check(is.double(r) && identical(dim(r), c(as.integer(N), 1L)), "not an N x 1 matrix"),
    optimize_weights_cpp = {
      design_ok(r, c("index", "weight", "value"))
      sorted_ok(r$index)
      check(is_num1(r$value), "value")
    },
    appro_opt_cpp = , compound_appro_opt_cpp = {
      nm <- c("index", "weight", "sensitivity", "iter", "value")
      if (name == "compound_appro_opt_cpp") nm <- c(nm, "psi")
      design_ok(r, nm)
      sorted_ok(r$index)
      check(is_num1(r$sensitivity), "sensitivity")
      check(is_num1(r$value), "value")
      check(is.integer(r$iter) && length(r$iter) == 1 && r$iter >= 1L, "iter")
      max_iter <- fuzz_as_int(args$max_iter)
      if (length(max_iter) == 1 && !is.na(max_iter) && max_iter >= 1L) check(r$iter <= max_iter, "iter above max_iter")
      if (name == "compound_appro_opt_cpp") check(is_plain_num(r$psi) && length(r$psi) == fuzz_n_components(args), "psi")
    },
    compound_psi_cpp = check(is_plain_num(r) && length(r) == fuzz_n_components(args), "not one value per component"),
    compound_dirderiv_cpp = check(is_plain_num(r) && (is.na(N) || length(r) == N), "not a plain vector of N values"),
    compound_verify_cpp = {
      check(identical(names(r), c("index", "max_d", "value", "euler")), "names")
      check(is.integer(r$index) && length(r$index) == 1 && in_range(r$index), "index")
      check(is_num1(r$max_d) && is_num1(r$value) && is_num1(r$euler), "max_d, value, euler")
    },
    compound_grad_hess_cpp = {
      n <- length(fuzz_as_int(args$idx))
      check(identical(names(r), c("gradient", "hessian")), "names")
      check(is_plain_num(r$gradient) && length(r$gradient) == n - 1, "gradient")
      check(is.double(r$hessian) && identical(dim(r$hessian), as.integer(c(n - 1, n - 1))), "hessian")
    },
    randomized_exchange_cpp = {
      design_ok(r, c("index", "weight", "value", "max_d", "efficiency", "iter", "passes", "converged"))
      sorted_ok(r$index)
      check(is_num1(r$value) && is_num1(r$max_d), "value, max_d")
      check(is_num1(r$efficiency) && r$efficiency >= 0 && r$efficiency <= 1, "efficiency outside [0, 1]")
      check(is.integer(r$iter) && length(r$iter) == 1 && r$iter >= 0L, "iter")
      max_iter <- fuzz_as_int(args$max_iter)
      if (length(max_iter) == 1 && !is.na(max_iter)) check(r$iter <= max_iter, "iter above max_iter")
      check(is.integer(r$passes) && length(r$passes) == 1 && r$passes >= 0L, "passes")
      check(is.logical(r$converged) && length(r$converged) == 1 && !is.na(r$converged), "converged")
      target <- suppressWarnings(as.numeric(args$efficiency))
      if (isTRUE(r$converged)) check(r$efficiency >= target, "converged below the target efficiency")
    },
    exact_exchange_cpp = {
      check(identical(names(r), c("index", "count", "value", "singular", "start_loss", "best_start", "exchanges",
                                  "starts", "proven", "unimproved", "repeats", "stopped")), "names")
      check(is.integer(r$index) && is.null(attributes(r$index)) && !anyNA(r$index) && in_range(r$index),
            "index outside the candidate set")
      sorted_ok(r$index)
      runs <- fuzz_as_int(args$runs)
      max_count <- fuzz_as_int(args$max_count)
      check(is.integer(r$count) && length(r$count) == length(r$index) && all(r$count >= 1L), "count")
      check(sum(r$count) == runs, "counts do not add up to runs")
      check(all(r$count <= max_count), "a count above max_count")
      check(is_num1(r$value), "value")
      check(is.logical(r$singular) && length(r$singular) == 1 && !is.na(r$singular), "singular")
      check(is.integer(r$starts) && length(r$starts) == 1 && r$starts >= 1L && r$starts <= fuzz_as_int(args$starts),
            "starts")
      check(is_plain_num(r$start_loss) && length(r$start_loss) == r$starts, "start_loss")
      check(is.integer(r$best_start) && length(r$best_start) == 1 && r$best_start >= 1L && r$best_start <= r$starts,
            "best_start")
      check(r$stopped %in% c("proven", "unimproved", "repeats", "starts"), "stopped")
    },
    compound_weights_cpp = {
      design_ok(r, c("index", "weight", "value"))
      idx <- fuzz_as_int(args$idx)
      check(all(r$index %in% idx) && length(r$index) <= length(idx), "index not taken from idx")
      check(is_num1(r$value), "value")
    },
    stop("no result check for ", name)
  )
  problems
}

# Passes when no call had a problem; otherwise lists every unsound call.
expect_no_problems <- function(failures) {
  expect(length(failures) == 0,
         sprintf("%d unsound call(s):\n%s", length(failures), paste(utils::head(failures, 40), collapse = "\n")))
  invisible(failures)
}
