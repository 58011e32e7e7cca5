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
# Bound. Phi is concave in the information matrix of every component, so
# along the move from a design xi to any design xi' (base information fixed)
# Phi(xi') <= Phi(xi) + sum_j w'_j d_j(xi) <= Phi(xi) + max_j d_j(xi), where
# d_j is the compound sensitivity of candidate j (the directional derivative
# towards the one-point design at j). Hence the best compound value is at most
# Phi + max d, and Phi / (Phi + max d) is a lower bound on the design's
# efficiency against the best compound design. Only concavity is used, so it
# holds with base information too (homogeneity, which base information
# breaks, is not needed). Where an information matrix is singular the engine
# differentiates the ridged value; that value is also concave and bounds the
# unridged one from above, so the bound stays valid.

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
#' \eqn{\Phi / (\Phi + \max d)}. For a maximin design, \eqn{\Phi_\lambda +
#' \max d_\lambda} for any weights bounds every design's smallest
#' efficiency, and `$maximin$gap` is the distance from the smallest
#' efficiency reached to the best such bound found.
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
#'
#' # Robust design for an Emax model over ED50 guesses a decade apart
#' guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 500, by = 5)),
#'                       theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50, 500)))
#' robust <- design(guesses)
#' robust$components   # local D-efficiency under each guess
#' @export
objective <- function(x, criterion = "D", interest = NULL, prior = NULL, n_prior = NULL, n = NULL) {
  if (!inherits(x, "quillon_candidates")) {
    stop("'x' must be a candidate set from candidates().", call. = FALSE)
  }
  crit <- parse_criterion(criterion)
  if (!crit$order %in% c(0L, 1L)) {
    stop(sprintf(paste("criterion %s cannot be weighed in a compound design: use \"D\", \"A\", \"I\" or \"c\"",
                       "(orders 0 and 1)."), crit$label), call. = FALSE)
  }
  setup <- criterion_setup(x, criterion, interest, prior, n_prior, n)
  structure(list(candidates = x, criterion = setup$label, setup = setup), class = "quillon_objective")
}

#' @export
print.quillon_objective <- function(x, ...) {
  cat(sprintf("Objective: %s-criterion on %d combination(s) of interest (%s), %d candidate points\n",
              x$criterion, nrow(x$setup$wb), paste(rownames(x$setup$wb), collapse = ", "),
              nrow(x$candidates$points)))
  invisible(x)
}

# design() on a list: the objectives, their weights, and the solve.
compound_design <- function(x, criterion, interest, lambda, control, call) {
  stage_args <- intersect(names(call), c("prior", "n_prior", "n"))
  if (length(stage_args)) {
    stop(sprintf(paste("%s cannot be given to design() for a compound design: give base information to each",
                       "objective() instead."), quote_names(stage_args)), call. = FALSE)
  }
  objs <- as_objectives(x, criterion, interest)
  objs <- normalise_objectives(objs, control)
  if (identical(lambda, "maximin")) {
    result <- maximin_solve(objs, control)
  } else {
    lambda <- check_lambda(lambda %||% attr(objs, "lambda"), names(objs))
    result <- compound_solve(objs, lambda, control)
  }
  result$call <- call
  result
}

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
  check_same_points(objs)
  lambda <- if (robust) attr(x, "prior_weights") else NULL
  structure(objs, lambda = lambda)
}

