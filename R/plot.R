# Pictures of a design: its support in the candidate region, and its
# sensitivity function. plot_layout() decides how the design variables are
# drawn; one pair of drawing functions per layout.

#' Plot a design or its sensitivity function
#'
#' `type = "design"` draws the support with the area of each point
#' proportional to its weight over the candidate points, drawn faintly (5000
#' of them, evenly spaced in the candidates' order, when there are more).
#' `type = "sensitivity"` draws the sensitivity \eqn{d(x)} of
#' [sensitivity()], which is at most \eqn{0} on every candidate exactly when
#' the design is optimal, with the support points marked.
#'
#' How the design variables are drawn depends on the candidate set:
#' \describe{
#'   \item{one variable}{the weights as spikes over the variable, and the
#'     sensitivity as a curve with the bound \eqn{0} dashed;}
#'   \item{two variables on a complete grid}{the support over the grid, and
#'     the sensitivity as an image with contours;}
#'   \item{two variables not on a grid}{(constrained or random candidate
#'     sets) the support over the candidates, and the sensitivity as points
#'     coloured by its value, with a colour key;}
#'   \item{three variables that sum to 1 on every candidate}{(a mixture) the
#'     same in the simplex, drawn as a triangle;}
#'   \item{three or more variables}{the support in every pairwise projection
#'     (weights of points that coincide there are added; the first eight
#'     variables), and the sensitivity sorted from largest to smallest over
#'     the share of candidates, with the support points marked;}
#'   \item{no variables}{(point information given without variables) the
#'     weights against the support number and the sensitivity against the
#'     candidate number.}
#' }
#' On a region ([region()]) the sensitivity is drawn over the region itself:
#' for one continuous variable as a curve per combination of levels, with
#' each support point on the curve of its own levels (an exact design's
#' support, not being an approximate optimum, sits below or above 0); for
#' two as an image of the first combination of levels with contours and a
#' colour key, the region's outline and each constraint as a dashed line
#' labelled with it; a mixture of three components in the same triangle as
#' its design, the part its bounds leave outlined. The design picture on a
#' region shows the support among the points its solver starts from, with the
#' same outline and constraint lines.
#' An exact design shows its runs instead of weights: the number of runs
#' written beside each point (in pairwise projections, the runs that
#' coincide there added).
#'
#' Factors and logical variables are drawn at their levels, labelled with
#' them. The title names the kind of design; it is shrunk or broken to fit.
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
#'
#' mix <- expand.grid(a = seq(0, 1, by = 0.05), b = seq(0, 1, by = 0.05))
#' mix <- mix[mix$a + mix$b <= 1 + 1e-9, ]
#' mix$c <- 1 - mix$a - mix$b
#' d3 <- design(candidates(~ (a + b + c)^2 - 1, mix))
#' plot(d3, type = "sensitivity")
#'
#' cut <- region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1)
#' d4 <- design(candidates(~ (a + b)^2 + I(a^2) + I(b^2), cut), runs = 8)
#' plot(d4)
#' plot(d4, type = "sensitivity")
#' @export
plot.quillon_design <- function(x, type = c("design", "sensitivity"), ...) {
  if (!is.character(type) || length(type) < 1L || anyNA(type)) {
    stop("'type' must be \"design\" or \"sensitivity\".", call. = FALSE)
  }
  type <- tryCatch(match.arg(type), error = function(e) {
    stop("'type' must be \"design\" or \"sensitivity\", not \"", type[1L], "\".", call. = FALSE)
  })
  if (!space_plot(x$candidates, x, type, list(...))) draw_design(x, type, NULL, ...)
  invisible(x)
}

# The common pictures of a design among the points of its candidate set,
# with its sensitivity `s` at them (NULL: computed here); the layout drawn
# (plot_layout()) is returned.
draw_design <- function(x, type, s, ...) {
  vars <- plot_variables(x)
  layout <- plot_layout(x$candidates$points, vars)
  title <- design_heading(x)
  if (type == "design") {
    draw <- switch(layout, none = support_none, line = support_line, grid = , scatter = support_plane,
                   mixture = support_mixture, pairs = support_pairs)
    draw(x, vars, title, ...)
  } else {
    s <- s %||% sensitivity(x)
    draw <- switch(layout, none = sensitivity_none, line = sensitivity_line, grid = sensitivity_grid,
                   scatter = sensitivity_scatter, mixture = sensitivity_mixture, pairs = sensitivity_sorted)
    draw(x, vars, s, paste0(title, ": sensitivity"), ...)
    bottom_note(infinite_text(s))
  }
  invisible(layout)
}

