# Pictures of a design: its support in the candidate region, and its
# sensitivity function.

#' Plot a design or its sensitivity function
#'
#' `type = "design"` draws the support in the candidate region, with the
#' area of each point proportional to its weight and the candidate points
#' drawn faintly (5000 of them, evenly spaced in the candidates' order, when
#' there are more). With one
#' design variable the weights are drawn as spikes over the variable; with
#' two, as a scatter of the support; with more, the support is projected on
#' the first two variables (weights of points that coincide there are
#' added); with none (point information given without variables), the
#' weights are drawn against the support number.
#'
#' `type = "sensitivity"` draws the sensitivity \eqn{d(x)} of
#' [sensitivity()], with the equivalence bound \eqn{0} as a dashed line and
#' the support points marked: a curve over the design variable in one
#' dimension; an image with contours when two design variables form a
#' complete grid; otherwise \eqn{d(x)} against the candidate number.
#'
#' @param x A design from [design()] or [as_design()].
#' @param type `"design"` or `"sensitivity"`.
#' @param ... Further graphical parameters passed to the main plotting call
#'   (`main`, `xlab`, `col`, ...).
#' @return `x`, invisibly.
#' @seealso [sensitivity()], [print.quillon_design()]
#' @examples
#' x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.05)))
#' d <- design(x)
#' plot(d)
#' plot(d, type = "sensitivity")
#'
#' grid <- expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1))
#' d2 <- design(candidates(~ (a + b)^2 + I(a^2) + I(b^2), grid))
#' plot(d2)
#' plot(d2, type = "sensitivity")
#' @export
plot.quillon_design <- function(x, type = c("design", "sensitivity"), ...) {
  if (!is.character(type) || length(type) < 1L || anyNA(type)) {
    stop("'type' must be \"design\" or \"sensitivity\".", call. = FALSE)
  }
  type <- tryCatch(match.arg(type), error = function(e) {
    stop("'type' must be \"design\" or \"sensitivity\", not \"", type[1L], "\".", call. = FALSE)
  })
  vars <- plot_variables(x)
  if (type == "design") plot_support(x, vars, ...) else plot_sensitivity(x, vars, ...)
  invisible(x)
}

# The design variables as numbers (factors by their codes).
plot_variables <- function(x) {
  vars <- intersect(x$candidates$variables, names(x$candidates$points))
  vars <- intersect(vars, setdiff(names(x$points), "weight"))
  vars[vapply(x$candidates$points[vars], function(v) is.numeric(v) || is.factor(v) || is.logical(v),
              logical(1))]
}

numeric_column <- function(v) if (is.numeric(v)) as.numeric(v) else as.numeric(as.factor(v))

# Point sizes with area proportional to weight; the largest weight gets `big`.
weight_cex <- function(w, big = 3) big * sqrt(pmax(w, 0) / max(w))

# Rows of the candidate set drawn faintly: all, or an evenly spaced subsample
# (no draw from the random-number stream).
faint_rows <- function(N, limit = 5000L) {
  if (N <= limit) return(seq_len(N))
  unique(as.integer(round(seq(1, N, length.out = limit))))
}

# A range widened by fractions of its length below and above.
padded <- function(r, below, above) {
  span <- diff(r)
  if (!is.finite(span) || span == 0) span <- max(abs(r), 1)
  c(r[1L] - below * span, r[2L] + above * span)
}

plot_args <- function(defaults, dots) {
  defaults[names(dots)] <- dots
  defaults
}