# All objectives must be on the same candidate points, row for row.
check_same_points <- function(objs) {
  first <- objs[[1L]]$candidates$points
  for (k in seq_along(objs)[-1L]) {
    other <- objs[[k]]$candidates$points
    what <- sprintf("objectives %s and %s", quote_names(names(objs)[1L]), quote_names(names(objs)[k]))
    if (nrow(other) != nrow(first)) {
      stop(sprintf("%s are on different candidate sets (%d and %d points); all objectives must use the same points.",
                   what, nrow(first), nrow(other)), call. = FALSE)
    }
    common <- intersect(names(first), names(other))
    if (length(common) == 0L) {
      stop(sprintf("%s share no candidate variable, so their points cannot be matched.", what), call. = FALSE)
    }
    for (v in common) {
      a <- first[[v]]
      b <- other[[v]]
      same <- if (is.numeric(a) && is.numeric(b)) {
        all(abs(a - b) <= 1e-10 * (1 + pmax(abs(a), abs(b))) | (is.na(a) & is.na(b)), na.rm = FALSE)
      } else {
        identical(as.character(a), as.character(b))
      }
      if (!isTRUE(same)) {
        row <- if (is.numeric(a) && is.numeric(b)) which(!(abs(a - b) <= 1e-10 * (1 + pmax(abs(a), abs(b)))))[1L] else
          which(as.character(a) != as.character(b))[1L]
        stop(sprintf(paste("%s are on different candidate points: variable '%s' differs at row %s;",
                           "all objectives must use the same points in the same order."),
                     what, v, if (is.na(row)) "?" else row), call. = FALSE)
      }
    }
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
    run <- solve_single(o$candidates, o$setup, inner)
    best <- design_result(o$candidates, o$setup, run$index, run$weight)
    psi <- if (o$setup$order == 0L) exp(-best$value) else 1 / best$value
    if (!is.finite(psi) || psi <= 0) {
      stop(sprintf("the optimum of objective %s could not be computed (criterion value %s).",
                   quote_names(names(objs)[k]), format(best$value)), call. = FALSE)
    }
    o$optimum <- list(index = best$index, weight = best$weight, value = best$value, psi = psi,
                      efficiency = best$efficiency)
    o$wb <- unname(o$setup$wb) * sqrt(psi)
    o$base <- unname(o$setup$base)
    e <- o$candidates$engine
    info <- design_information(e, best$index, best$weight, o$candidates$parameters) + o$base
    o$singular_optimum <- !full_rank(info)
    o$ridge <- if (o$singular_optimum) diag(1e-10 * sum(diag(e$mean_information)) / e$m, e$m) else 0
    objs[[k]] <- o
  }
  objs
}

# The six component arguments of the engine for the objectives `keep`. With
# `ridge`, objectives whose own optimum is singular get a small multiple of
# the identity (1e-10 of their candidates' mean information) added to their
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

# K M^- K' for the rows K of `wb`, or NULL when they are not estimable from
# the information M. The parameters are rescaled to unit information first,
# so that the rank decision does not depend on their units.
combination_covariance <- function(info, wb) {
  info <- (info + t(info)) / 2
  s <- sqrt(pmax(diag(info), 0))
  s[s <= 0] <- 1
  scaled <- info / outer(s, s)
  K <- sweep(wb, 2L, s, "/")
  e <- eigen(scaled, symmetric = TRUE)
  top <- max(e$values, 0)
  if (top <= 0) return(NULL)
  keep <- e$values > top * 1e-10
  null_space <- e$vectors[, !keep, drop = FALSE]
  if (ncol(null_space)) {
    leak <- sqrt(rowSums((K %*% null_space)^2))
    if (any(leak > 1e-6 * pmax(sqrt(rowSums(K^2)), 1e-300))) return(NULL)
  }
  U <- e$vectors[, keep, drop = FALSE]
  KU <- K %*% U
  KU %*% (t(KU) / e$values[keep])
}

estimable_by <- function(info, wb) !is.null(combination_covariance(info, wb))

# Compound sensitivity of every candidate for the objectives with positive
# weight (the others do not move the compound value), and the compound value
# the engine differentiates.
compound_sensitivities <- function(objs, lambda, index, weight) {
  keep <- which(lambda > 0)
  comps <- engine_components(objs, lambda, keep, ridge = TRUE)
  args <- c(comps, list(as.integer(index), as.numeric(weight)))
  list(d = do.call(compound_dirderiv_cpp, args), value = do.call(compound_criterion_cpp, args))
}

# The certified efficiency of a design with compound value `value`, when the
# engine's (possibly ridged) value is `engine_value` with largest sensitivity
# `max_d`: the best compound value is at most engine_value + max d.
compound_bound <- function(value, engine_value, max_d) {
  if (!is.finite(max_d) || !is.finite(engine_value) || !is.finite(value) || value <= 0) return(0)
  min(1, value / (engine_value + max(max_d, 0)))
}

full_rank <- function(info) {
  s <- sqrt(pmax(diag(info), 0))
  if (any(s <= 0)) return(FALSE)
  ev <- eigen(info / outer(s, s), symmetric = TRUE, only.values = TRUE)$values
  min(ev) > max(ev) * 1e-10
}

# A starting support: the union of the supports of the objectives' optima.
compound_start <- function(objs, keep) {
  sort(unique(unlist(lapply(objs[keep], function(o) o$optimum$index))))
}