# What a sensitivity picture says under the plot when d(x) is infinite
# somewhere: the design cannot estimate every combination of interest, and a
# point that would add what it lacks has d(x) = Inf (drawn in the top colour
# of a key, left out of a curve).
infinite_text <- function(s) {
  if (any(s == Inf, na.rm = TRUE)) "d(x) = Inf where a point adds what the design cannot estimate"
}

# A line of notes under the plot, below the axis label.
bottom_note <- function(notes) {
  if (length(notes)) graphics::mtext(paste(notes, collapse = "; "), side = 1, line = 4, cex = 0.8)
}

# The design variables that can be drawn: numbers, factors and logicals.
plot_variables <- function(x) {
  vars <- intersect(x$candidates$variables, names(x$candidates$points))
  vars <- intersect(vars, setdiff(names(x$points), "weight"))
  vars[vapply(x$candidates$points[vars], function(v) is.numeric(v) || is.factor(v) || is.logical(v) ||
                is.character(v), logical(1))]
}

# How the variables `vars` of the candidate points `points` (a data frame)
# are drawn: "none" (no variables), "line" (one), "grid" (two forming a
# complete grid), "mixture" (three numeric variables, non-negative and summing
# to 1 on every candidate), "scatter" (two otherwise) or "pairs" (three or
# more otherwise).
plot_layout <- function(points, vars) {
  k <- length(vars)
  if (k == 0L) return("none")
  if (k == 1L) return("line")
  if (k == 2L) {
    g <- grid_layout(numeric_column(points[[vars[1L]]]), numeric_column(points[[vars[2L]]]))
    return(if (is.null(g)) "scatter" else "grid")
  }
  if (k == 3L && is_mixture(points[vars])) return("mixture")
  "pairs"
}

# Three numeric columns, non-negative and summing to 1 on every row.
is_mixture <- function(points) {
  if (!all(vapply(points, is.numeric, logical(1)))) return(FALSE)
  m <- as.matrix(points)
  if (nrow(m) == 0L || anyNA(m)) return(FALSE)
  all(m >= -1e-8) && all(abs(rowSums(m) - 1) <= 1e-8)
}

# Values as numbers: factors (and characters, logicals) by their level codes.
numeric_column <- function(v) if (is.numeric(v)) as.numeric(v) else as.numeric(as.factor(v))

# An axis on `side` for the variable `v`: its levels at their codes for a
# factor, ordinary ticks for numbers.
variable_axis <- function(side, v, ...) {
  if (is.numeric(v)) {
    graphics::axis(side, ...)
  } else {
    lev <- levels(as.factor(v))
    graphics::axis(side, at = seq_along(lev), labels = lev, ...)
  }
}

# The range to draw a variable over: its values, widened by half a level for
# a factor or by a fraction of its length.
variable_range <- function(v, fraction = 0.05) {
  r <- range(numeric_column(v), finite = TRUE)
  if (is.numeric(v)) padded(r, fraction, fraction) else r + c(-0.5, 0.5)
}

# Point sizes with area proportional to weight; the largest weight gets `big`.
weight_cex <- function(w, big = 3) big * sqrt(pmax(w, 0) / max(w))

# Rows of the candidate set drawn faintly: all, or an evenly spaced subsample
# (no draw from the random-number stream).
faint_rows <- function(N, limit = 5000L) {
  if (N <= limit) return(seq_len(N))
  unique(as.integer(round(seq(1, N, length.out = limit))))
}

faint_colour <- function() grDevices::adjustcolor("grey40", alpha.f = 0.35)

