# Compound designs: several objectives weighed on one design by their
# efficiencies; robust designs over parameter guesses; maximin designs and
# trade-off curves.
#
# Every objective k is normalised by its own optimum: with psi_k the engine's
# component value of a design (exp(-Psi) for D, 1/Psi for A, Psi the
# single-criterion value) and psi*_k that of the objective's own optimal
# design, the efficiency is e_k = psi_k / psi*_k in [0, 1]. Both kinds of
# value are homogeneous of degree one in the combinations' precision matrix,
# so multiplying an objective's `wb` by sqrt(psi*_k) makes the engine return
# e_k itself; the compound value is Phi = sum_k lambda_k e_k.
#
# The bound on a compound design's efficiency is explained in R/bounds.R;
# the methods of compound and maximin designs are in R/compound-design.R.

#' One objective of a compound design
#'
#' Describes what one model and criterion ask of a design, for weighing
#' several of them on one design with [design()] (a named list of
#' objectives) or [tradeoff()]. The arguments mean what they mean in
#' [design()].
#'
#' Each objective enters the compound criterion through its efficiency: the
#' criterion value of the design relative to the objective's own optimum
#' (the ratio of \eqn{\det(V)^{-1/h}} for D, of \eqn{h/\mathrm{tr}\,V} for
#' A, I and c), a number in \[0, 1\]. The compound design maximises the
#' `lambda`-weighted sum of the efficiencies; `lambda = "maximin"` maximises
#' the smallest efficiency instead.
#'
#' @section Robust designs:
#' For a nonlinear model whose parameters are only roughly known, give
#' [candidates()] a matrix `theta` with one row per guess (and optionally
#' `prior_weights`): [design()] on the resulting list builds one objective
#' per guess and maximises the weighted arithmetic mean of the local
#' efficiencies (the weights default to `prior_weights`), reporting each
#' local efficiency. This is not the pseudo-Bayesian criterion, the weighted
#' mean of the log-determinants, which is the weighted geometric mean of the
#' D-efficiencies and gives another design: the arithmetic mean rewards
#' designs that do well under most guesses, the geometric mean punishes a
#' poor efficiency under any one guess more. `lambda = "maximin"` protects
#' the worst guess instead.
#'
#' @section Efficiency bounds:
#' With \eqn{d(x)} the compound sensitivity (the derivative of the compound
#' value \eqn{\Phi} towards the one-point design at candidate \eqn{x}),
#' concavity gives \eqn{\Phi^* \le \Phi + \max d} for the best compound
#' value \eqn{\Phi^*}, with or without base information; `$efficiency` is
#' \eqn{\Phi / (\Phi + \max d)}. For a maximin design, \eqn{U = \Phi_\lambda +
#' \max d_\lambda} for any weights \eqn{\lambda} bounds every design's smallest
#' efficiency. A maximin design reports the weights `lambda` for which this
#' bound at the design itself is smallest and its largest sensitivity under
#' them (`$max_sensitivity`). With \eqn{U} the smaller of that bound and
#' the best one its search found (each at least the maximin value) and
#' \eqn{e_{min}} its smallest efficiency, `$maximin$gap` is
#' \eqn{U - e_{min}} and `$efficiency` is \eqn{e_{min} / U}: a lower bound on
#' the ratio of its smallest efficiency to the best possible (the maximin
#' optimum's). `print()`, `summary()` and [verify()] report this same bound.
#'
#' @section Exact designs:
#' `design(<list of objectives>, runs = n)` (and robust designs, [candidates()]
#' with a matrix `theta`, with `runs`) gives an exact compound, robust or
#' maximin design of `n` runs: a whole number of runs at each point, of
#' class `quillon_exact_design` over `quillon_compound_design` (and
#' `quillon_maximin_design`), so it prints, summarises and converts with
#' [as.data.frame()] (one row per run) like the exact designs of one
#' criterion and reports each objective's efficiency. The runs maximise the
#' same criterion as the approximate design: the `lambda`-weighted sum of
#' the efficiencies, or for `lambda = "maximin"` the smallest efficiency
#' (ties broken by the sum under the least favourable weights). They are
#' found by Fedorov's exchange on that criterion, each move scored from a
#' rank-two update of every objective's information, from the efficient
#' rounding of the approximate optimum (`$approximate`), a greedy start that
#' spans every objective, and random starts drawn from the approximate
#' optimum's weights (at most `starts` of [design_control()], the same
#' early stops as for one criterion, reproducible from its `seed`); the best
#' design is kept. `max_count` caps the runs at a point of a candidate set.
#' A design of more than 2,000 runs is the efficient rounding of the
#' approximate optimum (runs beyond `max_count` moved to the points with
#' room), whose loss shrinks with the runs; its bound below says how close
#' it is.
#' On a [region()] the exchange runs on the approximate optimum's support,
#' the region's start set and a lattice of the region (41, 21, 11, 5 or 3
#' levels per continuous variable, the finest with at most 2,000 points), and
#' coordinate exchange then moves each run along
#' each line of the region (and all runs together along the last pass's
#' moves) to the best point for the compound criterion, until a pass raises
#' it by less than a relative 1e-11.
#'
#' The certificate: every exact design is an approximate design, so the best
#' exact design's compound value (smallest efficiency) is at most any upper
#' bound \eqn{U} on the approximate optimum's: the approximate optimum's
#' value over its certified efficiency, and on a candidate set also the exact
#' design's own \eqn{\Phi + \max d} (for maximin under the weights that make
#' it smallest, which the design reports in `lambda`). `$efficiency` is the
#' design's value over the smaller \eqn{U}: a lower bound on its efficiency
#' against the best exact design of `n` runs (with at most `max_count` per
#' point), compound against compound and maximin against maximin. On a
#' region it rests on the region optimum's search, not a proof. [verify()]
#' judges the runs as an approximate design against the approximate optimum.
#'
#' @param x A candidate set from [candidates()]. All objectives of one
#'   compound design must use the same candidate points (their models may
#'   differ).
#' @param criterion `"D"`, `"A"`, `"I"` or `"c"` (also 0 for D and 1 for A).
#' @param interest The combinations of interest, as in [design()].
#' @param prior,n_prior,n Base information from an earlier stage, as in
#'   [design()].
#' @return An object of class `quillon_objective`.
#' @seealso [design()], [tradeoff()]
#' @examples
#' grid <- data.frame(x = seq(-1, 1, by = 0.1))
#' line <- objective(candidates(~ x, grid))
#' quad <- objective(candidates(~ x + I(x^2), grid))
#' d <- design(list(line = line, quadratic = quad), lambda = c(0.5, 0.5))
#' d$points        # 0.385 at -1 and 1, 0.230 at 0
#' d$components    # the efficiency of each model
#' design(list(line = line, quadratic = quad), lambda = "maximin")$maximin
#' # 7 runs: 3 at -1 and 1, 1 at 0 (the best of all 888,030 designs of 7 runs here)
#' design(list(line = line, quadratic = quad), runs = 7)
#'
#' # Robust design for an Emax model over ED50 guesses a decade apart
#' guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 500, by = 5)),
#'                       theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50, 500)))
#' robust <- design(guesses)
#' robust$components   # local D-efficiency under each guess
#'
#' # On a region the points may lie anywhere in it: the line and the quadratic
#' # on [-1, 1], and the Emax guesses with the doses anywhere in 0-100
#' r <- region(x = c(-1, 1))
#' design(list(line = objective(candidates(~ x, r)), quadratic = objective(candidates(~ x + I(x^2), r))))
#' design(candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
#'                   theta = cbind(e0 = 0, emax = 1, ed50 = c(10, 50))))
#' @export
objective <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL) {
  check_candidates_arg(x)
  crit <- parse_criterion(criterion)
  if (!crit$order %in% c(0L, 1L)) {
    stop(sprintf(paste("criterion %s cannot be weighed in a compound design: use \"D\", \"A\", \"I\" or \"c\"",
                       "(orders 0 and 1)."), crit$label), call. = FALSE)
  }
  given <- space_prior(x, prior, n_prior)
  setup <- criterion_setup(x, criterion, interest, given$prior, given$n_prior, n)
  structure(list(candidates = x, criterion = setup$label, setup = setup), class = "quillon_objective")
}

