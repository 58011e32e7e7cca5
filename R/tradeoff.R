# Trade-off curves between objectives: computing them, printing and
# plotting them.

#' Trade-off between the efficiencies of several objectives
#'
#' Computes the compound design for each row of weights and reports every
#' objective's efficiency on it: the efficiency frontier of the objectives.
#' Each objective's optimum is computed once. Objectives on a [region()]
#' work too: each row of weights is then one compound design on the region.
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
  front <- space_tradeoff(objs[[1L]]$candidates, objs, weights, control)
  eff <- front$efficiency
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
  attr(out, "maximin") <- front$maximin
  class(out) <- c("quillon_tradeoff", "data.frame")
  out
}

#' Plot a trade-off curve
#'
#' Draws the efficiency frontier of a [tradeoff()]: for two objectives one
#' efficiency against the other, each design labelled with its weight
#' `lambda` of the first objective, the dotted line of equal efficiencies,
#' and the maximin design that [tradeoff()] computed marked with a filled
#' triangle; the key sits in the top margin, off the data, and the axes are
#' fitted to the efficiencies. For more objectives every pair of
#' efficiencies is drawn, the maximin design again as a triangle.
#'
#' @param x A result of [tradeoff()].
#' @param ... Further graphical arguments for the frontier (`main`, `col`,
#'   ...).
#' @return The maximin design, invisibly.
#' @examples
#' grid <- data.frame(x = seq(-1, 1, by = 0.1))
#' objs <- list(line = objective(candidates(~ x, grid)),
#'              quadratic = objective(candidates(~ x + I(x^2), grid)))
#' plot(tradeoff(objs, lambda = seq(0, 1, by = 0.2)))
#' @export
plot.quillon_tradeoff <- function(x, ...) {
  dots <- list(...)
  objs <- attr(x, "objectives")
  labels <- names(objs)
  best <- attr(x, "maximin")
  mm <- best$components$efficiency
  eff <- as.data.frame(x)[, labels, drop = FALSE]
  if (length(labels) == 2L) {
    xlim <- padded(range(eff[[1L]], mm[1L], finite = TRUE), 0.08, 0.12)
    ylim <- padded(range(eff[[2L]], mm[2L], finite = TRUE), 0.08, 0.08)
    old <- graphics::par(mar = pmax(graphics::par("mar"), c(0, 0, 6.5, 0)))
    on.exit(graphics::par(old))
    do.call(graphics::plot, plot_args(list(x = eff[[1L]], y = eff[[2L]], type = "b", pch = 19, cex = 0.8,
                                           xlim = xlim, ylim = ylim, xlab = paste("efficiency:", labels[1L]),
                                           ylab = paste("efficiency:", labels[2L])), dots))
    graphics::abline(0, 1, lty = 3, col = "grey40")
    lambda_labels(eff[[1L]], eff[[2L]], x$lambda)
    graphics::points(mm[1L], mm[2L], pch = 17, cex = 1.6, col = "red")
    fit_title("Efficiency trade-off", dots)
    graphics::legend("bottom", inset = c(0, 1), xpd = TRUE, bty = "n", cex = 0.8,
                     legend = c(sprintf("compound designs, labelled with the weight of %s", labels[1L]),
                                sprintf("maximin: smallest efficiency %.4f", min(mm)), "equal efficiencies"),
                     pch = c(19, 17, NA), lty = c(1, NA, 3), col = c("black", "red", "grey40"))
  } else {
    all <- rbind(eff, stats::setNames(as.data.frame(t(mm)), labels))
    n <- nrow(eff)
    graphics::pairs(all, pch = c(rep(1, n), 17), cex = c(rep(1, n), 1.5), col = c(rep("black", n), "red"),
                    main = if (is.null(dots$main)) "Efficiency trade-off (red triangle: maximin)" else dots$main)
  }
  invisible(best)
}

# The weights lambda written beside the points of a frontier (x, y), above
# and to the right, where a frontier has no points; a label is left out when
# its point is too near the last one labelled.
lambda_labels <- function(x, y, lambda) {
  xi <- graphics::grconvertX(x, "user", "inches")
  yi <- graphics::grconvertY(y, "user", "inches")
  show <- logical(length(x))
  last <- NULL
  for (i in order(lambda)) {
    if (is.null(last) || sqrt((xi[i] - xi[last])^2 + (yi[i] - yi[last])^2) > 0.3) {
      show[i] <- TRUE
      last <- i
    }
  }
  graphics::text(x[show], y[show], labels = format(signif(lambda[show], 3), drop0trailing = TRUE),
                 adj = c(-0.3, -0.5), cex = 0.7, col = "grey25")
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