# A range widened by fractions of its length below and above.
padded <- function(r, below, above) {
  span <- diff(r)
  if (!is.finite(span) || span == 0) span <- max(abs(r), 1)
  c(r[1L] - below * span, r[2L] + above * span)
}

# The defaults of a plotting call overridden by the user's arguments; the
# title is drawn apart (fit_title()), so `main` is taken out.
plot_args <- function(defaults, dots) {
  defaults[names(dots)] <- dots
  defaults$main <- NULL
  defaults
}

# The title, from the user's `main` or `default`, shrunk and if need be broken
# into two lines so that it fits the width of the figure.
fit_title <- function(default, dots, outer = FALSE) {
  text <- if (!is.null(dots$main)) dots$main else default
  if (is.null(text) || !nzchar(text[1L])) return(invisible())
  text <- as.character(text[1L])
  cex <- graphics::par("cex.main")
  # A title is centred over the plot region: it has the plot's width and
  # twice the narrower side margin.
  plot_room <- graphics::par("pin")[1L] + 2 * min(graphics::par("mai")[c(2L, 4L)])
  room <- 0.95 * if (outer) graphics::par("din")[1L] else plot_room
  width <- function(s, cex) {
    max(graphics::strwidth(strsplit(s, "\n")[[1L]], units = "inches", cex = cex * graphics::par("cex"), font = 2))
  }
  if (width(text, cex) > room && !grepl("\n", text)) {
    gaps <- gregexpr(" ", text)[[1L]]
    if (gaps[1L] > 0L) {
      cut <- gaps[which.min(abs(gaps - nchar(text) / 2))]
      text <- paste0(substr(text, 1L, cut - 1L), "\n", substr(text, cut + 1L, nchar(text)))
    }
  }
  while (width(text, cex) > room && cex > 0.6) cex <- cex * 0.9
  if (outer) {
    graphics::mtext(text, side = 3, outer = TRUE, line = 0.5, font = 2, cex = cex)
  } else if (grepl("\n", text)) {
    graphics::title(main = text, cex.main = cex, line = 0.8)
  } else {
    graphics::title(main = text, cex.main = cex)
  }
  invisible()
}

# Colours for the sensitivity values `s` on a scale from their smallest to
# their largest value; with the breaks, for a key.
sensitivity_colours <- function(s, n = 64L) {
  pal <- grDevices::hcl.colors(n, "YlOrRd", rev = TRUE)
  if (!any(is.finite(s))) return(list(col = ifelse(!is.na(s) & s == Inf, pal[n], NA_character_), pal = pal,
                                      range = c(NA, NA)))
  r <- range(s, finite = TRUE)
  if (diff(r) <= 1e-8 * max(1, abs(r))) {
    return(list(col = rep(pal[n], length(s)), pal = pal, range = c(0, 0)))
  }
  k <- pmin(n, pmax(1L, 1L + floor((s - r[1L]) / diff(r) * n)))
  k[is.na(s) | s == -Inf] <- NA
  list(col = pal[k], pal = pal, range = r)
}

# A colour key for sensitivity_colours() in the right margin of the plot.
colour_key <- function(key) {
  if (!all(is.finite(key$range))) return(invisible())
  usr <- graphics::par("usr")
  width <- diff(usr[1:2])
  x0 <- usr[2L] + 0.04 * width
  x1 <- usr[2L] + 0.08 * width
  n <- length(key$pal)
  y <- seq(usr[3L], usr[4L], length.out = n + 1L)
  graphics::rect(x0, y[-(n + 1L)], x1, y[-1L], col = key$pal, border = NA, xpd = TRUE)
  graphics::rect(x0, usr[3L], x1, usr[4L], xpd = TRUE)
  span <- diff(key$range)
  ticks <- pretty(key$range, n = 4)
  ticks[abs(ticks) < 1e-8 * span] <- 0
  ticks <- ticks[ticks >= key$range[1L] - 1e-8 * span & ticks <= key$range[2L] + 1e-8 * span]
  at <- if (span > 0) usr[3L] + (ticks - key$range[1L]) / span * diff(usr[3:4]) else mean(usr[3:4])
  graphics::text(x1, at, labels = format(if (span > 0) ticks else 0, trim = TRUE, drop0trailing = TRUE), pos = 4, cex = 0.7,
                 xpd = TRUE)
  graphics::text((x0 + x1) / 2, usr[3L], "d(x)", pos = 1, cex = 0.7, xpd = TRUE)
  invisible()
}

