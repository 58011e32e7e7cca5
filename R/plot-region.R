# Pictures of a continuous region and of designs on it: a region of one free
# coordinate as its interval, of two as its polygon with the constraint lines
# drawn and labelled, a mixture of three components in its triangle with the
# bounded sub-region outlined; and the sensitivity of a design over such a
# region, as a curve with the support on it or as a coloured image with a
# key. space_plot() of R/region-space.R and plot() of a region's candidate
# set come here; the common drawing pieces are in R/plot.R.

# Whether the region is drawn in the triangle of a three-component mixture.
ternary_region <- function(r) !is.null(r$mixture) && length(r$mixture) == 3L && length(r$continuous) == 3L

# The map from free coordinates (rows of Z) to the plotted plane: the
# triangle of the mixture components `vars` (ternary(), in the order of
# `vars`), or the two variables `vars` as x and y.
region_map <- function(r, vars) {
  function(Z) {
    X <- region_full(r, matrix(Z, ncol = length(r$free)))
    if (ternary_region(r)) ternary(X[, vars, drop = FALSE]) else list(x = X[, vars[1L]], y = X[, vars[2L]])
  }
}

# The vertices of a region of two free coordinates, in order around it: the
# corners of its box cut by its constraints (A z <= b in free coordinates).
region_polygon <- function(r) {
  A <- rbind(diag(2), -diag(2), r$free_constraints$A)
  b <- c(free_upper(r), -free_lower(r), r$free_constraints$b)
  pairs <- utils::combn(nrow(A), 2L)
  V <- do.call(rbind, lapply(seq_len(ncol(pairs)), function(p) {
    M <- A[pairs[, p], , drop = FALSE]
    if (abs(det(M)) <= 1e-12 * sum(M^2)) return(NULL)
    solve(M, b[pairs[, p]])
  }))
  V <- V[region_inside(r, V, tol = 1e-9), , drop = FALSE]
  scaled <- V / rep(region_ranges(r), each = nrow(V))
  V <- V[!duplicated(round(scaled, 9)), , drop = FALSE]
  scaled <- V / rep(region_ranges(r), each = nrow(V))
  centre <- colMeans(scaled)
  V[order(atan2(scaled[, 2L] - centre[2L], scaled[, 1L] - centre[1L])), , drop = FALSE]
}

# The region's own constraints as text, one per row of its constraint matrix.
constraint_labels <- function(r) {
  A <- r$constraints$A
  if (length(r$constraint_text) == nrow(A)) return(r$constraint_text)
  vapply(seq_len(nrow(A)), function(i) {
    paste(combination_names(A[i, , drop = FALSE], colnames(A)), "<=", format(r$constraints$b[i]))
  }, "")
}

# The segment of the line a'z = b inside the half-planes C z <= d, as a 2 x 2
# matrix of its ends (rows), or NULL when the line misses them.
clip_line <- function(a, b, C, d) {
  p0 <- a * b / sum(a^2)
  v <- c(-a[2L], a[1L])
  cv <- drop(C %*% v)
  slack <- d - drop(C %*% p0)
  if (any(abs(cv) <= 1e-14 & slack < 0)) return(NULL)
  t_hi <- min(Inf, (slack / cv)[cv > 1e-14])
  t_lo <- max(-Inf, (slack / cv)[cv < -1e-14])
  if (!is.finite(t_lo) || !is.finite(t_hi) || t_hi <= t_lo) return(NULL)
  rbind(p0 + t_lo * v, p0 + t_hi * v)
}

# The region of two free coordinates drawn over the current plot: its outline
# (filled with `fill`) and each of its constraints as a dashed line across
# the frame (the variables' box, or the whole triangle of a mixture),
# labelled along the line. The outline's vertices are returned.
draw_region_outline <- function(r, map, fill = NA) {
  V <- region_polygon(r)
  P <- map(V)
  graphics::polygon(P$x, P$y, col = fill, border = "grey15", lwd = 1.5)
  A <- r$free_constraints$A[seq_len(nrow(r$constraints$A)), , drop = FALSE]
  b <- r$free_constraints$b[seq_len(nrow(r$constraints$A))]
  frame <- if (ternary_region(r)) {
    list(C = rbind(-diag(2), c(1, 1)), d = c(0, 0, 1))
  } else {
    list(C = rbind(diag(2), -diag(2)), d = c(free_upper(r), -free_lower(r)))
  }
  labels <- constraint_labels(r)
  for (i in seq_len(nrow(A))) {
    ends <- clip_line(A[i, ], b[i], frame$C, frame$d)
    if (is.null(ends)) next
    E <- map(ends)
    graphics::lines(E$x, E$y, lty = 2, col = constraint_colour(), lwd = 1.5)
    line_label(E$x, E$y, labels[i])
  }
  invisible(V)
}