# The compound design for weights `lambda` (summing to 1). The engine stops
# on an absolute sensitivity tolerance; it is set from the efficiency target
# (Phi / (Phi + max d) >= target means max d <= Phi (1 / target - 1)) and
# refined from the compound value reached until the bound holds.
compound_run <- function(objs, lambda, control, init = NULL) {
  keep <- which(lambda > 0)
  comps <- engine_components(objs, lambda, keep, ridge = TRUE)
  slack <- 1 / control$efficiency - 1
  tol <- 0.99 * slack * max(lambda)
  init <- sort(unique(c(init, compound_start(objs, keep))))
  used <- 0L
  last <- -Inf
  repeat {
    r <- do.call(compound_appro_opt_cpp,
                 c(comps, list(as.integer(init), 1L, as.integer(control$max_iter - used), tol, control$trace)))
    used <- used + r$iter
    value <- r$value
    max_d <- max(r$sensitivity, 0)
    bound <- if (is.finite(value) && value > 0) value / (value + max_d) else 0
    if (bound >= control$efficiency || used >= control$max_iter || !is.finite(value) || bound <= last) break
    last <- bound
    tol <- min(tol / 10, 0.99 * slack * value)
    init <- r$index
  }
  prune_support(objs, keep, r$index, r$weight, used)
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

# The design object of a compound (or maximin) solution.
compound_result <- function(objs, lambda, index, weight, iterations, control, label = "compound") {
  ord <- order(index)
  index <- as.integer(index)[ord]
  weight <- as.numeric(weight)[ord]
  eff <- component_efficiencies(objs, index, weight)
  value <- sum(lambda * eff)
  sens <- compound_sensitivities(objs, lambda, index, weight)
  max_d <- if (length(sens$d)) max(sens$d, na.rm = TRUE) else NA_real_
  bound <- compound_bound(value, sens$value, max_d)
  x <- objs[[1L]]$candidates
  vars <- unique(unlist(lapply(objs, function(o) o$candidates$variables)))
  vars <- intersect(vars, names(x$points))
  points <- x$points[index, vars, drop = FALSE]
  points$weight <- weight
  rownames(points) <- index
  info <- design_information(x$engine, index, weight, x$parameters)
  converged <- bound >= control$efficiency
  status <- if (converged) {
    stop_status(TRUE, control, iterations, bound)
  } else {
    sprintf(paste("Stopped after %d iterations before the efficiency target %s was reached;",
                  "the certified efficiency is %s."), iterations, format(control$efficiency, digits = 10),
            format(bound, digits = 6))
  }
  status <- paste(status, uncertified_optima(objs))
  components <- data.frame(objective = names(objs), criterion = vapply(objs, `[[`, "", "criterion"),
                           lambda = as.numeric(lambda), efficiency = eff, stringsAsFactors = FALSE)
  rownames(components) <- NULL
  structure(list(points = points, index = index, weight = weight, criterion = label, order = NA_integer_,
                 interest = NULL, base = NULL, information = info, value = value, efficiency = bound,
                 max_sensitivity = max_d, iterations = as.integer(iterations), status = trimws(status),
                 converged = converged, candidates = x, prior = NULL, n_prior = NULL, n = NULL, call = NULL,
                 components = components, objectives = objs),
            class = "quillon_design")
}

# A note on objectives whose own optimum could not be certified to 1 - 1e-9
# (their efficiencies are then relative to the best design found).
uncertified_optima <- function(objs) {
  b <- vapply(objs, function(o) o$optimum$efficiency, 1)
  low <- b < 1 - 1e-9
  if (!any(low)) return("")
  sprintf("The optimum of %s is certified only to an efficiency of %s; its efficiency is relative to the best design found.",
          quote_names(names(objs)[low]), paste(format(b[low], digits = 10), collapse = ", "))
}

compound_solve <- function(objs, lambda, control, init = NULL) {
  run <- compound_run(objs, lambda, control, init)
  compound_result(objs, lambda, run$index, run$weight, run$iterations, control)
}

# The table of a compound design's objectives (criterion, weight, efficiency
# against its own optimum), and the maximin summary.
print_components <- function(x, digits = 6) {
  comp <- x$components
  if (is.null(comp)) return(invisible(x))
  shown <- comp
  shown$lambda <- format(signif(comp$lambda, digits), digits = digits)
  shown$efficiency <- format(signif(comp$efficiency, digits), digits = digits)
  print(shown, row.names = FALSE, right = FALSE)
  if (!is.null(x$maximin)) {
    cat(sprintf("Smallest efficiency %s (at most %s; least favourable weights in 'lambda').\n",
                format(x$maximin$min_efficiency, digits = digits),
                format(x$maximin$min_efficiency + x$maximin$gap, digits = digits)))
  }
  invisible(x)
}
