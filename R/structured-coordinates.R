# The continuous coordinate exchange of blocked and split-plot designs on a
# region (Jones and Goos 2007): after the exchange on the region's lattice
# (R/structured-exchange.R), every continuous coordinate is optimised over
# the whole interval the region allows it, with the others held: the
# coordinate of a variable held within a group (a whole plot, a sub-plot)
# for all runs of the group at once, that of any other variable run by run.
# Each search tries 11 equally spaced values of the interval and refines the
# best by golden-section search; a move is kept only when it lowers the
# criterion. Passes repeat until one improves nothing (at most `max_passes`).
# The components of a mixture are not independent coordinates: their runs
# keep the lattice's points.

# The interval of coordinate j of the free coordinates of the points `Z`
# (rows; all of them must stay in the region): the bounds cut by A z <= b.
coordinate_interval <- function(r, Z, j) {
  lo <- free_lower(r)[j]
  up <- free_upper(r)[j]
  A <- r$free_constraints$A
  b <- r$free_constraints$b
  for (i in seq_len(nrow(A))) {
    a <- A[i, j]
    if (abs(a) <= 1e-15) next
    slack <- b[i] - drop(Z[, -j, drop = FALSE] %*% A[i, -j])
    if (a > 0) up <- min(up, slack / a) else lo <- max(lo, slack / a)
  }
  c(lo, up)
}

# Refines the runs `at` (list(Z, g), one row per run) of a structured design:
# `held[[j]]` the group of every run within which free coordinate j keeps
# one value (NULL: set per run), `regressors(Z, g)` the columns of runs,
# `loss(F)` the criterion of the runs' columns F (p x runs); a trial
# evaluates the columns of the runs it moves only. Returns list(at, moves,
# passes, loss).
refine_coordinates <- function(r, at, held, regressors, loss, max_passes = 10L) {
  Z <- at$Z
  g <- at$g
  k <- ncol(Z)
  range <- region_ranges(r)
  F <- regressors(Z, g)
  current <- loss(F)
  moves <- 0L
  passes <- 0L
  golden <- (sqrt(5) - 1) / 2
  columns_at <- function(rows, j, v) {
    Zr <- Z[rows, , drop = FALSE]
    Zr[, j] <- v
    regressors(Zr, g[rows])
  }
  try_value <- function(rows, j, v) {
    Ft <- F
    Ft[, rows] <- columns_at(rows, j, v)
    loss(Ft)
  }
  repeat {
    passes <- passes + 1L
    improved <- FALSE
    for (j in seq_len(k)) {
      units <- if (is.null(held[[j]])) as.list(seq_len(nrow(Z))) else unname(split(seq_len(nrow(Z)), held[[j]]))
      for (rows in units) {
        interval <- coordinate_interval(r, Z[rows, , drop = FALSE], j)
        if (!(interval[2L] - interval[1L] > 1e-9 * range[j])) next
        grid <- seq(interval[1L], interval[2L], length.out = 11L)
        values <- vapply(grid, function(v) try_value(rows, j, v), numeric(1L))
        if (!any(is.finite(values))) next
        best <- which.min(values)
        # golden-section search in the bracket around the best grid value
        a <- grid[max(1L, best - 1L)]
        b <- grid[min(11L, best + 1L)]
        x1 <- b - golden * (b - a)
        x2 <- a + golden * (b - a)
        f1 <- try_value(rows, j, x1)
        f2 <- try_value(rows, j, x2)
        while (b - a > 1e-6 * range[j]) {
          if (isTRUE(f1 <= f2)) {
            b <- x2
            x2 <- x1
            f2 <- f1
            x1 <- b - golden * (b - a)
            f1 <- try_value(rows, j, x1)
          } else {
            a <- x1
            x1 <- x2
            f1 <- f2
            x2 <- a + golden * (b - a)
            f2 <- try_value(rows, j, x2)
          }
        }
        candidates <- c(grid[best], x1, x2)
        found <- c(values[best], f1, f2)
        pick <- which.min(found)
        if (improves(found[pick], current)) {
          F[, rows] <- columns_at(rows, j, candidates[pick])
          Z[rows, j] <- candidates[pick]
          current <- found[pick]
          moves <- moves + 1L
          improved <- TRUE
        }
      }
    }
    if (!improved || passes >= max_passes) break
  }
  list(at = list(Z = Z, g = g), moves = moves, passes = passes, loss = current)
}