constraint_colour <- function() "#1f5fa8"

# A label along the segment (x, y), a quarter of the way from its first end,
# set just above it.
line_label <- function(x, y, label) {
  usr <- graphics::par("usr")
  pin <- graphics::par("pin")
  angle <- atan2(diff(y) * pin[2L] / diff(usr[3:4]), diff(x) * pin[1L] / diff(usr[1:2])) * 180 / pi
  if (angle > 90) angle <- angle - 180
  if (angle < -90) angle <- angle + 180
  at <- c(x[1L] + 0.3 * diff(x), y[1L] + 0.3 * diff(y))
  graphics::text(at[1L], at[2L], label, srt = angle, adj = c(0.5, -0.4), cex = 0.75, col = constraint_colour(),
                 xpd = TRUE)
}

# Everything outside the polygon (x, y) and inside the rectangle or triangle
# `outer` painted white: the cells of an image that stick out of the region.
mask_outside <- function(x, y, outer) {
  graphics::polypath(c(outer$x, NA, x), c(outer$y, NA, y), col = "white", border = NA, rule = "evenodd")
}

# A line under the plot saying what the axes leave out: the mixture component
# that is not drawn (outside the triangle), and `more`.
region_notes <- function(r, more = NULL) {
  left <- r$mixture[length(r$mixture)]
  notes <- c(if (!is.null(r$mixture) && !ternary_region(r)) {
    sprintf("%s = 1 - %s", left, paste(setdiff(r$mixture, left), collapse = " - "))
  }, more)
  bottom_note(notes)
}

# The title of a region's pictures: its variables and bounds.
region_title <- function(r) {
  if (ternary_region(r)) {
    bounded <- r$mixture[r$lower[r$mixture] > 0 | r$upper[r$mixture] < 1]
    return(paste0("Mixture region: ", paste(r$mixture, collapse = " + "), " = 1",
                  paste0(", ", bounded, " in [", format(r$lower[bounded]), ", ", format(r$upper[bounded]), "]",
                         collapse = "")[length(bounded) > 0L]))
  }
  ranges <- sprintf("%s in [%s, %s]", r$continuous, format(r$lower), format(r$upper))
  levels <- vapply(names(r$levels), function(v) sprintf("%s: %s", v, paste(r$levels[[v]], collapse = ", ")), "")
  paste("Design region:", paste(c(ranges, levels), collapse = "; "))
}

# The values of the sensitivity `s` (a function of the region's points) on an
# n x n grid of cells over the box of the two free coordinates, at the level
# row `lev`: cells whose centre lies in the region or within a cell of it
# (valued at the nearest point of the region, so that the colours reach the
# outline), NA elsewhere.
region_cells <- function(r, s, lev, n = 121L) {
  a <- seq(free_lower(r)[1L], free_upper(r)[1L], length.out = n)
  b <- seq(free_lower(r)[2L], free_upper(r)[2L], length.out = n)
  Z <- as.matrix(expand.grid(a, b, KEEP.OUT.ATTRS = FALSE))
  dimnames(Z) <- NULL
  P <- region_project(r, Z)
  near <- apply(abs(Z - P) / rep(region_ranges(r), each = nrow(Z)), 1L, max) <= 1.5 / (n - 1L)
  val <- rep(NA_real_, nrow(Z))
  val[near] <- s(region_points(r, P[near, , drop = FALSE], lev[rep(1L, sum(near)), , drop = FALSE]))
  list(a = a, b = b, M = matrix(val, n))
}

# The sensitivity of a design over a region of one or two free coordinates:
# every level combination as a curve with the support points on it, or an
# image of the first level combination with a colour key, the support and
# the region's outline and constraints; a three-component mixture in its
# triangle, as plot(type = "design") draws it. Returns what it drew: the
# support markers (`markers`, their plotted x and y) and the range of the
# colour key (`key`, NULL for curves).
plot_region_sensitivity <- function(x, dots) {
  r <- x$candidates$region
  s <- sensitivity(x)
  title <- paste0(design_heading(x), ": sensitivity over the region")
  drawn <- if (length(r$free) == 1L) {
    region_sensitivity_curves(x, r, s, dots)
  } else {
    region_sensitivity_image(x, r, s, dots)
  }
  fit_title(title, dots)
  invisible(drawn)
}

