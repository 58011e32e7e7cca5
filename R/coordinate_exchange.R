# Coordinate exchange (Meyer and Nachtsheim 1995) for exact designs on a
# continuous region: the runs move one at a time along lines of the region,
# each to the best point of the line, the criterion of each trial point from
# a rank-two update of the runs' information.

# Coordinate exchange: every run in turn is moved to the best point of each
# line through it along the search directions of the region (and to the best
# combination of levels), a move taken when the criterion improves by more
# than a relative 1e-14, until a pass over all runs moves none. Returns the
# runs, their loss, the passes and the moves made.
coordinate_exchange <- function(x, setup, Z, g, trace = FALSE, max_passes = 100L) {
  r <- x$region
  lev <- x$level_grid
  n <- nrow(Z)
  eval_F <- function(Z, g) x$evaluate(region_points(r, Z, lev[g, , drop = FALSE]))
  dirs <- search_directions(r)
  range <- free_upper(r) - free_lower(r)
  state <- exchange_state(setup, eval_F(Z, g))
  moves <- 0L
  passes <- 0L
  converged <- FALSE
  # Moves run i to the point z with levels gi (regressors fc) when the
  # criterion, recomputed, confirms the improvement.
  try_move <- function(i, z, gi, fc) {
    F <- state$F
    F[, i] <- fc
    value <- exchange_loss(setup, F)
    if (!(value < state$value - 1e-14 * max(1, abs(state$value)))) return(FALSE)
    Z[i, ] <<- z
    g[i] <<- gi
    state <<- exchange_state(setup, F, value)
    moves <<- moves + 1L
    TRUE
  }
  while (passes < max_passes) {
    passes <- passes + 1L
    moved <- 0L
    for (i in seq_len(n)) {
      if (nrow(lev) > 1L) {
        Fl <- eval_F(Z[rep(i, nrow(lev)), , drop = FALSE], seq_len(nrow(lev)))
        loss <- exchange_losses(setup, state, i, Fl)
        best <- which.min(loss)
        if (best != g[i] && try_move(i, Z[i, ], best, Fl[, best])) moved <- moved + 1L
      }
      along <- function(v) {
        span <- 1 / max(abs(v) / range)
        seg <- line_segment(r, Z[i, ], v)
        if (seg[2L] - seg[1L] <= 1e-12 * span) return(0L)
        losses_at <- function(t) {
          P <- region_project(r, matrix(Z[i, ], length(t), ncol(Z), byrow = TRUE) + outer(t, v))
          Ft <- eval_F(P, rep(g[i], length(t)))
          list(loss = exchange_losses(setup, state, i, Ft), F = Ft, P = P)
        }
        best <- line_search(losses_at, seg, span)
        as.integer(best$t != 0 && try_move(i, best$z, g[i], best$f))
      }
      before <- Z[i, ]
      for (j in seq_len(nrow(dirs))) moved <- moved + along(dirs[j, ])
      # The run's whole move in this pass, as one more direction: it follows
      # a valley that lies across the coordinates.
      step <- Z[i, ] - before
      if (length(step) > 1L && max(abs(step) / range) > 1e-9) moved <- moved + along(step)
    }
    if (trace) {
      cat(sprintf("coordinate exchange, pass %d: %d move%s, criterion %.12g\n", passes, moved,
                  if (moved == 1L) "" else "s", state$value))
    }
    if (!moved) {
      converged <- TRUE
      break
    }
  }
  list(Z = Z, g = g, value = state$value, passes = passes, moves = moves, converged = converged)
}

# The directions a run moves along, in free coordinates (rows): each free
# coordinate; for a mixture also every pair of components traded against
# each other (the free coordinate of a component alone trades it against the
# component left out).
search_directions <- function(r) {
  k <- length(r$free)
  dirs <- diag(1, k)
  if (!is.null(r$mixture)) {
    comp <- match(intersect(r$free, r$mixture), r$free)
    if (length(comp) >= 2L) {
      pairs <- utils::combn(comp, 2L)
      extra <- matrix(0, ncol(pairs), k)
      extra[cbind(seq_len(ncol(pairs)), pairs[1L, ])] <- 1
      extra[cbind(seq_len(ncol(pairs)), pairs[2L, ])] <- -1
      dirs <- rbind(dirs, extra)
    }
  }
  dirs[, , drop = FALSE]
}

# The values of t with z + t v in the region: an interval containing 0.
line_segment <- function(r, z, v) {
  lo <- free_lower(r) - z
  up <- free_upper(r) - z
  moving <- v != 0
  ends <- cbind(lo[moving] / v[moving], up[moving] / v[moving])
  tmin <- max(pmin(ends[, 1L], ends[, 2L]))
  tmax <- min(pmax(ends[, 1L], ends[, 2L]))
  A <- r$free_constraints$A
  if (nrow(A)) {
    av <- drop(A %*% v)
    slack <- r$free_constraints$b - drop(A %*% z)
    tiny <- 1e-14 * sqrt(sum(v^2)) * sqrt(rowSums(A^2))
    up_rows <- av > tiny
    down_rows <- av < -tiny
    if (any(up_rows)) tmax <- min(tmax, slack[up_rows] / av[up_rows])
    if (any(down_rows)) tmin <- max(tmin, slack[down_rows] / av[down_rows])
  }
  c(min(tmin, 0), max(tmax, 0))
}

