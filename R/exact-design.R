# Exact designs: a whole number of runs at each point. design() with `runs`
# comes here (R/design.R); the kind is the class quillon_exact_design, with
# the methods below where it differs from the approximate design. It is
# written against the design space (R/design-space.R): the space finds the
# runs (space_exact_runs()) and checks them (space_search()).
#
# The certificate. Every exact design of n runs is an approximate design, so
# the certified approximate optimum xi_A (loss Psi_A, certified efficiency
# b) bounds the best exact design E*: Psi(E*) >= Psi* >= Psi_A + ln b (D) or
# Psi(E*) >= Psi* >= b Psi_A (others), hence for the design e found
#   D:      eff(e) = exp(Psi(E*) - Psi(e)) >= b exp(Psi_A - Psi(e)),
#   others: eff(e) = Psi(E*) / Psi(e)     >= b Psi_A / Psi(e).
# With max_count the best capped design is worse than E*, so the same number
# bounds the efficiency against it. Base information enters both sides alike.
# The design is also an approximate design: its own equivalence-theorem bound
# on its efficiency against the approximate optimum bounds it as well, and
# the larger of the two is reported (the own bound reaches 1 when the exact
# design is itself an approximate optimum, as an orthogonal array is).

exact_design <- function(x, criterion, interest, prior, n_prior, n, runs, control, call) {
  runs <- exact_runs(runs, n)
  max_count <- space_max_count(x, control$max_count, runs)
  stage <- exact_stage(prior, n_prior)
  earlier <- space_prior(x, stage$prior, stage$n_prior)
  setup <- criterion_setup(x, criterion, interest, earlier$prior, earlier$n_prior, if (!is.null(stage$prior)) runs)
  check_enough_runs(x, setup, runs)
  solved <- space_exact_solve(x, setup, control)
  approx <- approximate_design(x, setup, control, run = solved)
  found <- space_exact_runs(x, setup, approx, runs, max_count, control, solved)
  value <- found$value
  result <- exact_result(x, setup, found$at, found$count, value, NA_real_, call = call)
  bad <- not_estimable(result$information + setup$base, setup$wb)
  stop_if_not_estimable(setup, bad, runs)
  # The bound through the approximate optimum, and on a finite set, where
  # every candidate is checked, the design's own equivalence-theorem bound.
  engine <- engine_at(x, support_at(result))
  cert <- design_certificate(engine, setup$order, setup$wb, setup$base, seq_along(result$weight), result$weight,
                             result$information, sensitivities = FALSE, bad = bad)
  checked <- space_search(x, single_sensitivity(x, setup, result$information), support_at(result))
  result$max_sensitivity <- checked$max_d
  via_approx <- exact_bound(setup$order, value, approx$value, approx$efficiency)
  own <- if (checked$certain) single_bound(setup$order, cert$value, checked$max_d, nrow(setup$wb)) else NA_real_
  bound <- max(via_approx, own, na.rm = TRUE)
  result$efficiency <- bound
  result$approximate <- approx
  result$max_count <- control$max_count
  result$seed <- control$seed
  result$search <- checked$search
  result$iterations <- found$iterations
  result$converged <- found$converged
  result$status <- exact_design_status(found, control, runs, bound, approx, isTRUE(own > via_approx))
  result$restricted <- found$restricted
  if (!is.null(stage$prior)) {
    result$prior <- stage$prior
    result$n_prior <- stage$n_prior
  }
  result$combined <- combined_design(x, setup, stage$prior, stage$n_prior, result)
  result
}

# The approximate optimum an exact design is certified against: the
# space's approximate optimum (a region has its own, R/region-exact.R).
#' @exportS3Method
space_exact_solve.default <- function(x, setup, control) space_solve(x, setup, control)

# The number of runs of an exact design; `n`, when given, must agree.
exact_runs <- function(runs, n) {
  runs <- check_runs(runs, "runs")
  if (!is.null(n) && !identical(as.numeric(n), as.numeric(runs))) {
    stop(sprintf("'n' (%s) and 'runs' (%d) differ: for an exact design the stage has 'runs' observations; omit 'n'.",
                 format(n), runs), call. = FALSE)
  }
  runs
}

# The exact design object for runs `count` at the locations `at`.
exact_result <- function(x, setup, at, count, value, bound, call = NULL) {
  support <- space_sort(x, at, count)
  index <- support$index
  count <- as.integer(support$weight)
  runs <- sum(count)
  weight <- count / runs
  d <- new_design(list(points = space_points(x, support$at, x$variables, list(count = count)), index = index,
                       count = count, runs = runs, weight = weight, criterion = setup$label, order = setup$order,
                       interest = setup$wb, base = setup$base, information = information_at(x, support$at, weight),
                       value = value, efficiency = bound, candidates = x, prior = setup$prior,
                       n_prior = setup$n_prior, n = setup$n, call = call),
                  "quillon_exact_design")
  if (!identical(support$at, index)) d$at <- support$at
  d
}