region_sensitivity_curves <- function(x, r, s, dots) {
  lev <- x$candidates$level_grid
  pts <- x$points
  v <- r$free
  grid <- seq(r$lower[[v]], r$upper[[v]], length.out = 801L)
  curves <- matrix(vapply(seq_len(nrow(lev)), function(i) {
    s(region_points(r, matrix(grid), lev[rep(i, length(grid)), , drop = FALSE]))
  }, numeric(length(grid))), length(grid))
  # each support point on the curve of its own levels
  marks <- list(x = pts[[v]], y = s(pts))
  do.call(graphics::plot, plot_args(list(x = grid, y = curves[, 1L], type = "l", xlab = v, ylab = "sensitivity d(x)",
                                         ylim = sensitivity_limits(c(curves, marks$y))), dots))
  if (ncol(curves) > 1L) {
    for (i in 2:ncol(curves)) graphics::lines(grid, curves[, i], lty = i)
    graphics::legend("bottomright", legend = do.call(paste, c(lapply(lev, as.character), sep = ":")),
                     lty = seq_len(ncol(curves)), bty = "n", cex = 0.8)
  }
  graphics::abline(h = 0, lty = 2, col = "grey40")
  graphics::points(marks$x, marks$y, pch = 19, col = "red", cex = weight_cex(x$weight, 2), xpd = TRUE)
  region_notes(r, infinite_text(curves))
  list(markers = marks, key = NULL)
}

region_sensitivity_image <- function(x, r, s, dots) {
  lev <- x$candidates$level_grid
  pts <- x$points
  tri <- ternary_region(r)
  vars <- if (tri) intersect(plot_variables(x), r$mixture) else r$free
  map <- region_map(r, vars)
  cells <- region_cells(r, s, lev)
  key <- sensitivity_colours(cells$M)
  finite <- replace(cells$M, !is.finite(cells$M), NA)
  varies <- all(is.finite(key$range)) && diff(key$range) > 0
  old <- key_margins()
  on.exit(graphics::par(old))
  if (tri) {
    simplex_plot(dots)
    region_cells_ternary(cells, key$col, map)
    if (varies) {
      for (cl in grDevices::contourLines(cells$a, cells$b, finite, nlevels = 8)) {
        P <- map(cbind(cl$x, cl$y))
        graphics::lines(P$x, P$y, col = "grey30")
      }
    }
    usr <- graphics::par("usr")
    V <- map(region_polygon(r))
    mask_outside(V$x, V$y, list(x = usr[c(1, 2, 2, 1)], y = usr[c(3, 3, 4, 4)]))
    simplex_triangle(vars, grid = FALSE)
  } else {
    zlim <- if (varies) key$range else c(-1, 0)
    do.call(graphics::image, plot_args(list(x = cells$a, y = cells$b, z = pmin(pmax(cells$M, zlim[1L]), zlim[2L]),
                                            col = key$pal, zlim = zlim, xlab = vars[1L], ylab = vars[2L]), dots))
    usr <- graphics::par("usr")
    V <- map(region_polygon(r))
    if (varies) graphics::contour(cells$a, cells$b, finite, add = TRUE, nlevels = 8, col = "grey30", labcex = 0.6)
    mask_outside(V$x, V$y, list(x = usr[c(1, 2, 2, 1)], y = usr[c(3, 3, 4, 4)]))
  }
  draw_region_outline(r, map)
  if (!tri) graphics::box()
  # the support points of the level combination shown
  on <- Reduce(`&`, lapply(names(lev), function(v) as.character(pts[[v]]) == as.character(lev[[v]][1L])),
               rep(TRUE, nrow(pts)))
  marks <- map(as.matrix(pts[on, r$free, drop = FALSE]))
  graphics::points(marks$x, marks$y, pch = 21, bg = "white", lwd = 1.5, cex = weight_cex(x$weight, 3)[on], xpd = TRUE)
  colour_key(key)
  region_notes(r, c(if (nrow(lev) > 1L) "first level combination shown", infinite_text(cells$M)))
  list(markers = marks, key = key$range)
}