#' @export
print.quillon_objective <- function(x, ...) {
  cat(sprintf("Objective: %s-criterion on %d combination(s) of interest (%s), %d candidate points\n",
              x$criterion, nrow(x$setup$wb), paste(rownames(x$setup$wb), collapse = ", "),
              nrow(x$candidates$points)))
  invisible(x)
}

# design() on a list of objectives, or on the candidate sets of several
# parameter guesses: the objectives, their weights, and the solve.

#' @rdname design
#' @order 3
#' @export
design.list <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL,
                        control = design_control(), lambda = NULL, runs = NULL, ...) {
  if (length(x) == 0L) return(NextMethod())
  call <- generic_call(match.call())
  check_control(control)
  check_no_dots(...)
  if (!is.null(runs)) runs <- check_runs(runs, "runs")
  stage_args <- intersect(names(call), c("prior", "n_prior", "n"))
  if (length(stage_args)) {
    stop(sprintf(paste("%s cannot be given to design() for a compound design: give base information to each",
                       "objective() instead."), quote_names(stage_args)), call. = FALSE)
  }
  objs <- as_objectives(x, criterion, interest)
  objs <- normalise_objectives(objs, control)
  if (!identical(lambda, "maximin")) lambda <- check_lambda(lambda %||% attr(objs, "lambda"), names(objs))
  if (!is.null(runs)) return(compound_exact_design(objs, lambda, runs, control, call))
  result <- space_solve_compound(objs[[1L]]$candidates, objs, lambda, control)
  result$call <- call
  result
}