# Margins with room on the right for a colour key; restored on exit by the
# caller's on.exit(par(old)).
key_margins <- function() {
  mar <- graphics::par("mar")
  graphics::par(mar = c(mar[1:3], max(mar[4L], 5.5)))
}

# Support points that coincide in a projection on (xs, ys): one point each,
# with the weights added.
projected_support <- function(xs, ys, w) {
  key <- paste(xs, ys)
  group <- factor(key, levels = unique(key))
  keep <- !duplicated(key)
  list(x = xs[keep], y = ys[keep], w = as.numeric(tapply(w, group, sum)))
}

# Support drawings -------------------------------------------------------

# What plot() shows for each support point: its weight, or what a kind of
# design puts there instead.
support_amount <- function(x) UseMethod("support_amount")

#' @exportS3Method
support_amount.quillon_design <- function(x) list(value = x$weight, label = "weight")

support_none <- function(x, vars, title, ...) {
  dots <- list(...)
  amount <- support_amount(x)
  w <- amount$value
  do.call(graphics::plot, plot_args(list(x = seq_along(w), y = w, type = "h", lwd = 3, ylim = c(0, max(w) * 1.1),
                                         xlab = "support point", ylab = amount$label), dots))
  fit_title(title, dots)
}

support_line <- function(x, vars, title, ...) {
  dots <- list(...)
  amount <- support_amount(x)
  w <- amount$value
  v <- x$points[[vars]]
  vc <- x$candidates$points[[vars]]
  xs <- numeric_column(factor_like(v, vc))
  xc <- numeric_column(vc)
  do.call(graphics::plot, plot_args(list(x = xs, y = w, type = "h", lwd = 2, xlim = variable_range(vc),
                                         ylim = c(0, max(w) * 1.15), xlab = vars, ylab = amount$label,
                                         xaxt = if (is.numeric(vc)) "s" else "n"), dots))
  if (!is.numeric(vc)) variable_axis(1, vc)
  graphics::points(xs, w, pch = 19, cex = weight_cex(w, 2))
  graphics::rug(xc[faint_rows(length(xc))], col = faint_colour())
  fit_title(title, dots)
}

# Support values coded like the candidates' (the same levels for factors).
factor_like <- function(v, vc) if (is.numeric(vc)) v else factor(v, levels = levels(as.factor(vc)))

# Two variables, on a grid or not: the support over the faint candidates,
# weights written above the points when there are few.
# The candidates' values of two plotted variables (u, v) and their positions
# on the axes (xc, yc; levels of a factor at 1, 2, ...).
candidate_plane <- function(x, vars) {
  cand <- x$candidates$points
  u <- cand[[vars[1L]]]
  v <- cand[[vars[2L]]]
  list(u = u, v = v, xc = numeric_column(u), yc = numeric_column(v))
}

support_plane <- function(x, vars, title, ...) {
  dots <- list(...)
  plane <- candidate_plane(x, vars)
  u <- plane$u
  v <- plane$v
  xc <- plane$xc
  yc <- plane$yc
  p <- projected_support(numeric_column(factor_like(x$points[[vars[1L]]], u)),
                         numeric_column(factor_like(x$points[[vars[2L]]], v)), support_amount(x)$value)
  rows <- faint_rows(length(xc))
  labels <- length(p$w) <= 30L
  yr <- variable_range(v)
  if (labels) yr[2L] <- yr[2L] + 0.07 * diff(yr)
  do.call(graphics::plot, plot_args(list(x = xc[rows], y = yc[rows], pch = 20, cex = 0.4, col = faint_colour(),
                                         xlim = variable_range(u), ylim = yr, xlab = vars[1L], ylab = vars[2L],
                                         xaxt = if (is.numeric(u)) "s" else "n",
                                         yaxt = if (is.numeric(v)) "s" else "n"), dots))
  if (!is.numeric(u)) variable_axis(1, u)
  if (!is.numeric(v)) variable_axis(2, v)
  graphics::points(p$x, p$y, pch = 21, bg = "grey20", col = "black", cex = weight_cex(p$w, 4))
  if (labels) weight_labels(p$x, p$y, p$w, weight_cex(p$w, 4), side = 3)
  fit_title(title, dots)
}