# The cells of region_cells() as the parallelograms they become in the
# triangle, each filled with its colour.
region_cells_ternary <- function(cells, col, map) {
  n <- length(cells$a)
  ha <- diff(cells$a)[1L] / 2
  hb <- diff(cells$b)[1L] / 2
  centre <- as.matrix(expand.grid(cells$a, cells$b, KEEP.OUT.ATTRS = FALSE))
  keep <- which(!is.na(col))
  corner <- function(sa, sb) map(centre[keep, , drop = FALSE] + rep(c(sa * ha, sb * hb), each = length(keep)))
  p <- list(corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1))
  xs <- rbind(p[[1]]$x, p[[2]]$x, p[[3]]$x, p[[4]]$x, NA)
  ys <- rbind(p[[1]]$y, p[[2]]$y, p[[3]]$y, p[[4]]$y, NA)
  graphics::polygon(as.vector(xs), as.vector(ys), col = col[keep], border = col[keep], lwd = 0.3)
}

# The picture of a region (plot() of its candidate set): its interval, its
# polygon with the constraint lines or its mixture triangle; a region of more
# free coordinates by its start points.
plot_region <- function(x, dots) {
  r <- x$region
  title <- region_title(r)
  k <- length(r$free)
  if (k == 2L) {
    tri <- ternary_region(r)
    vars <- if (tri) intersect(x$variables, r$mixture) else r$free
    map <- region_map(r, vars)
    if (tri) {
      simplex_frame(vars, dots)
    } else {
      do.call(graphics::plot, plot_args(list(x = NA, y = NA, xlim = padded(c(free_lower(r)[1L], free_upper(r)[1L]),
                                                                            0.04, 0.04),
                                             ylim = padded(c(free_lower(r)[2L], free_upper(r)[2L]), 0.04, 0.04),
                                             xlab = vars[1L], ylab = vars[2L]), dots))
      graphics::rect(free_lower(r)[1L], free_lower(r)[2L], free_upper(r)[1L], free_upper(r)[2L], border = "grey60",
                     lty = 3)
    }
    draw_region_outline(r, map, fill = grDevices::adjustcolor("grey60", alpha.f = 0.35))
  } else if (k == 1L) {
    lev <- x$level_grid
    v <- r$free
    L <- nrow(lev)
    do.call(graphics::plot, plot_args(list(x = NA, y = NA, xlim = padded(c(r$lower[[v]], r$upper[[v]]), 0.04, 0.04),
                                           ylim = c(0.5, L + 0.5), yaxt = "n", xlab = v, ylab = ""), dots))
    graphics::segments(r$lower[[v]], seq_len(L), r$upper[[v]], seq_len(L), lwd = 6, col = "grey55", lend = 1)
    graphics::points(rep(c(r$lower[[v]], r$upper[[v]]), each = L), rep(seq_len(L), 2L), pch = "|", cex = 1.5)
    if (L > 1L) graphics::axis(2, at = seq_len(L), labels = do.call(paste, c(lapply(lev, as.character), sep = ":")),
                               las = 1, cex.axis = 0.8)
  } else {
    # the pairs of many variables take the title as it is: short, with the
    # constraints on a line of their own
    if (k > 2L) {
      title <- paste0("Design region: the start points in ", paste(c(r$continuous, names(r$levels)), collapse = ", "),
                      if (nrow(r$constraints$A)) paste0("\n", paste(constraint_labels(r), collapse = "; ")))
    }
    args <- c(list(x), dots)
    args$main <- dots$main %||% title
    do.call(plot.quillon_candidates, args)
    return(invisible(x))
  }
  region_notes(r, if (k == 2L && nrow(x$level_grid) > 1L) {
    sprintf("for each of the %d level combinations", nrow(x$level_grid))
  })
  fit_title(title, dots)
  invisible(x)
}

# The support of a design on a region among the region's start points (the
# common picture of R/plot.R), with the outline and the constraint lines of a
# region of two free coordinates drawn in the same plane. TRUE: drawn.
plot_region_design <- function(d, dots) {
  layout <- do.call(draw_design, c(list(d, "design", NULL), dots))
  r <- d$candidates$region
  vars <- plot_variables(d)
  plane <- layout %in% c("grid", "scatter") && !ternary_region(r) && setequal(vars, r$free)
  if (length(r$free) == 2L && (plane || (layout == "mixture" && ternary_region(r)))) {
    draw_region_outline(r, region_map(r, vars))
  }
  TRUE
}