#' @rdname design
#' @order 4
#' @export
design.quillon_candidates_list <- design.list

# The objectives of a compound design from a list of objectives (or of
# candidate sets, which take `criterion` and `interest`), checked to share
# their candidate points.
as_objectives <- function(x, criterion = "D", interest = NULL) {
  robust <- inherits(x, "quillon_candidates_list")
  if (!is.list(x) || length(x) == 0L) {
    stop("a compound design needs a non-empty list of objectives from objective().", call. = FALSE)
  }
  given <- vapply(x, inherits, TRUE, what = "quillon_objective")
  if (any(given) && (!identical(criterion, "D") || !is.null(interest))) {
    stop(paste("'criterion' and 'interest' of design() apply only to candidate sets in the list;",
               "an objective() carries its own."), call. = FALSE)
  }
  objs <- lapply(seq_along(x), function(k) {
    item <- x[[k]]
    if (inherits(item, "quillon_objective")) return(item)
    if (inherits(item, "quillon_candidates")) return(objective(item, criterion, interest))
    stop(sprintf("element %d of the list is neither an objective() nor a candidate set from candidates().", k),
         call. = FALSE)
  })
  labels <- names(x) %||% rep("", length(x))
  labels[is.na(labels) | !nzchar(labels)] <- paste0("objective", seq_along(x))[is.na(labels) | !nzchar(labels)]
  if (anyDuplicated(labels)) {
    stop(sprintf("the objectives need distinct names; %s is used twice.", quote_names(labels[anyDuplicated(labels)])),
         call. = FALSE)
  }
  names(objs) <- labels
  check_same_kind(objs)
  space_shared(objs[[1L]]$candidates, objs)
  lambda <- if (robust) attr(x, "prior_weights") else NULL
  structure(objs, lambda = lambda)
}

# All objectives of one compound design are on the same kind of candidate
# set: all on data frames of points, or all on a region.
check_same_kind <- function(objs) {
  kinds <- vapply(objs, function(o) paste(class(o$candidates), collapse = " "), "")
  if (length(unique(kinds)) > 1L) {
    j <- which(kinds != kinds[1L])[1L]
    stop(sprintf(paste("objectives %s and %s are on different kinds of candidate set (a region and a data frame",
                       "of points): give all objectives on the same region, or all on the same points."),
                 quote_names(names(objs)[1L]), quote_names(names(objs)[j])), call. = FALSE)
  }
  invisible(TRUE)
}

check_lambda <- function(lambda, labels) {
  k <- length(labels)
  if (is.null(lambda)) return(stats::setNames(rep(1 / k, k), labels))
  if (!is.numeric(lambda) || length(lambda) != k) {
    stop(sprintf("'lambda' must have one weight per objective (%d: %s), or be \"maximin\".", k,
                 quote_names(labels)), call. = FALSE)
  }
  if (any(!is.finite(lambda)) || any(lambda < 0)) {
    stop("'lambda' must be finite and non-negative.", call. = FALSE)
  }
  if (sum(lambda) <= 0) stop("'lambda' must have a positive sum.", call. = FALSE)
  if (!is.null(names(lambda)) && all(nzchar(names(lambda)))) {
    if (!setequal(names(lambda), labels) || anyDuplicated(names(lambda))) {
      stop(sprintf("the names of 'lambda' (%s) must be those of the objectives (%s).", quote_names(names(lambda)),
                   quote_names(labels)), call. = FALSE)
    }
    lambda <- lambda[labels]
  }
  stats::setNames(as.numeric(lambda) / sum(lambda), labels)
}

