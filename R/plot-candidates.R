# Pictures of a candidate set (and of an objective, through its candidate
# set): the candidate points in the design variables.

#' Plot a candidate set
#'
#' Draws the candidate points in their design variables: along an axis for
#' one variable, as a scatter for two and as pairwise scatters for more
#' (5000 points, evenly spaced in the candidates' order, when there are
#' more). Factors are drawn with their level labels. An objective from
#' [objective()] is drawn through its candidate set, and the candidate sets
#' of several parameter guesses (a matrix `theta`) through their common
#' points. A region ([region()]) is drawn itself, titled with its variables
#' and bounds: the interval of one variable (one line per combination of
#' levels), the polygon of two with each constraint drawn as a dashed line
#' across the variables' box and labelled, a mixture of three components in
#' its triangle with the bounded part shaded; a region of more variables by
#' the points its solver starts from. To see a design, plot
#' the result of [design()] (see [plot.quillon_design()]).
#'
#' @param x A candidate set from [candidates()] (or the list of them for a
#'   matrix `theta`), or an objective from [objective()].
#' @param ... Further graphical parameters passed to the plotting call
#'   (`main`, `col`, `pch`, ...).
#' @return `x`, invisibly.
#' @seealso [plot.quillon_design()]
#' @examples
#' x <- candidates(~ (a + b)^2, expand.grid(a = seq(-1, 1, by = 0.25), b = seq(-1, 1, by = 0.25)))
#' plot(x)
#' plot(candidates(~ (a + b)^2, region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1)))
#' plot(candidates(~ (a + b + c)^2 - 1, region(mixture = c("a", "b", "c"), a = c(0.1, 0.7))))
#' @export
plot.quillon_candidates <- function(x, ...) {
  vars <- intersect(x$variables, names(x$points))
  if (!length(vars)) {
    stop(paste("this candidate set has no design variables to draw (its point information was given without",
               "them); plot a design from design() instead."), call. = FALSE)
  }
  N <- nrow(x$points)
  rows <- faint_rows(N)
  pts <- x$points[rows, vars, drop = FALSE]
  title <- sprintf("Candidate set: %s point%s", format(N, big.mark = ","), if (N == 1L) "" else "s")
  dots <- list(...)
  if (length(vars) > 2L) {
    args <- plot_args(list(x = data.matrix(pts), pch = 20, cex = 0.5), dots)
    args$main <- dots$main %||% title
    # room above the panels for a title of two lines
    if (grepl("\n", args$main) && is.null(dots$oma)) args$oma <- c(4, 4, 7.5, 4)
    do.call(graphics::pairs, args)
    return(invisible(x))
  }
  xs <- numeric_column(pts[[1L]])
  if (length(vars) == 1L) {
    do.call(graphics::plot, plot_args(list(x = xs, y = rep(0, length(xs)), pch = 20, yaxt = "n", xaxt = "n",
                                           xlab = vars, ylab = "", ylim = c(-1, 1),
                                           xlim = axis_range(pts[[1L]], xs)), dots))
  } else {
    ys <- numeric_column(pts[[2L]])
    do.call(graphics::plot, plot_args(list(x = xs, y = ys, pch = 20, xaxt = "n", yaxt = "n", xlab = vars[1L],
                                           ylab = vars[2L], xlim = axis_range(pts[[1L]], xs),
                                           ylim = axis_range(pts[[2L]], ys)), dots))
    level_axis(2L, pts[[2L]])
  }
  level_axis(1L, pts[[1L]])
  fit_title(title, dots)
  invisible(x)
}

#' @rdname plot.quillon_candidates
#' @export
plot.quillon_region_candidates <- function(x, ...) plot_region(x, list(...))

# The range of a column's plotted values, with room around the outer levels
# of a factor.
axis_range <- function(v, codes) if (is.numeric(v)) range(codes) else range(codes) + c(-0.5, 0.5)

# An axis with the level labels of a factor (or the values of other columns).
level_axis <- function(side, v) {
  if (is.numeric(v)) return(graphics::axis(side))
  labels <- if (is.factor(v)) levels(v) else sort(unique(as.character(v)))
  graphics::axis(side, at = seq_along(labels), labels = labels)
}

#' @rdname plot.quillon_candidates
#' @export
plot.quillon_objective <- function(x, ...) {
  plot(x$candidates, ...)
  invisible(x)
}

#' @rdname plot.quillon_candidates
#' @export
plot.quillon_candidates_list <- function(x, ...) {
  plot(x[[1L]], ...)
  invisible(x)
}