# The simplex of a three-component mixture: (a, b, c) at b + c / 2,
# c * sqrt(3) / 2, so that the vertices are a = 1 at (0, 0), b = 1 at (1, 0)
# and c = 1 at the top.
ternary <- function(points) {
  m <- as.matrix(points)
  list(x = m[, 2L] + m[, 3L] / 2, y = m[, 3L] * sqrt(3) / 2)
}

# The triangle of a mixture of the components `vars` in a new plot: the
# plot set up for it (simplex_plot()), then the triangle drawn in it with its
# vertices labelled and, with `grid`, lines of constant proportions
# (simplex_triangle()).
simplex_frame <- function(vars, dots) {
  simplex_plot(dots)
  simplex_triangle(vars, grid = TRUE)
}

simplex_plot <- function(dots) {
  top <- sqrt(3) / 2
  do.call(graphics::plot, plot_args(list(x = NA, y = NA, xlim = c(-0.1, 1.1), ylim = c(-0.12, top + 0.12),
                                         asp = 1, axes = FALSE, xlab = "", ylab = ""), dots))
}

simplex_triangle <- function(vars, grid) {
  top <- sqrt(3) / 2
  for (f in seq(0.2, 0.8, by = 0.2)[grid]) {
    # Lines of constant a, b and c.
    graphics::segments(c(f, 1 - f, f / 2), c(0, 0, f * top), c(f / 2, 1 - f / 2, 1 - f / 2),
                       c(f * top, f * top, f * top), col = "grey90")
  }
  graphics::polygon(c(0, 1, 0.5), c(0, 0, top))
  graphics::text(c(0, 1, 0.5), c(0, 0, top), labels = paste(vars, "= 1"), pos = c(1, 1, 3), offset = 1.3,
                 xpd = TRUE)
}

support_mixture <- function(x, vars, title, ...) {
  dots <- list(...)
  cand <- ternary(x$candidates$points[vars])
  rows <- faint_rows(length(cand$x))
  simplex_frame(vars, dots)
  graphics::points(cand$x[rows], cand$y[rows], pch = 20, cex = 0.4, col = faint_colour())
  s <- ternary(x$points[vars])
  w <- support_amount(x)$value
  graphics::points(s$x, s$y, pch = 21, bg = "grey20", cex = weight_cex(w, 4))
  if (length(w) <= 30L) weight_labels(s$x, s$y, w, weight_cex(w, 4), side = 4)
  fit_title(title, dots)
}

# The weights written beside support points drawn with sizes `cex`, just
# clear of each point.
weight_labels <- function(x, y, w, cex, side) {
  text <- format(round(w, 3))
  for (i in seq_along(x)) {
    graphics::text(x[i], y[i], labels = text[i], pos = side, offset = 0.3 * cex[i] + 0.2, cex = 0.75, xpd = TRUE)
  }
}

