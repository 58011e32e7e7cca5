# The discrimination design object (class quillon_discrimination_design over
# quillon_design) and its methods: heading, value, certificate, summary,
# sensitivity, verify(), efficiency() and plot(). Made by
# discrimination_design() (R/discrimination.R).

new_discrimination_design <- function(x, problem, solved, criterion, lambda, maximin, norm, control, call) {
  sorted <- sort_support(solved$S, solved$w)
  keep <- sorted$weight > 0
  index <- sorted$index[keep]
  weight <- sorted$weight[keep] / sum(sorted$weight[keep])
  R <- length(problem$rivals)
  fits <- lapply(seq_len(R), function(j) solved$beta[[j]])
  names(fits) <- names(problem$rivals)
  values <- stats::setNames(solved$values, names(problem$rivals))
  status <- if (!is.null(solved$stop_reason)) solved$stop_reason else if (solved$converged) {
    sprintf("the efficiency bound reached the target %s.", format(control$efficiency))
  } else if (solved$iterations >= control$max_iter) {
    sprintf("stopped at max_iter (%d iterations) before the bound reached the target %s.", control$max_iter,
            format(control$efficiency))
  } else {
    sprintf("stopped where no step improves the criterion in double precision, before the bound reached %s.",
            format(control$efficiency))
  }
  new_design(list(points = support_points(x, x$variables, index, weight), index = index, weight = weight,
                  criterion = criterion, value = if (R == 1L) values[[1L]] else solved$phi,
                  efficiency = solved$bound, max_sensitivity = solved$max_sensitivity,
                  iterations = solved$iterations, status = status, converged = solved$converged, candidates = x,
                  call = call, rivals = problem$rivals, rival_values = values, rival_parameters = fits,
                  true_mean = problem$mu_t, divergence = problem$divergence, lambda = lambda, maximin = maximin,
                  normalisers = stats::setNames(norm, names(problem$rivals)),
                  rival_weights = solved$a %||% lambda),
             "quillon_discrimination_design")
}

# The rivals' coefficients in the criterion sum_j c_j T_j: 1 for one rival,
# lambda_j / T_j(own optimum) for several (the game weights for maximin).
discrimination_coefficients <- function(d) {
  if (length(d$rivals) == 1L) 1 else d$rival_weights / d$normalisers
}

discrimination_problem <- function(d) {
  discrimination_problem_of(d$candidates$points, d$true_mean, d$rivals, d$divergence)
}

# The rivals refitted on a design's own support and weights, and the
# criterion of `reference` (its rivals, weights and normalisers) there.
discrimination_judge <- function(d, reference = d) {
  problem <- discrimination_problem(reference)
  state <- discrimination_state(problem, d$index, d$weight, discrimination_coefficients(reference),
                                reference$rival_parameters)
  e <- state$values / reference$normalisers
  value <- if (length(reference$rivals) == 1L) state$values[[1L]] else if (reference$maximin) min(e) else
    sum(reference$lambda * e)
  list(state = state, value = value, problem = problem)
}

#' @exportS3Method
validate_design.quillon_discrimination_design <- function(d, name = "d", information = TRUE) {
  x <- d$candidates
  bad <- !inherits(x, "quillon_candidates") || !is.numeric(d$weight) || length(d$weight) != length(d$index) ||
    any(!is.finite(d$weight)) || any(d$weight < 0) || abs(sum(d$weight) - 1) > 1e-6 ||
    any(!d$index %in% seq_len(nrow(x$points))) || length(d$true_mean) != nrow(x$points)
  if (bad) {
    stop(sprintf("'%s' is not a valid discrimination design: make it with design(x, criterion = \"T\", rivals = ).",
                 name), call. = FALSE)
  }
  invisible(d)
}

#' @exportS3Method
design_title.quillon_discrimination_design <- function(x) {
  what <- if (length(x$rivals) == 1L) "" else if (x$maximin) " maximin" else " weighted"
  sprintf("%s-optimal%s discrimination", x$criterion, what)
}

#' @exportS3Method
print_value.quillon_discrimination_design <- function(x) {
  what <- if (x$criterion == "T") "T = min over the rival's parameters of the weighted squared difference of means" else
    sprintf("KL = min over the rival's parameters of the weighted Kullback-Leibler divergence (%s)",
            x$divergence$family)
  cat(what, "\n", sep = "")
  for (j in seq_along(x$rivals)) {
    beta <- x$rival_parameters[[j]]
    shown <- ifelse(abs(beta) <= 1e-8 * max(abs(beta)), 0, beta)
    cat(sprintf("  %s: %s = %s; fitted %s\n", names(x$rivals)[j], x$criterion, format(x$rival_values[[j]], digits = 6),
                paste(names(beta), vapply(shown, format, "", digits = 5), sep = " = ", collapse = ", ")))
  }
  if (length(x$rivals) > 1L) {
    e <- x$rival_values / x$normalisers
    cat(sprintf("  efficiency against each rival's own optimum (%s %s): %s\n", x$criterion,
                paste(format(x$normalisers, digits = 5), collapse = ", "), paste(format(e, digits = 6), collapse = ", ")))
    cat(sprintf("Criterion: %s, value %s (larger is better)\n",
                if (x$maximin) "the smallest of these" else
                  paste0("their mean with weights ", paste(format(x$lambda, digits = 4), collapse = ", ")),
                format(x$value, digits = 6)))
  }
}

#' @exportS3Method
print_certificate.quillon_discrimination_design <- function(x) {
  cat(sprintf("Efficiency >= %s (value / largest directional derivative %s)\n", format_bound(x$efficiency),
              format(x$max_sensitivity, digits = 6)))
}