# b * exp(Psi_A - Psi) for D, b * Psi_A / Psi otherwise, in [0, 1].
exact_bound <- function(order, value, approx_value, approx_bound) {
  ratio <- if (order == 0L) exp(approx_value - value) else approx_value / value
  bound <- approx_bound * ratio
  if (!is.finite(bound) || bound < 0) 0 else min(bound, 1)
}

# The value per run at or below which exact_bound() is 1 to within 1e-12: a
# design that good is proven optimal and no further start can beat it. -Inf
# when the approximate optimum is not certified.
proven_value <- function(order, approx_value, approx_bound) {
  if (!is.finite(approx_value) || !is.finite(approx_bound) || approx_bound <= 0) return(-Inf)
  target <- 1 - 1e-12
  if (order == 0L) approx_value + log(approx_bound) - log(target) else approx_bound * approx_value / target
}

# The earlier stage: an exact design counts with all its runs (its combined
# experiment when it was itself a continuation).
exact_stage <- function(prior, n_prior) {
  if (!inherits(prior, "quillon_exact_design")) return(list(prior = prior, n_prior = n_prior))
  earlier <- prior$combined %||% prior
  if (!is.null(n_prior) && !identical(as.numeric(n_prior), as.numeric(earlier$runs))) {
    stop(sprintf("'n_prior' (%s) must be the number of runs of the exact design 'prior' (%d), or omitted.",
                 format(n_prior), earlier$runs), call. = FALSE)
  }
  list(prior = earlier, n_prior = earlier$runs)
}

check_max_count <- function(max_count, runs, candidates) {
  if (is.null(max_count)) return(runs)
  if (as.numeric(max_count) * candidates < runs) {
    stop(sprintf(paste("'max_count' = %d is too small for 'runs' = %d: the %d candidate points can take at most %s",
                       "runs; raise max_count or lower runs."), max_count, runs, candidates,
                 format(max_count * candidates, big.mark = ",")), call. = FALSE)
  }
  min(max_count, runs)
}

# With point information of rank one, n runs span at most n dimensions: the
# combinations of interest need at least their rank less what the base
# information already gives.
check_enough_runs <- function(x, setup, runs) {
  if (x$engine$matrix_mode != 0L) return(invisible(TRUE))
  rank_of <- function(A) {
    s <- svd(A, nu = 0L, nv = 0L)$d
    sum(s > max(s, 0) * 1e-10)
  }
  base <- setup$base
  need <- if (any(base != 0)) {
    rank_of(rbind(setup$wb, base)) - rank_of(base)
  } else {
    rank_of(setup$wb)
  }
  if (runs < need) {
    stop(sprintf(paste("'runs' = %d is too few: the combinations of interest (%s) need at least %d runs%s."),
                 runs, quote_names(rownames(setup$wb)), need,
                 if (any(base != 0)) " besides the base information" else ""), call. = FALSE)
  }
  invisible(TRUE)
}

# The engine's criterion value, except for the linear criterion
# (linear_criterion()), exact at singular designs only in its linear form
# (design_certificate()).
exact_value <- function(x, setup, index, weight, value) {
  if (!linear_criterion(setup$order, setup$wb)) return(value)
  info <- design_information(x$engine, index, weight, x$parameters)
  design_certificate(x$engine, setup$order, setup$wb, setup$base, index, weight, info, sensitivities = FALSE)$value
}

# The error for an exact design that cannot estimate the combinations named
# `bad` (those its information with the base leaves out).
stop_if_not_estimable <- function(setup, bad, runs) {
  # The linear criterion: singular designs are as good as any.
  if (!length(bad) || linear_criterion(setup$order, setup$wb)) return(invisible(TRUE))
  stop(sprintf(paste("no design of %d runs found on this candidate set%s can estimate %s; add runs or",
                     "candidate points, or change the combinations of interest."),
               runs, if (any(setup$base != 0)) " with the base information" else "", quote_names(bad)),
       call. = FALSE)
}

