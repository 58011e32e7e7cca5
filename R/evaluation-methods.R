# Printing, plotting and comparing evaluations of designs (R/evaluate.R).

structure_words <- function(s) {
  switch(s$kind,
         independent = "independent runs",
         fixed = sprintf("%d fixed blocks", max(s$group)),
         random = if (is.null(s$sub_group)) {
           sprintf("%d %ss, variance ratio %s", max(s$group), s$label, format(s$eta, digits = 4))
         } else {
           sprintf("%d whole plots and %d sub-plots, variance ratios %s and %s", max(s$group), max(s$sub_group),
                   format(s$eta[1L], digits = 4), format(s$eta[2L], digits = 4))
         })
}

#' @export
print.quillon_evaluation <- function(x, digits = 4, ...) {
  cat(sprintf("Evaluation of %d runs (%s), model %s with %d parameters\n", x$runs, structure_words(x$structure),
              paste(deparse(x$model, width.cutoff = 500L), collapse = " "), length(x$parameters)))
  if (is.null(x$family)) {
    cat(sprintf("Power at effect %s (sigma) and alpha %s:\n", format(x$effect), format(x$alpha)))
  } else {
    cat(sprintf("Power of the Wald tests at alpha %s, %s family, from %d simulations%s:\n", format(x$alpha),
                x$family$family, x$nsim, if (x$failed) sprintf(" (%d fits failed)", x$failed) else ""))
  }
  eff <- x$effects
  if (nrow(eff)) {
    shown <- data.frame(term = eff$term, df = sprintf("%d, %d", eff$df1, eff$df2),
                        power = formatC(eff$power, format = "f", digits = digits), check.names = FALSE)
    if (!is.null(x$family)) {
      shown$df <- NULL
      shown$mc_se <- formatC(eff$mc_se, format = "f", digits = digits)
    }
    if (x$structure$kind == "random") shown$stratum <- eff$stratum
    print(shown, row.names = FALSE, right = FALSE)
  } else {
    cat("  (no terms besides the intercept)\n")
  }
  p <- x$prediction
  cat(sprintf("%s over %d points of the space: mean %s, median %s, 90%% %s, max %s\n",
              if (is.null(x$family)) "Prediction variance (sigma^2)" else "Variance of the linear predictor",
              nrow(x$fds), format(p[["mean"]], digits = digits), format(p[["median"]], digits = digits),
              format(p[["q90"]], digits = digits), format(p[["max"]], digits = digits)))
  if (!is.null(x$efficiencies)) {
    e <- x$efficiencies
    cat(sprintf("Efficiencies against the approximate optimum for independent runs: D >= %s, A >= %s, I >= %s; G %s\n",
                format_bound(e[["D"]]), format_bound(e[["A"]]), format_bound(e[["I"]]),
                format(e[["G"]], digits = digits)))
  }
  if (length(x$vif)) {
    worst <- which.max(x$vif)
    cat(sprintf("Largest variance inflation factor: %s (%s)\n", format(x$vif[[worst]], digits = digits),
                names(x$vif)[worst]))
  }
  invisible(x)
}

#' @export
as.data.frame.quillon_evaluation <- function(x, row.names = NULL, optional = FALSE, ...) x$power

#' Plot an evaluation
#'
#' @param x An evaluation from [evaluate()].
#' @param type `"power"`: the power of each model term, with the level 0.8
#'   marked; `"fds"`: the fraction-of-design-space curve of the prediction
#'   variance; `"correlation"`: the absolute correlations of the model
#'   columns and of the two-factor interactions left out, with a colour key.
#' @param ... Graphical parameters passed on.
#' @return `x`, invisibly.
#' @examples
#' runs <- expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
#' ev <- evaluate(runs, model = ~ a + b + c)
#' plot(ev, "power")
#' plot(ev, "correlation")
#' @export
plot.quillon_evaluation <- function(x, type = c("power", "fds", "correlation"), ...) {
  type <- match.arg(type)
  switch(type, power = plot_power(x, ...), fds = plot_fds(x, ...), correlation = plot_correlation(x, ...))
  invisible(x)
}

plot_power <- function(x, ...) {
  eff <- x$effects
  old <- graphics::par(mar = c(4.5, max(4, 0.5 * max(nchar(eff$term), 1)) + 1, 3, 1))
  on.exit(graphics::par(old))
  at <- graphics::barplot(rev(eff$power), names.arg = rev(eff$term), horiz = TRUE, las = 1, xlim = c(0, 1),
                          col = "grey70", border = NA, xlab = "power",
                          main = if (is.null(x$family)) {
                            sprintf("Power at effect %s, alpha %s (%d runs)", format(x$effect), format(x$alpha), x$runs)
                          } else {
                            sprintf("Simulated power, alpha %s (%d runs, %d simulations)", format(x$alpha), x$runs,
                                    x$nsim)
                          }, ...)
  graphics::abline(v = 0.8, lty = 2, col = "grey30")
  graphics::text(pmin(rev(eff$power), 0.88), at, formatC(rev(eff$power), format = "f", digits = 3), pos = 4,
                 cex = 0.8)
}