# Each objective's own optimum, to an efficiency of at least 1 - 1e-9, and
# its coefficient matrix scaled so that the engine returns efficiencies.
normalise_objectives <- function(objs, control) {
  inner <- design_control(efficiency = max(1 - 1e-9, control$efficiency), max_iter = max(control$max_iter, 1000L),
                          trace = FALSE, solver = control$solver, seed = control$seed)
  for (k in seq_along(objs)) {
    o <- objs[[k]]
    best <- objective_optimum(o$candidates, o$setup, inner)
    psi <- if (o$setup$order == 0L) exp(-best$value) else 1 / best$value
    if (!is.finite(psi) || psi <= 0) {
      stop(sprintf("the optimum of objective %s could not be computed (criterion value %s).",
                   quote_names(names(objs)[k]), format(best$value)), call. = FALSE)
    }
    o$optimum <- list(index = best$index, weight = best$weight, value = best$value, psi = psi,
                      efficiency = best$efficiency, design = best)
    o$wb <- unname(o$setup$wb) * sqrt(psi)
    o$base <- unname(o$setup$base)
    e <- o$candidates$engine
    info <- best$information + o$base
    o$singular_optimum <- !full_rank(info)
    o$ridge <- if (o$singular_optimum) diag(1e-10 * diag(e$mean_information), e$m) else 0
    objs[[k]] <- o
  }
  objs
}

# The single-criterion optimum of one objective on its candidate set `x` (a
# design object). On a finite set it is certified again at every candidate;
# on a region by the solver's own search.
objective_optimum <- function(x, setup, control) {
  run <- space_solve(x, setup, control)
  design_result(x, setup, run$at, run$weight, if (!is.null(run$search)) run$certificate)
}

# The six component arguments of the engine for the objectives `keep`. With
# `ridge`, objectives whose own optimum is singular get a small diagonal
# matrix (1e-10 of the diagonal of their candidates' mean information, so
# that it is small for every parameter whatever its units) added to their
# base information: at an exactly singular information matrix the engine's
# factorisation may succeed on rounding errors and return meaningless values,
# while the ridged problem is well posed and differs from the original by
# about 1e-10 (its value bounds the original one from above, see the bound).
engine_components <- function(objs, lambda, keep = seq_along(objs), ridge = FALSE) {
  list(candidates = lapply(objs[keep], function(o) o$candidates$engine$matrix),
       matrix_mode = vapply(objs[keep], function(o) as.integer(o$candidates$engine$matrix_mode), 1L),
       wb = lapply(objs[keep], `[[`, "wb"),
       infor0 = lapply(objs[keep], function(o) if (ridge) o$base + o$ridge else o$base),
       p = vapply(objs[keep], function(o) as.integer(o$setup$order), 1L),
       lambda = unname(as.numeric(lambda[keep])))
}

# The efficiency of every objective for a design, computed with a generalised
# inverse of the (scaled) information: 0 where the design's information
# cannot estimate the objective's combinations.
component_efficiencies <- function(objs, index, weight) {
  vapply(objs, function(o) {
    info <- design_information(o$candidates$engine, index, weight, o$candidates$parameters) + o$base
    V <- combination_covariance(info, o$wb)
    if (is.null(V)) return(0)
    h <- nrow(V)
    e <- if (o$setup$order == 0L) {
      ev <- eigen((V + t(V)) / 2, symmetric = TRUE, only.values = TRUE)$values
      if (min(ev) <= 0) 0 else exp(-sum(log(ev)) / h)
    } else {
      h / sum(diag(V))
    }
    if (!is.finite(e)) 0 else max(e, 0)
  }, 1)
}

