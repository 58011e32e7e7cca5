# Exact designs: a whole number of runs at each point. design() with `runs`
# comes here (R/design.R); the kind is the class quillon_exact_design over the
# kind of the candidate set, with the methods below where it differs.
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
  stage <- exact_stage(prior, n_prior)
  setup <- criterion_setup(x, criterion, interest, stage$prior, stage$n_prior, if (!is.null(stage$prior)) runs)
  e <- x$engine
  max_count <- check_max_count(control$max_count, runs, ncol(e$matrix))
  check_enough_runs(x, setup, runs)
  approx <- approximate_design(x, setup, control)
  start <- rep(approx$index, efficient_counts(approx$weight, runs))
  r <- exact_exchange_cpp(setup$order, setup$wb, e$matrix_mode, e$matrix, setup$base, start, runs, max_count,
                          approx$index, approx$weight, control$starts, control$seed, control$trace,
                          proven_value(setup$order, approx$value, approx$efficiency))
  value <- exact_value(x, setup, r$index, r$count / runs, r$value)
  result <- exact_result(x, setup, r$index, r$count, value, NA_real_, call = call)
  bad <- not_estimable(result$information + setup$base, setup$wb)
  stop_if_not_estimable(setup, bad, runs)
  cert <- design_certificate(e, setup$order, setup$wb, setup$base, result$index, result$weight, result$information,
                             bad = bad)
  result$max_sensitivity <- largest_sensitivity(cert$d)
  via_approx <- exact_bound(setup$order, value, approx$value, approx$efficiency)
  own <- single_bound(setup$order, cert$value, result$max_sensitivity, nrow(setup$wb))
  bound <- max(via_approx, own, na.rm = TRUE)
  result$efficiency <- bound
  result$approximate <- approx
  result$max_count <- control$max_count
  result$seed <- control$seed
  result$iterations <- r$exchanges
  result$converged <- TRUE
  result$status <- exact_status(r, control$starts, runs, control$max_count, bound, approx$efficiency,
                                isTRUE(own > via_approx))
  result$combined <- combined_design(x, setup, stage$prior, stage$n_prior, result)
  result
}

# The number of runs of an exact design; `n`, when given, must agree.
exact_runs <- function(runs, n) {
  runs <- check_runs(runs, "runs")
  if (!is.null(n) && !identical(as.numeric(n), as.numeric(runs))) {
    stop(sprintf("'n' (%s) and 'runs' (%d) differ: for an exact design the stage has 'runs' observations; omit 'n'.",
                 format(n), runs), call. = FALSE)
  }
  runs
}

# The exact design object for runs `count` at candidates `index`.
exact_result <- function(x, setup, index, count, value, bound, call = NULL) {
  e <- x$engine
  ord <- order(index)
  index <- as.integer(index)[ord]
  count <- as.integer(count)[ord]
  runs <- sum(count)
  weight <- count / runs
  new_design(list(points = point_rows(x, x$variables, index, list(count = count)), index = index, count = count,
                  runs = runs, weight = weight, criterion = setup$label, order = setup$order, interest = setup$wb,
                  base = setup$base, information = design_information(e, index, weight, x$parameters),
                  value = value, efficiency = bound, candidates = x, prior = setup$prior, n_prior = setup$n_prior,
                  n = setup$n, call = call),
             c("quillon_exact_design", design_kind(x)))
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

# The engine's criterion value, except for order -1 on all parameters, which
# is linear in the information and exact at singular designs only in its
# linear form (design_certificate()).
exact_value <- function(x, setup, index, weight, value) {
  if (setup$order != -1L || !linear_order(setup$wb)) return(value)
  info <- design_information(x$engine, index, weight, x$parameters)
  design_certificate(x$engine, setup$order, setup$wb, setup$base, index, weight, info, sensitivities = FALSE)$value
}

check_exact_estimable <- function(x, setup, index, count, runs) {
  info <- design_information(x$engine, index, count / runs, x$parameters)
  stop_if_not_estimable(setup, not_estimable(info + setup$base, setup$wb), runs)
}

# The error for an exact design that cannot estimate the combinations named
# `bad` (those its information with the base leaves out).
stop_if_not_estimable <- function(setup, bad, runs) {
  # Order -1 on all parameters (or a square nonsingular transformation of
  # them) is linear in the information: singular designs are as good as any.
  if (!length(bad) || (setup$order == -1L && linear_order(setup$wb))) return(invisible(TRUE))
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
  index <- c(prior$index, new$index)
  count <- c(as.integer(round(earlier)), new$count)
  count <- tapply(count, index, sum)
  index <- as.integer(names(count))
  count <- as.integer(count)
  keep <- count > 0L
  index <- index[keep]
  count <- count[keep]
  runs <- sum(count)
  whole <- setup
  whole$base <- setup$base * 0
  whole$prior <- whole$n_prior <- whole$n <- NULL
  e <- x$engine
  value <- criterion_cpp(setup$order, index, count / runs, e$matrix_mode, e$matrix, setup$wb, whole$base)
  out <- exact_result(x, whole, index, count, value, NA_real_)
  out$status <- sprintf("The %d earlier and %d new runs together (the new runs were chosen given the earlier ones).",
                        runs - new$runs, new$runs)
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
  pts <- x$points
  vars <- setdiff(names(pts), "count")
  k <- nrow(pts)
  show <- seq_len(min(k, max_points))
  cols <- c(list(candidate = as.character(x$index[show])),
            lapply(pts[show, vars, drop = FALSE], format_column, digits = digits),
            list(count = format(x$count[show])))
  tab <- do.call(cbind, cols)
  colnames(tab) <- c("candidate", vars, "count")
  rownames(tab) <- rep("", length(show))
  print(tab, quote = FALSE, right = TRUE)
  if (k > max_points) {
    cat(sprintf("... and %d more points (%d runs); as.data.frame() gives them all.\n", k - max_points,
                sum(x$count[-show])))
  }
}

#' @exportS3Method
print_certificate.quillon_exact_design <- function(x) {
  if (is.na(x$efficiency)) return(invisible())
  cap <- if (!is.null(x$max_count)) sprintf(" with at most %d per point", x$max_count) else ""
  cat(sprintf("Efficiency >= %s against the best exact design of %d runs%s\n", format_bound(x$efficiency), x$runs,
              cap))
}

#' @exportS3Method
print_stage.quillon_exact_design <- function(x) {
  if (!is.null(x$n_prior)) {
    cat(sprintf("Runs: %d new after %s earlier%s\n", x$runs, format(x$n_prior),
                if (!is.null(x$combined)) "; all of them together: $combined" else ""))
  } else {
    cat(sprintf("Runs: %d\n", x$runs))
  }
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
  out <- data.frame(run = seq_along(rows), index = x$index[rows], x$points[rows, vars, drop = FALSE],
                    check.names = FALSE)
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