plot_fds <- function(x, ...) {
  f <- x$fds
  graphics::plot(f$fraction, f$variance, type = "l", lwd = 2, xlim = c(0, 1), ylim = c(0, max(f$variance) * 1.05),
                 xlab = "fraction of design space", ylab = "prediction variance (sigma^2)",
                 main = sprintf("Fraction of design space (%d runs)", x$runs), ...)
  graphics::abline(h = x$prediction[["median"]], lty = 2, col = "grey40")
  graphics::abline(v = 0.5, lty = 3, col = "grey60")
  graphics::legend("topleft", sprintf("median %s", format(x$prediction[["median"]], digits = 3)), lty = 2,
                   col = "grey40", bty = "n")
}

plot_correlation <- function(x, ...) {
  R <- x$correlation
  k <- ncol(R)
  if (!k) {
    graphics::plot.new()
    graphics::title("No model terms to correlate")
    return(invisible())
  }
  cols <- grDevices::colorRampPalette(c("white", "#fdd49e", "#d7301f", "#7f0000"))(20)
  layout <- graphics::layout(matrix(1:2, 1L), widths = c(5, 1))
  on.exit(graphics::layout(1))
  margin <- max(4, 0.45 * max(nchar(colnames(R))))
  old <- graphics::par(mar = c(margin, margin, 3, 1))
  graphics::image(seq_len(k), seq_len(k), R[, k:1, drop = FALSE], zlim = c(0, 1), col = cols, axes = FALSE,
                  xlab = "", ylab = "", main = "Absolute correlation of the terms", ...)
  graphics::axis(1, seq_len(k), colnames(R), las = 2, cex.axis = 0.8, tick = FALSE)
  graphics::axis(2, seq_len(k), rev(colnames(R)), las = 1, cex.axis = 0.8, tick = FALSE)
  p <- sum(!colnames(R) %in% colnames(x$alias %||% matrix(0, 0, 0)))
  if (p < k) graphics::abline(v = p + 0.5, h = k - p + 0.5, lwd = 2)
  graphics::box()
  graphics::par(mar = c(margin, 1, 3, 3))
  graphics::image(1, seq(0, 1, length.out = 21)[-21] + 0.025, matrix(seq(0.025, 0.975, by = 0.05), 1L),
                  zlim = c(0, 1), col = cols, axes = FALSE, xlab = "", ylab = "")
  graphics::axis(4, seq(0, 1, by = 0.25), las = 1, cex.axis = 0.8)
  graphics::box()
  graphics::par(old)
}

#' Compare designs side by side
#'
#' Evaluates several designs (see [evaluate()]) and puts their main figures
#' in one table: the number of runs, the log determinant of the information
#' per parameter, the smallest and the mean power of the model terms, the
#' median and largest prediction variance and the largest variance inflation
#' factor.
#'
#' @param ... Designs (exact designs from [design()]) or evaluations from
#'   [evaluate()], named or not.
#' @param effect,alpha The effect size and level of the tests, for designs
#'   given unevaluated.
#' @return A data frame with one row per design, of class
#'   `quillon_comparison`.
#' @examples
#' x <- candidates(~ a + b + a:b, expand.grid(a = c(-1, 0, 1), b = c(-1, 0, 1)))
#' compare(six = design(x, runs = 6), nine = design(x, runs = 9))
#' @export
compare <- function(..., effect = 2, alpha = 0.05) {
  designs <- list(...)
  if (!length(designs)) stop("give at least one design to compare.", call. = FALSE)
  labels <- names(designs) %||% rep("", length(designs))
  labels[!nzchar(labels)] <- paste("design", which(!nzchar(labels)))
  rows <- lapply(seq_along(designs), function(i) {
    ev <- designs[[i]]
    if (!inherits(ev, "quillon_evaluation")) {
      ev <- tryCatch(evaluate(ev, effect = effect, alpha = alpha), error = function(e) {
        stop(sprintf("design %d ('%s') cannot be evaluated: %s", i, labels[i], conditionMessage(e)), call. = FALSE)
      })
    }
    m <- length(ev$parameters)
    data.frame(design = labels[i], runs = ev$runs, log_det_per_parameter = ev$log_det / m,
               min_power = if (nrow(ev$effects)) min(ev$effects$power) else NA_real_,
               mean_power = if (nrow(ev$effects)) mean(ev$effects$power) else NA_real_,
               median_variance = ev$prediction[["median"]], max_variance = ev$prediction[["max"]],
               max_vif = if (length(ev$vif)) max(ev$vif) else NA_real_, stringsAsFactors = FALSE)
  })
  structure(do.call(rbind, rows), class = c("quillon_comparison", "data.frame"))
}

#' @export
print.quillon_comparison <- function(x, digits = 4, ...) {
  print.data.frame(x, digits = digits, row.names = FALSE)
  invisible(x)
}