# Three or more variables: the support in every pairwise projection, laid out
# as the lower triangle of a scatterplot matrix.
support_pairs <- function(x, vars, title, ...) {
  dots <- list(...)
  if (length(vars) > 8L) {
    message(sprintf("The design has %d design variables; showing the projections on the first 8.",
                    length(vars)))
    vars <- vars[1:8]
  }
  k <- length(vars)
  cand <- x$candidates$points
  rows <- faint_rows(nrow(cand))
  old <- graphics::par(mfrow = c(k - 1L, k - 1L), mar = c(0.4, 0.4, 0.4, 0.4), oma = c(4, 4, 3, 1),
                       mgp = c(2, 0.6, 0))
  on.exit(graphics::par(old))
  for (j in 2:k) {
    for (i in 1:(k - 1L)) {
      if (i >= j) {
        graphics::plot.new()
        next
      }
      u <- cand[[vars[i]]]
      v <- cand[[vars[j]]]
      p <- projected_support(numeric_column(factor_like(x$points[[vars[i]]], u)),
                             numeric_column(factor_like(x$points[[vars[j]]], v)), support_amount(x)$value)
      graphics::plot(numeric_column(u)[rows], numeric_column(v)[rows], pch = 20, cex = 0.3, col = faint_colour(),
                     xlim = variable_range(u), ylim = variable_range(v), axes = FALSE, xlab = "", ylab = "")
      graphics::box()
      graphics::points(p$x, p$y, pch = 21, bg = "grey20", cex = weight_cex(p$w, 2.5))
      # runs (whole numbers) beside their points, where few
      if (all(p$w == round(p$w)) && length(p$w) <= 16L) weight_labels(p$x, p$y, p$w, weight_cex(p$w, 2.5), side = 4)
      if (j == k) {
        variable_axis(1, u)
        graphics::mtext(vars[i], side = 1, line = 2.2, cex = 0.8)
      }
      if (i == 1L) {
        variable_axis(2, v)
        graphics::mtext(vars[j], side = 2, line = 2.2, cex = 0.8)
      }
    }
  }
  amount <- support_amount(x)$label
  fit_title(sprintf("%s: %s in pairwise projections", title, if (amount == "weight") "weights" else amount), dots,
            outer = TRUE)
}

# Sensitivity drawings ---------------------------------------------------

sensitivity_none <- function(x, vars, s, title, ...) {
  dots <- list(...)
  do.call(graphics::plot, plot_args(list(x = seq_along(s), y = s, type = if (length(s) > 5000L) "l" else "p",
                                         pch = 20, cex = 0.5, xlab = "candidate", ylab = "sensitivity d(x)",
                                         ylim = sensitivity_limits(s)), dots))
  graphics::abline(h = 0, lty = 2)
  graphics::points(x$index, s[x$index], pch = 19, col = "red")
  fit_title(title, dots)
}

sensitivity_line <- function(x, vars, s, title, ...) {
  dots <- list(...)
  vc <- x$candidates$points[[vars]]
  xc <- numeric_column(vc)
  ylim <- sensitivity_limits(s)
  if (is.numeric(vc)) {
    ord <- order(xc)
    curve <- upper_envelope(xc[ord], s[ord])
    do.call(graphics::plot, plot_args(list(x = curve$x, y = curve$y, type = "l", xlab = vars,
                                           ylab = "sensitivity d(x)", ylim = ylim), dots))
  } else {
    do.call(graphics::plot, plot_args(list(x = xc, y = s, pch = 19, xlim = variable_range(vc), xlab = vars,
                                           ylab = "sensitivity d(x)", ylim = ylim, xaxt = "n"), dots))
    variable_axis(1, vc)
  }
  graphics::abline(h = 0, lty = 2)
  graphics::points(xc[x$index], s[x$index], pch = 19, col = "red")
  fit_title(title, dots)
}

# Axes of two plotted variables: R's own for numbers; for factors none at
# first (axis_styles()), then their levels (level_axes()).
axis_styles <- function(u, v) list(xaxt = if (is.numeric(u)) "s" else "n", yaxt = if (is.numeric(v)) "s" else "n")

level_axes <- function(u, v) {
  if (!is.numeric(u)) variable_axis(1, u)
  if (!is.numeric(v)) variable_axis(2, v)
}