plot_support <- function(x, vars, ...) {
  dots <- list(...)
  w <- x$weight
  cand <- x$candidates$points
  faint <- grDevices::adjustcolor("grey40", alpha.f = 0.35)
  title <- paste(design_title(x), "design")
  if (length(vars) == 0L) {
    do.call(graphics::plot, plot_args(list(x = seq_along(w), y = w, type = "h", lwd = 3, ylim = c(0, max(w) * 1.1),
                                           xlab = "support point", ylab = "weight", main = title), dots))
    return(invisible())
  }
  if (length(vars) == 1L) {
    xs <- numeric_column(x$points[[vars]])
    xc <- numeric_column(cand[[vars]])
    do.call(graphics::plot, plot_args(list(x = xs, y = w, type = "h", lwd = 2, xlim = range(xc, xs),
                                           ylim = c(0, max(w) * 1.15), xlab = vars, ylab = "weight",
                                           main = title), dots))
    graphics::points(xs, w, pch = 19, cex = weight_cex(w, 2))
    graphics::rug(xc[faint_rows(length(xc))], col = faint)
    return(invisible())
  }
  if (length(vars) > 2L) {
    message(sprintf("The design has %d design variables; showing the support projected on %s and %s.",
                    length(vars), vars[1L], vars[2L]))
  }
  xs <- numeric_column(x$points[[vars[1L]]])
  ys <- numeric_column(x$points[[vars[2L]]])
  if (length(vars) > 2L) {
    # Support points that coincide in the projection: their weights add up.
    key <- paste(xs, ys)
    w <- as.numeric(tapply(w, factor(key, levels = unique(key)), sum))
    keep <- !duplicated(key)
    xs <- xs[keep]
    ys <- ys[keep]
  }
  xc <- numeric_column(cand[[vars[1L]]])
  yc <- numeric_column(cand[[vars[2L]]])
  rows <- faint_rows(length(xc))
  labels <- length(w) <= 30L
  do.call(graphics::plot, plot_args(list(x = xc[rows], y = yc[rows], pch = 20, cex = 0.4, col = faint,
                                         xlim = padded(range(xc, xs), 0.05, 0.05),
                                         ylim = padded(range(yc, ys), 0.05, if (labels) 0.12 else 0.05),
                                         xlab = vars[1L],
                                         ylab = vars[2L], main = title), dots))
  graphics::points(xs, ys, pch = 21, bg = "grey20", col = "black", cex = weight_cex(w, 4))
  if (labels) {
    graphics::text(xs, ys, labels = format(round(w, 3)), pos = 3, offset = 1.2, cex = 0.75)
  }
  invisible()
}

plot_sensitivity <- function(x, vars, ...) {
  dots <- list(...)
  s <- sensitivity(x)
  cand <- x$candidates$points
  title <- paste("Sensitivity of the", design_title(x), "design")
  if (length(vars) == 1L) {
    xc <- numeric_column(cand[[vars]])
    ord <- order(xc)
    curve <- upper_envelope(xc[ord], s[ord])
    do.call(graphics::plot, plot_args(list(x = curve$x, y = curve$y, type = "l", xlab = vars,
                                           ylab = "sensitivity d(x)", ylim = padded(range(s, 0, finite = TRUE), 0, 0.05),
                                           main = title), dots))
    graphics::abline(h = 0, lty = 2)
    graphics::points(xc[x$index], s[x$index], pch = 19, col = "red")
    return(invisible())
  }
  if (length(vars) == 2L) {
    g <- grid_layout(numeric_column(cand[[vars[1L]]]), numeric_column(cand[[vars[2L]]]))
    if (!is.null(g)) {
      z <- matrix(NA_real_, length(g$x), length(g$y))
      z[cbind(g$i, g$j)] <- s
      do.call(graphics::image, plot_args(list(x = g$x, y = g$y, z = z, col = grDevices::hcl.colors(64, "YlOrRd",
                                                                                                    rev = TRUE),
                                              xlab = vars[1L], ylab = vars[2L], main = title), dots))
      if (length(g$x) > 1L && length(g$y) > 1L && diff(range(s, finite = TRUE)) > 0) {
        graphics::contour(g$x, g$y, z, add = TRUE, col = "grey30", labcex = 0.7)
      }
      graphics::points(g$x[g$i[x$index]], g$y[g$j[x$index]], pch = 21, bg = "white",
                       cex = weight_cex(x$weight, 3))
      return(invisible())
    }
  }
  do.call(graphics::plot, plot_args(list(x = seq_along(s), y = s, type = if (length(s) > 5000L) "l" else "p",
                                         pch = 20, cex = 0.5, xlab = "candidate", ylab = "sensitivity d(x)",
                                         ylim = padded(range(s, 0, finite = TRUE), 0, 0.05), main = title),
                                    dots))
  graphics::abline(h = 0, lty = 2)
  graphics::points(x$index, s[x$index], pch = 19, col = "red")
  invisible()
}

# Largest d per group of neighbouring x values when there are many points:
# the part of the curve the equivalence theorem is about.
upper_envelope <- function(x, y, limit = 20000L) {
  n <- length(x)
  if (n <= limit) return(list(x = x, y = y))
  size <- ceiling(n / 2000)
  group <- (seq_len(n) - 1L) %/% size
  best <- vapply(split(seq_len(n), group), function(k) k[which.max(y[k])], integer(1))
  list(x = x[best], y = y[best])
}

# When the points (x, y) are each combination of their distinct values once,
# the sorted values and every point's position in them; otherwise NULL.
grid_layout <- function(x, y) {
  if (anyNA(x) || anyNA(y)) return(NULL)
  ux <- sort(unique(x))
  uy <- sort(unique(y))
  if (length(ux) * length(uy) != length(x)) return(NULL)
  i <- match(x, ux)
  j <- match(y, uy)
  if (anyDuplicated((j - 1) * length(ux) + i)) return(NULL)
  list(x = ux, y = uy, i = i, j = j)
}