#' @exportS3Method
summary_details.quillon_discrimination_design <- function(object) {
  list(rival_parameters = object$rival_parameters)
}

# The sensitivity of a discrimination design: sum_j c_j psi_j(x) minus its
# value, <= 0 everywhere at the optimum.
#' @exportS3Method
sensitivity_function.quillon_discrimination_design <- function(d) {
  function(at) {
    judged <- discrimination_judge(d)
    g <- drop(discrimination_psi(judged$problem, judged$state, at) %*% discrimination_coefficients(d))
    g - judged$state$phi
  }
}

#' @rdname verify
#' @export
verify.quillon_discrimination_design <- function(d, tol = 1e-4, ...) {
  check_tol(tol)
  check_no_dots(...)
  judged <- discrimination_judge(d)
  g <- drop(discrimination_psi(judged$problem, judged$state) %*% discrimination_coefficients(d))
  s <- g - judged$state$phi
  worst <- min(judged$state$values / d$normalisers)
  bound <- if (max(g) > 0) min(1, (if (length(d$rivals) > 1L && d$maximin) worst else judged$state$phi) / max(g)) else 1
  found <- list(max_d = max(s), d = s)
  out <- verify_result(d, found, bound, tol)
  out$search <- candidates_checked_sentence(length(s))
  out
}

#' @export
efficiency.quillon_discrimination_design <- function(d, reference) {
  same <- inherits(d$candidates, "quillon_candidates") && !inherits(d$candidates$points, "quillon_region") &&
    isTRUE(all.equal(d$candidates$points, reference$candidates$points, check.attributes = FALSE)) &&
    (is.null(d$true_mean) || isTRUE(all.equal(d$true_mean, reference$true_mean)))
  if (!same) {
    stop("'d' must be a design on the candidate points of the discrimination design 'reference'.", call. = FALSE)
  }
  discrimination_judge(d, reference)$value / reference$value
}

#' Plot a discrimination design
#'
#' Draws the directional derivative \eqn{\psi(x)} (for several rivals their
#' weighted sum) over the candidates with the design's value, which bounds
#' it at the optimum, and the support in red; with one design variable also
#' the true mean and the rivals' means fitted on the design.
#'
#' @param x A design from [design()] with `criterion = "T"` or `"KL"`.
#' @param type `"both"` (default), `"sensitivity"`, `"means"` or `"design"`
#'   (the support, as for other designs).
#' @param ... Graphical parameters passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' x <- candidates(~ t0 + t1 * x + t2 * x^2, data.frame(x = seq(-1, 1, by = 0.1)),
#'                 theta = c(t0 = 1, t1 = 0.5, t2 = 1))
#' d <- design(x, criterion = "T", rivals = list(linear = ~ b0 + b1 * x))
#' plot(d)
#' @export
plot.quillon_discrimination_design <- function(x, type = c("both", "sensitivity", "means", "design"), ...) {
  type <- match.arg(type)
  if (type == "design") return(NextMethod(type = "design"))
  judged <- discrimination_judge(x)
  coef <- discrimination_coefficients(x)
  g <- drop(discrimination_psi(judged$problem, judged$state) %*% coef)
  pts <- x$candidates$points
  vars <- x$candidates$variables
  one <- length(vars) == 1L && is.numeric(pts[[vars]])
  if (type == "both" && one) {
    old <- graphics::par(mfrow = c(1, 2))
    on.exit(graphics::par(old))
  }
  u <- if (one) pts[[vars]] else seq_len(nrow(pts))
  ord <- order(u)
  xlab <- if (one) vars else "candidate"
  title <- design_heading(x)
  if (type != "means") {
    ylab <- if (length(x$rivals) > 1L) "weighted sum of psi(x) / own optimum" else if (x$criterion == "T")
      "psi(x) = (true - rival mean)^2" else "psi(x) = KL divergence"
    do.call(graphics::plot, plot_args(list(x = u[ord], y = g[ord], type = if (one) "l" else "p", pch = 20,
                                           xlab = xlab, ylab = ylab, ylim = c(0, max(g, judged$state$phi) * 1.3)),
                                      list(...)))
    graphics::abline(h = judged$state$phi, lty = 2, col = "grey40")
    graphics::points(u[x$index], g[x$index], pch = 19, col = "red")
    graphics::legend("topright", c("value (bound at the optimum)", "support"), lty = c(2, NA), pch = c(NA, 19),
                     col = c("grey40", "red"), bty = "n", cex = 0.75)
    fit_title(sprintf("%s: efficiency >= %s", title, format_bound(x$efficiency)), list(...))
  }
  if (type != "sensitivity" && one) {
    means <- vapply(seq_along(x$rivals), function(j) {
      rival_mean(x$rivals[[j]], pts, judged$state$beta[[j]])$mu
    }, numeric(nrow(pts)))
    graphics::matplot(u[ord], cbind(x$true_mean, means)[ord, , drop = FALSE], type = "l", lty = 1,
                      col = c("black", grDevices::hcl.colors(max(2L, ncol(means)), "Dark 3")[seq_len(ncol(means))]),
                      xlab = xlab, ylab = "mean")
    graphics::abline(v = u[x$index], lty = 3, col = "red")
    graphics::legend("topleft", c("true", names(x$rivals)), lty = 1, bty = "n", cex = 0.8,
                     col = c("black", grDevices::hcl.colors(max(2L, ncol(means)), "Dark 3")[seq_len(ncol(means))]))
    graphics::title("True and fitted rival means")
  } else if (type == "means") {
    stop("'type' \"means\" needs a single numeric design variable.", call. = FALSE)
  }
  invisible(x)
}
