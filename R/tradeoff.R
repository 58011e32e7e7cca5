# Trade-off curves between objectives: computing them, printing and
# plotting them.

#' Trade-off between the efficiencies of several objectives
#'
#' Computes the compound design for each row of weights and reports every
#' objective's efficiency on it: the efficiency frontier of the objectives.
#' Each objective's optimum is computed once.
#'
#' @param objectives A named list of objectives from [objective()] (or a
#'   list of candidate sets from [candidates()] with a matrix `theta`).
#' @param lambda For two objectives, the weights of the first one (the
#'   second gets `1 - lambda`); for more, a matrix with one row of weights per
#'   compound design and one column per objective (rows are rescaled to sum
#'   to 1).
#' @param control Settings from [design_control()].
#' @return A data frame of class `quillon_tradeoff`, one row per weight: for
#'   two objectives a `lambda` column (the first objective's weight), for more
#'   a column `lambda_<name>` per objective; then one column per objective,
#'   named after it, holding its efficiency. The maximin design of the
#'   objectives is kept in `attr(, "maximin")`; [plot()][plot.quillon_tradeoff]
#'   draws the frontier and marks it.
#' @seealso [objective()], [design()]
#' @examples
#' grid <- data.frame(x = seq(-1, 1, by = 0.1))
#' objs <- list(line = objective(candidates(~ x, grid)),
#'              quadratic = objective(candidates(~ x + I(x^2), grid)))
#' curve <- tradeoff(objs, lambda = seq(0, 1, by = 0.25))
#' curve
#' plot(curve)
#' @export
tradeoff <- function(objectives, lambda = seq(0, 1, by = 0.1), control = design_control()) {
  check_control(control)
  objs <- as_objectives(objectives)
  labels <- names(objs)
  k <- length(objs)
  if (k < 2L) stop("a trade-off needs at least two objectives.", call. = FALSE)
  if (k == 2L && is.numeric(lambda) && is.null(dim(lambda))) {
    if (length(lambda) == 0L || any(!is.finite(lambda)) || any(lambda < 0 | lambda > 1)) {
      stop("'lambda' must hold weights of the first objective between 0 and 1.", call. = FALSE)
    }
    weights <- cbind(lambda, 1 - lambda)
  } else {
    if (!is.numeric(lambda) || !is.matrix(lambda) || ncol(lambda) != k || nrow(lambda) == 0L) {
      stop(sprintf(paste("with %d objectives 'lambda' must be a matrix of weights with one column per objective",
                         "(%s) and one row per design."), k, quote_names(labels)), call. = FALSE)
    }
    if (any(!is.finite(lambda)) || any(lambda < 0) || any(rowSums(lambda) <= 0)) {
      stop("'lambda' must be finite and non-negative, with a positive sum in every row.", call. = FALSE)
    }
    weights <- lambda / rowSums(lambda)
  }
  objs <- normalise_objectives(objs, control)
  eff <- matrix(0, nrow(weights), k)
  init <- NULL
  for (i in seq_len(nrow(weights))) {
    run <- compound_run(objs, stats::setNames(weights[i, ], labels), control, init)
    eff[i, ] <- component_efficiencies(objs, run$index, run$weight)
    init <- run$index
  }
  colnames(eff) <- labels
  out <- if (k == 2L) data.frame(lambda = weights[, 1L]) else {
    w <- as.data.frame(weights)
    names(w) <- paste0("lambda_", labels)
    w
  }
  out <- cbind(out, as.data.frame(eff, optional = TRUE))
  rownames(out) <- NULL
  attr(out, "objectives") <- objs
  attr(out, "control") <- control
  attr(out, "maximin") <- maximin_solve(objs, control)
  class(out) <- c("quillon_tradeoff", "data.frame")
  out
}

#' Plot a trade-off curve
#'
#' Draws the efficiency frontier of a [tradeoff()]: for two objectives one
#' efficiency against the other, for more every pair of them. The maximin
#' design that [tradeoff()] computed is marked with a filled triangle.
#'
#' @param x A result of [tradeoff()].
#' @param ... Further graphical arguments for the frontier.
#' @return The maximin design, invisibly.
#' @examples
#' grid <- data.frame(x = seq(-1, 1, by = 0.1))
#' objs <- list(line = objective(candidates(~ x, grid)),
#'              quadratic = objective(candidates(~ x + I(x^2), grid)))
#' plot(tradeoff(objs, lambda = seq(0, 1, by = 0.2)))
#' @export
plot.quillon_tradeoff <- function(x, ...) {
  objs <- attr(x, "objectives")
  labels <- names(objs)
  best <- attr(x, "maximin")
  mm <- best$components$efficiency
  eff <- as.data.frame(x)[, labels, drop = FALSE]
  if (length(labels) == 2L) {
    graphics::plot(eff[[1L]], eff[[2L]], type = "b", xlim = c(0, 1), ylim = c(0, 1), xlab = labels[1L],
                   ylab = labels[2L], main = "Efficiency trade-off", ...)
    graphics::abline(0, 1, lty = 3)
    graphics::points(mm[1L], mm[2L], pch = 17, cex = 1.5)
    graphics::legend("bottomleft", legend = sprintf("maximin (%.4f)", min(mm)), pch = 17, bty = "n")
  } else {
    all <- rbind(eff, stats::setNames(as.data.frame(t(mm)), labels))
    n <- nrow(eff)
    graphics::pairs(all, pch = c(rep(1, n), 17), cex = c(rep(1, n), 1.5), xlim = c(0, 1), ylim = c(0, 1),
                    main = "Efficiency trade-off (triangle: maximin)", ...)
  }
  invisible(best)
}

#' @export
print.quillon_tradeoff <- function(x, digits = 6, ...) {
  cat("Efficiency trade-off of", length(attr(x, "objectives")), "objectives\n")
  y <- x
  class(y) <- "data.frame"
  attr(y, "objectives") <- NULL
  attr(y, "control") <- NULL
  attr(y, "maximin") <- NULL
  print(y, digits = digits, row.names = FALSE)
  invisible(x)
}