# All runs of a continuation: the earlier design's runs (whole numbers) and
# the new ones, as one exact design without base information.
combined_design <- function(x, setup, prior, n_prior, new) {
  if (is.null(prior) || !inherits(prior, "quillon_design")) return(NULL)
  earlier <- if (inherits(prior, "quillon_exact_design")) prior$count else prior$weight * n_prior
  if (any(abs(earlier - round(earlier)) > 1e-8)) return(NULL)
  whole <- setup
  whole$base <- setup$base * 0
  whole$prior <- whole$n_prior <- whole$n <- NULL
  runs <- space_combine_runs(x, whole, prior, earlier, new)
  if (is.null(runs)) return(NULL)
  out <- exact_result(x, whole, runs$at, runs$count, runs$value, NA_real_)
  out$status <- combined_status(sum(runs$count) - new$runs, new$runs)
  out
}

# An exact design is a design whose weights are its counts over its runs.
#' @exportS3Method
validate_design.quillon_exact_design <- function(d, name = "d", information = TRUE) {
  NextMethod()
  count <- d$count
  if (!is.numeric(count) || length(count) != length(d$index) || any(!is.finite(count)) || any(count < 1) ||
      any(count != round(count)) || !identical(as.numeric(sum(count)), as.numeric(d$runs)) ||
      max(abs(d$weight - count / sum(count))) > 1e-12) {
    stop(sprintf(paste("'%s' is not a valid exact design: its $count must be whole numbers of at least 1 per point",
                       "of $index, summing to $runs, with $weight = $count / $runs. Make designs with design()."),
                 name), call. = FALSE)
  }
  invisible(d)
}

#' @exportS3Method
design_title.quillon_exact_design <- function(x) paste("Exact", NextMethod())

#' @exportS3Method
print_support.quillon_exact_design <- function(x, digits, max_points) {
  show <- print_support_table(x, "count", format(x$count), digits, max_points)
  if (length(show) < nrow(x$points)) {
    cat(sprintf("... and %d more points (%d runs); as.data.frame() gives them all.\n", nrow(x$points) - length(show),
                sum(x$count[-show])))
  }
}

#' @exportS3Method
print_certificate.quillon_exact_design <- function(x) {
  if (is.na(x$efficiency)) return(invisible())
  cap <- if (!is.null(x$max_count)) sprintf(" with at most %d per point", x$max_count) else ""
  cat(sprintf("Efficiency >= %s%s against the best exact design of %d runs%s%s\n", format_bound(x$efficiency),
              bound_quantity(x), x$runs, cap, if (x$efficiency >= 1 - 1e-12) ": it is optimal among them" else ""))
}

# What the efficiency of a kind of design compares, in words after the
# number: nothing for one criterion (its criterion's efficiency).
bound_quantity <- function(x) UseMethod("bound_quantity")

#' @exportS3Method
bound_quantity.quillon_design <- function(x) ""

#' @exportS3Method
print_stage.quillon_exact_design <- function(x) {
  if (!is.null(x$n_prior)) {
    cat(sprintf("Runs: %d new after %s earlier%s\n", x$runs, format(x$n_prior),
                if (!is.null(x$combined)) "; all of them together: $combined" else ""))
  } else {
    cat(sprintf("Runs: %d\n", x$runs))
  }
}

# The standard errors of an exact design are those of its runs (with the
# earlier runs of a stage): the per-observation ones over sqrt(runs).
#' @exportS3Method
summary_details.quillon_exact_design <- function(object) {
  out <- NextMethod()
  out$total_runs <- object$runs + (object$n_prior %||% 0)
  if (!is.null(out$standard_errors)) out$runs_standard_errors <- out$standard_errors / sqrt(out$total_runs)
  out
}

#' @exportS3Method
support_amount.quillon_exact_design <- function(x) list(value = x$count, label = "runs")

#' @param order For an exact design: `"random"` (the runs in a random order,
#'   drawn from the seed of [design_control()] without touching R's random
#'   numbers) or `"grouped"` (the runs at each point together, in the order
#'   of the candidate set).
#' @rdname print.quillon_design
#' @export
as.data.frame.quillon_exact_design <- function(x, row.names = NULL, optional = FALSE, order = c("random", "grouped"),
                                               ...) {
  order <- match.arg(order)
  rows <- rep(seq_along(x$index), x$count)
  if (order == "random") rows <- rows[with_seed(x$seed %||% 1L, sample.int(length(rows)))]
  vars <- setdiff(names(x$points), "count")
  labels <- lapply(space_labels(x$candidates, x), `[`, rows)
  out <- data.frame(c(list(run = seq_along(rows)), labels), x$points[rows, vars, drop = FALSE], check.names = FALSE)
  rownames(out) <- NULL
  out
}

# Evaluates `expr` with R's random numbers seeded by `seed`, leaving the
# caller's random-number state as it was.
with_seed <- function(seed, expr) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env) else rm(".Random.seed", envir = env))
  set.seed(seed)
  expr
}