# The best point of a line: the loss on 21 points of the segment (and at the
# current point, t = 0), then on finer grids around the best one until they
# are 1e-6 of the span apart, then the vertex of the parabola through the
# best point and its neighbours. `losses_at(t)` gives the losses, regressors
# and points at the values t.
line_search <- function(losses_at, seg, span) {
  best <- list(t = 0, loss = Inf)
  take <- function(t) {
    ev <- losses_at(t)
    j <- which.min(ev$loss)
    if (length(j) && ev$loss[j] < best$loss) best <<- list(t = t[j], loss = ev$loss[j], z = ev$P[j, ], f = ev$F[, j])
    ev$loss
  }
  take(unique(c(0, seq(seg[1L], seg[2L], length.out = 21L))))
  if (!is.finite(best$loss)) return(list(t = 0))
  h <- (seg[2L] - seg[1L]) / 20
  while (h > 1e-6 * span) {
    take(seq(max(seg[1L], best$t - h), min(seg[2L], best$t + h), length.out = 11L))
    h <- h / 5
  }
  # The vertex of the parabola through the best point and its neighbours.
  t0 <- best$t
  if (t0 - h >= seg[1L] && t0 + h <= seg[2L]) {
    l <- take(c(t0 - h, t0 + h))
    curv <- l[1L] + l[2L] - 2 * best$loss
    if (all(is.finite(l)) && curv > 0) {
      tv <- t0 + h / 2 * (l[1L] - l[2L]) / curv
      if (abs(tv - t0) < h) take(tv)
    }
  }
  best
}

# The quantities the exchanges need for the runs with regressors F (columns):
# the criterion value per run, and for D and the A-type criteria (orders 0
# and 1) with nonsingular total information S = F F' + n B, the inverse of S,
# V = K inv(S) K' and, for D, inv(V).
exchange_state <- function(setup, F, value = exchange_loss(setup, F)) {
  n <- ncol(F)
  S <- tcrossprod(F) + n * setup$base
  S <- (S + t(S)) / 2
  state <- list(F = F, value = value, fast = FALSE)
  if (!setup$order %in% c(0L, 1L) || !is.finite(value)) return(state)
  R <- tryCatch(chol(S), error = function(e) NULL)
  if (is.null(R) || min(diag(R))^2 < 1e-12 * max(diag(R))^2) return(state)
  Sinv <- chol2inv(R)
  K <- setup$wb
  V <- K %*% Sinv %*% t(K)
  V <- (V + t(V)) / 2
  state$Sinv <- Sinv
  state$V <- V
  state$fast <- TRUE
  if (setup$order == 0L) {
    Q <- tryCatch(solve(V), error = function(e) NULL)
    if (is.null(Q)) state$fast <- FALSE else state$Q <- Q
  }
  state
}

# The criterion value per run of the runs with regressors F.
exchange_loss <- function(setup, F) {
  n <- ncol(F)
  criterion_cpp(setup$order, seq_len(n), rep(1 / n, n), 0L, F, setup$wb, setup$base)
}

# The criterion value per run after run i is replaced by each column of Fc:
# by the rank-two update of inv(S) for D and the A-type criteria, with the
# 2 x 2 matrix W = diag(1, -1) + U' inv(S) U, U = (f_c, f_i); directly
# otherwise.
exchange_losses <- function(setup, state, i, Fc) {
  if (!state$fast) {
    return(vapply(seq_len(ncol(Fc)), function(j) {
      F <- state$F
      F[, i] <- Fc[, j]
      exchange_loss(setup, F)
    }, 0))
  }
  K <- setup$wb
  h <- nrow(K)
  fi <- state$F[, i]
  Uc <- state$Sinv %*% Fc
  ui <- drop(state$Sinv %*% fi)
  w11 <- 1 + colSums(Fc * Uc)
  w12 <- drop(crossprod(Fc, ui))
  w22 <- sum(fi * ui) - 1
  det_w <- w11 * w22 - w12^2
  KUc <- K %*% Uc
  Kui <- drop(K %*% ui)
  if (setup$order == 0L) {
    # det(V') = det(V) det(W - A' inv(V) A) / det(W), A = K inv(S) U.
    QKui <- drop(state$Q %*% Kui)
    b11 <- colSums(KUc * (state$Q %*% KUc))
    b12 <- drop(crossprod(KUc, QKui))
    b22 <- sum(Kui * QKui)
    ratio <- ((w11 - b11) * (w22 - b22) - (w12 - b12)^2) / det_w
    out <- rep(Inf, length(ratio))
    ok <- is.finite(ratio) & ratio > 0
    out[ok] <- state$value + log(ratio[ok]) / h
  } else {
    # tr(V') = tr(V) - tr(inv(W) A'A).
    a11 <- colSums(KUc^2)
    a12 <- drop(crossprod(KUc, Kui))
    a22 <- sum(Kui^2)
    tr_v <- sum(diag(state$V))
    tr_new <- tr_v - (w22 * a11 - 2 * w12 * a12 + w11 * a22) / det_w
    out <- state$value * tr_new / tr_v
    out[!(tr_new > 0)] <- Inf
  }
  out[!is.finite(out) | det_w == 0] <- Inf
  out
}