sensitivity_grid <- function(x, vars, s, title, ...) {
  dots <- list(...)
  cand <- x$candidates$points
  u <- cand[[vars[1L]]]
  v <- cand[[vars[2L]]]
  g <- grid_layout(numeric_column(u), numeric_column(v))
  z <- matrix(NA_real_, length(g$x), length(g$y))
  z[cbind(g$i, g$j)] <- s
  old <- key_margins()
  on.exit(graphics::par(old))
  key <- sensitivity_colours(s)
  varies <- all(is.finite(key$range)) && diff(key$range) > 0
  zlim <- if (varies) key$range else c(-1, 0)
  z <- pmin(pmax(z, zlim[1L]), zlim[2L])
  do.call(graphics::image, plot_args(c(list(x = g$x, y = g$y, z = z, col = key$pal, zlim = zlim,
                                          xlab = vars[1L], ylab = vars[2L]), axis_styles(u, v)), dots))
  level_axes(u, v)
  # Contours interpolate between neighbouring values: only between numbers.
  if (is.numeric(u) && is.numeric(v) && length(g$x) > 1L && length(g$y) > 1L && varies) {
    graphics::contour(g$x, g$y, z, add = TRUE, col = "grey30", labcex = 0.6, nlevels = 6)
  }
  graphics::points(g$x[g$i[x$index]], g$y[g$j[x$index]], pch = 21, bg = "white", cex = weight_cex(x$weight, 3))
  graphics::box()
  colour_key(key)
  fit_title(title, dots)
}

# Two variables not on a grid: each candidate a point coloured by d(x), the
# largest drawn last; the support as open circles sized by weight.
sensitivity_scatter <- function(x, vars, s, title, ...) {
  dots <- list(...)
  pl <- candidate_plane(x, vars)
  old <- key_margins()
  on.exit(graphics::par(old))
  key <- sensitivity_colours(s)
  ord <- order(s)
  do.call(graphics::plot, plot_args(c(list(x = pl$xc[ord], y = pl$yc[ord], pch = 19, cex = point_cex(length(s)),
                                         col = key$col[ord], xlim = variable_range(pl$u),
                                         ylim = variable_range(pl$v), xlab = vars[1L], ylab = vars[2L]),
                                      axis_styles(pl$u, pl$v)), dots))
  level_axes(pl$u, pl$v)
  graphics::points(pl$xc[x$index], pl$yc[x$index], pch = 21, lwd = 1.5, cex = weight_cex(x$weight, 3))
  colour_key(key)
  fit_title(title, dots)
}

sensitivity_mixture <- function(x, vars, s, title, ...) {
  dots <- list(...)
  old <- key_margins()
  on.exit(graphics::par(old))
  key <- sensitivity_colours(s)
  p <- ternary(x$candidates$points[vars])
  simplex_frame(vars, dots)
  ord <- order(s)
  graphics::points(p$x[ord], p$y[ord], pch = 19, cex = point_cex(length(s)), col = key$col[ord])
  graphics::points(p$x[x$index], p$y[x$index], pch = 21, lwd = 1.5, cex = weight_cex(x$weight, 3))
  colour_key(key)
  fit_title(title, dots)
}

# The range of the sensitivity axis: the values and the bound 0; when all
# values are 0 up to rounding, a unit below it.
sensitivity_limits <- function(s) {
  r <- range(s, 0, finite = TRUE)
  if (diff(r) <= 1e-8 * max(1, abs(r))) return(c(-1, 0.1))
  padded(r, 0, 0.05)
}

# Point size for n coloured candidates: smaller when there are many.
point_cex <- function(n) if (n <= 500L) 1.1 else if (n <= 5000L) 0.7 else 0.4

# Three or more variables: the sensitivity sorted from largest to smallest
# against the share of candidates with at least that value; the support
# points (where d is largest for a good design) marked at their ranks.
sensitivity_sorted <- function(x, vars, s, title, ...) {
  dots <- list(...)
  N <- length(s)
  ord <- order(s, decreasing = TRUE)
  rank <- integer(N)
  rank[ord] <- seq_len(N)
  shown <- faint_rows(N, 20000L)
  share <- (seq_len(N) - 0.5) / N
  do.call(graphics::plot, plot_args(list(x = share[shown], y = s[ord][shown], type = "l", lwd = 2,
                                         xlab = "share of candidates, sorted by sensitivity",
                                         ylab = "sensitivity d(x)", ylim = sensitivity_limits(s)),
                                    dots))
  graphics::abline(h = 0, lty = 2)
  graphics::points(share[rank[x$index]], s[x$index], pch = 19, col = "red")
  graphics::legend("bottomleft", legend = c("support points", "bound 0"), pch = c(19, NA), lty = c(NA, 2),
                   col = c("red", "black"), bty = "n", cex = 0.8)
  fit_title(title, dots)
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