# Compound sensitivity of every candidate for the objectives with positive
# weight (the others do not move the compound value), and the compound value
# the engine differentiates.
compound_sensitivities <- function(objs, lambda, index, weight) {
  keep <- which(lambda > 0)
  comps <- engine_components(objs, lambda, keep, ridge = TRUE)
  args <- c(comps, list(as.integer(index), as.numeric(weight)))
  list(d = do.call(compound_dirderiv_cpp, args), value = do.call(compound_criterion_cpp, args))
}

# A starting support: the union of the supports of the objectives' optima.
compound_start <- function(objs, keep) {
  sort(unique(unlist(lapply(objs[keep], function(o) o$optimum$index))))
}

# The compound design for weights `lambda` (summing to 1), run until it is
# certified (R/refine.R); the first tolerance is the one the target asks of
# a compound value of max(lambda).
compound_run <- function(objs, lambda, control, init = NULL) {
  keep <- which(lambda > 0)
  comps <- engine_components(objs, lambda, keep, ridge = TRUE)
  r <- refine_until_certified(
    function(init, max_iter, tol) {
      do.call(compound_appro_opt_cpp, c(comps, list(as.integer(init), 1L, as.integer(max_iter), tol, control$trace)))
    },
    function(r) efficiency_bound(r$value, r$sensitivity),
    tol = 0.99 * (1 / control$efficiency - 1) * max(lambda),
    init = sort(unique(c(init, compound_start(objs, keep)))), control = control)
  run <- prune_support(objs, keep, r$index, r$weight, r$iter)
  run$certificate <- list(value = r$value, max_d = r$sensitivity)
  run
}

# Support points the engine kept with a vanishing weight (it keeps them when
# dropping them would leave an objective's information singular) are dropped
# when every weighted objective stays estimable without them.
prune_support <- function(objs, keep, index, weight, iterations) {
  small <- weight < 1e-9
  if (any(small) && !all(small)) {
    i2 <- index[!small]
    w2 <- weight[!small] / sum(weight[!small])
    ok <- all(vapply(objs[keep], function(o) {
      estimable_by(design_information(o$candidates$engine, i2, w2, o$candidates$parameters) + o$base, o$wb)
    }, TRUE))
    if (ok) {
      index <- i2
      weight <- w2
    }
  }
  list(index = as.integer(index), weight = as.numeric(weight), iterations = iterations)
}

# The design object of a compound solution. The efficiencies are computed
# here with a generalised inverse: the engine's values of an objective are
# not meaningful where the design cannot estimate it. `certificate` is the
# engine's (ridged) compound value and largest sensitivity for `lambda`,
# from the run that found the design or computed here; the bound
# (R/bounds.R) holds with those of any design, so the values of the run
# before pruning (R/compound.R, prune_support()) serve as well.
compound_result <- function(objs, lambda, index, weight, iterations, control, certificate = NULL) {
  support <- sort_support(index, weight)
  index <- support$index
  weight <- support$weight
  eff <- component_efficiencies(objs, index, weight)
  value <- sum(lambda * eff)
  if (is.null(certificate)) {
    sens <- compound_sensitivities(objs, lambda, index, weight)
    certificate <- list(value = sens$value, max_d = if (length(sens$d)) max(sens$d, na.rm = TRUE) else NA_real_)
  }
  bound <- efficiency_bound(value, certificate$max_d, certificate$value)
  x <- objs[[1L]]$candidates
  vars <- unique(unlist(lapply(objs, function(o) o$candidates$variables)))
  vars <- intersect(vars, names(x$points))
  converged <- bound >= control$efficiency
  components <- data.frame(objective = names(objs), criterion = vapply(objs, `[[`, "", "criterion"),
                           lambda = as.numeric(lambda), efficiency = eff, stringsAsFactors = FALSE)
  rownames(components) <- NULL
  new_design(list(points = support_points(x, vars, index, weight), index = index, weight = weight,
                  criterion = "compound", information = design_information(x$engine, index, weight, x$parameters),
                  value = value, efficiency = bound, max_sensitivity = certificate$max_d,
                  iterations = as.integer(iterations),
                  status = trimws(paste(stop_status(converged, control, iterations, bound), uncertified_optima(objs))),
                  converged = converged, candidates = x, components = components, objectives = objs),
             "quillon_compound_design")
}

compound_solve <- function(objs, lambda, control, init = NULL) {
  run <- compound_run(objs, lambda, control, init)
  compound_result(objs, lambda, run$index, run$weight, run$iterations, control, run$certificate)
}
