# Coordinate exchange (Meyer and Nachtsheim 1995) for exact designs on a
# continuous region: the runs move one at a time (and replicated runs also
# together) along lines of the region, each to the best point of the line,
# the criterion of each trial point from a rank-two update of the runs'
# information. Where no such move improves, each run is tried at every point
# of a pool (a lattice of the region and the approximate optimum's support)
# and pairs of runs are moved together, by the same updates.

# Coordinate exchange: every run in turn is moved to the best point of each
# line through it along the search directions of the region (and to the best
# combination of levels), a move taken when the criterion improves by more
# than a relative 1e-14, until a pass over all runs moves none or
# `max_trials` runs have been tried. A pass without a move tries the moves of
# single runs to the points of `pool` (free coordinates Z and level rows g,
# with regressors `pool_F`) and of pairs of runs; the passes go on when one
# improves. At most `cap` runs lie at one point (runs within kCountTolerance
# of each range count as one). On a region with practical levels
# (region(step = )) the runs visit only the allowed values. Returns the runs,
# their loss, the passes and the moves made.
coordinate_exchange <- function(x, setup, Z, g, trace = FALSE, max_passes = 100L, max_trials = kMaxTrials,
                                cap = nrow(Z), pool = NULL, pool_F = NULL) {
  r <- x$region
  lev <- x$level_grid
  n <- nrow(Z)
  eval_F <- function(Z, g) x$evaluate_free(Z, g)
  dirs <- search_directions(r)
  range <- region_ranges(r)
  stepped <- length(r$allowed) > 0L
  state <- exchange_state(setup, eval_F(Z, g))
  moves <- 0L
  passes <- 0L
  trials <- 0L
  converged <- FALSE
  snaps <- 0L
  progress <- run_progress(max_passes)
  # Trial points (rows of Zt, levels gt) that would put more than `cap` runs
  # at one point when the runs `runs` move there.
  over_cap <- function(Zt, gt, runs) {
    if (cap >= n) return(logical(nrow(Zt)))
    others <- setdiff(seq_len(n), runs)
    vapply(seq_len(nrow(Zt)), function(j) {
      near <- g[others] == gt[j]
      if (ncol(Z)) near <- near & rowSums(abs(Z[others, , drop = FALSE] - rep(Zt[j, ], each = length(others))) >
                                            rep(kCountTolerance * range, each = length(others))) == 0
      sum(near) + length(runs) > cap
    }, TRUE)
  }
  # The whole design keeps the cap.
  keeps_cap <- function(Z, g) {
    cap >= n || max(tabulate(point_clusters(Z, g, range, kCountTolerance))) <= cap
  }
  # Moves the runs `runs` (all at one point) to the point z with levels gi
  # (regressors fc) when the criterion, recomputed, confirms the improvement.
  try_move <- function(runs, z, gi, fc) {
    F <- state$F
    F[, runs] <- fc
    value <- exchange_loss(setup, F)
    if (!improves(value, state$value)) return(FALSE)
    if (any(over_cap(matrix(z, 1L), gi, runs))) return(FALSE)
    Z[runs, ] <<- rep(z, each = length(runs))
    g[runs] <<- gi
    state <<- exchange_state(setup, F, value)
    moves <<- moves + 1L
    TRUE
  }
  # The losses of the runs `runs` moved to the points Zt (levels gt), Inf
  # where the cap forbids or the update is not a number.
  trial_losses <- function(runs, Zt, gt, Ft = eval_F(Zt, gt)) {
    loss <- exchange_losses(setup, state, runs, Ft)
    loss[is.na(loss) | over_cap(Zt, gt, runs)] <- Inf
    loss
  }
  # The runs `runs` at one point moved to the best combination of levels and
  # to the best point of each line through it; the number of moves taken.
  try_runs <- function(runs) {
    i <- runs[1L]
    taken <- 0L
    if (nrow(lev) > 1L) {
      Zl <- Z[rep(i, nrow(lev)), , drop = FALSE]
      Fl <- eval_F(Zl, seq_len(nrow(lev)))
      loss <- trial_losses(runs, Zl, seq_len(nrow(lev)), Fl)
      best <- which.min(loss)
      if (best != g[i] && try_move(runs, Z[i, ], best, Fl[, best])) taken <- taken + 1L
    }
    along <- function(v) {
      span <- 1 / max(abs(v) / range)
      seg <- line_segment(r, Z[i, ], v)
      if (seg[2L] - seg[1L] <= 1e-12 * span) return(0L)
      at <- function(t) region_project(r, matrix(Z[i, ], length(t), ncol(Z), byrow = TRUE) + outer(t, v))
      if (stepped) {
        t <- level_steps(r, Z[i, ], v, seg)
        if (!length(t)) return(0L)
        loss <- trial_losses(runs, at(t), rep(g[i], length(t)))
        t <- if (min(loss) < Inf) t[which.min(loss)] else 0
      } else {
        t <- line_search(function(t) trial_losses(runs, at(t), rep(g[i], length(t))), seg, span)
      }
      if (t == 0) return(0L)
      z <- at(t)
      as.integer(try_move(runs, drop(z), g[i], eval_F(z, g[i])[, 1L]))
    }
    for (j in seq_len(nrow(dirs))) taken <- taken + along(dirs[j, ])
    taken
  }
  # Each run moved to the best point of the pool; the number of moves taken.
  pool_losses <- NULL
  pool_moves <- function() {
    if (is.null(pool) || n > kPoolRuns) return(0L)
    taken <- 0L
    pool_losses <<- vector("list", n)
    for (i in seq_len(n)) {
      loss <- trial_losses(i, pool$Z, pool$g, pool_F)
      pool_losses[[i]] <<- loss
      j <- which.min(loss)
      if (length(j) && loss[j] < state$value && try_move(i, pool$Z[j, ], pool$g[j], pool_F[, j])) taken <- taken + 1L
    }
    taken
  }
  # Pairs of runs moved together: each run to each of its kPairTargets best
  # points of the pool, then every other run to its best point among the
  # pool's points that are best for some run; the number of moves taken
  # (at most one).
  pair_moves <- function() {
    if (is.null(pool) || n < 2L || n > kPairRuns) return(0L)
    # pool_moves() found no move: its losses are those of the present runs
    firsts <- pool_losses
    near <- unique(unlist(lapply(firsts, function(l) order(l)[seq_len(min(kPairPool, length(l)))])))
    sub <- location_subset(pool, near)
    sub_F <- pool_F[, near, drop = FALSE]
    for (i in seq_len(n)) {
      loss <- firsts[[i]]
      for (a in order(loss)[seq_len(min(kPairTargets, length(loss)))]) {
        if (!is.finite(loss[a])) next
        saved <- list(Z = Z, g = g, state = state)
        Z[i, ] <<- pool$Z[a, ]
        g[i] <<- pool$g[a]
        state <<- exchange_state(setup, replace_column(state$F, i, pool_F[, a]))
        if (state$fast) {
          for (j in setdiff(seq_len(n), i)) {
            second <- trial_losses(j, sub$Z, sub$g, sub_F)
            b <- which.min(second)
            if (!improves(second[b], saved$state$value)) next
            F <- replace_column(state$F, j, sub_F[, b])
            value <- exchange_loss(setup, F)
            if (improves(value, saved$state$value) && !any(over_cap(sub$Z[b, , drop = FALSE], sub$g[b], j))) {
              Z[j, ] <<- sub$Z[b, ]
              g[j] <<- sub$g[b]
              state <<- exchange_state(setup, F, value)
              moves <<- moves + 1L
              return(1L)
            }
          }
        }
        Z <<- saved$Z
        g <<- saved$g
        state <<- saved$state
      }
    }
    0L
  }
  while (passes < max_passes) {
    passes <- passes + 1L
    moved <- 0L
    start <- Z
    # Consecutive runs at one point (replicates) are first moved together,
    # then the first of them alone. They meet the same trials from the same
    # state as long as nothing moves: when the first stays, so do the rest of
    # its block, which is skipped.
    block_end <- replicate_blocks(Z, g)
    i <- 0L
    while (i < n && trials < max_trials) {
      i <- i + 1L
      trials <- trials + 1L
      before <- moves
      if (block_end[i] > i) moved <- moved + try_runs(i:block_end[i])
      moved <- moved + try_runs(i)
      if (moves == before) i <- block_end[i]
    }
    # The pass's move of all runs together, as one more direction: it follows
    # a valley that lies across the coordinates of several runs, where moves
    # of one coordinate at a time zigzag.
    D <- Z - start
    if (moved && !stepped && ncol(Z) && n <= kJointRuns && max(abs(D) / rep(range, each = n)) > 1e-9) {
      moving <- which(rowSums(D != 0) > 0)
      ends <- vapply(moving, function(i) line_segment(r, Z[i, ], D[i, ]), numeric(2))
      seg <- c(max(ends[1L, ]), min(ends[2L, ]))
      span <- 1 / max(abs(D) / rep(range, each = n))
      rows <- function(t) rep(seq_len(n), length(t))
      at <- function(t) region_project(r, Z[rows(t), , drop = FALSE] + D[rows(t), , drop = FALSE] * rep(t, each = n))
      losses <- function(t) {
        F <- eval_F(at(t), rep(g, length(t)))
        vapply(seq_along(t), function(s) exchange_loss(setup, F[, (s - 1L) * n + seq_len(n), drop = FALSE]), 0)
      }
      if (seg[2L] - seg[1L] > 1e-12 * span) {
        t <- line_search(losses, seg, span)
        if (t != 0) {
          Zt <- at(t)
          Ft <- eval_F(Zt, g)
          value <- exchange_loss(setup, Ft)
          if (improves(value, state$value) && keeps_cap(Zt, g)) {
            Z <- Zt
            state <- exchange_state(setup, Ft, value)
            moves <- moves + 1L
          }
        }
      }
    }
    # Where single runs still move after the first pass, the runs in a box
    # region are moved together by a quasi-Newton method.
    if (moved && !stepped && passes >= 2L && n^2 * ncol(Z) <= kPolishWork) {
      polished <- polish_runs(r, setup, Z, g, state$value, eval_F)
      if (!is.null(polished) && keeps_cap(polished$Z, g)) {
        Z <- polished$Z
        state <- exchange_state(setup, polished$F, polished$value)
        moves <- moves + 1L
      }
    }
    if (trace) {
      cat(sprintf("coordinate exchange, pass %d: %d move%s, criterion %.12g\n", passes, moved,
                  if (moved == 1L) "" else "s", state$value))
    }
    progress(sprintf("coordinate exchange pass %d: %d moves", passes, moved))
    # The limit stops a pass with runs still moving; a whole pass without a
    # move has converged.
    if (trials >= max_trials && (moved || i < n)) break
    # Stuck along every line: moves of a run to a point of the pool, then of
    # two runs together.
    if (!moved && trials < max_trials) {
      moved <- pool_moves()
      if (!moved) moved <- pair_moves()
      if (trace && moved) cat(sprintf("coordinate exchange, pass %d: a move to the pool, criterion %.12g\n", passes,
                                      state$value))
    }
    if (!moved) {
      # Runs at one optimal point that the criterion cannot tell apart: the
      # passes go on from the merged runs, at most three times.
      snapped <- if (snaps < 3L && trials < max_trials && !stepped) {
        snap_runs(r, setup, Z, g, state$value, eval_F)
      }
      if (is.null(snapped)) {
        converged <- TRUE
        break
      }
      snaps <- snaps + 1L
      Z <- snapped$Z
      state <- exchange_state(setup, snapped$F, snapped$value)
    }
  }
  list(Z = Z, g = g, value = state$value, passes = passes, moves = moves, converged = converged,
       limit = if (converged) NA_character_ else if (trials >= max_trials) "run trials" else "passes")
}

# The largest designs whose runs are also moved all together: the joint line
# search evaluates every run at each of its trial points, and the quasi-Newton
# polish evaluates n runs for each of the 2 n k shifts of its gradient (runs
# times free coordinates k), so both are kept to designs where the position
# of each run still counts (beyond them, the moves of single runs remain).
kJointRuns <- 2000L
kPolishWork <- 1e5

# The largest designs whose runs are tried at every point of the pool, and
# in pairs: beyond them the runs of the rounded optimum are many per point,
# and a move of one changes little.
kPoolRuns <- 200L
kPairRuns <- 60L

# The pool points the first run of a pair is moved to (its best ones).
kPairTargets <- 3L
# The best pool points of each run that the second run of a pair is tried at.
kPairPool <- 20L

# The runs tried (each along all its lines) before the exchange stops with
# runs still moving: 100 passes over 100 runs. Large designs from the
# rounding of the region optimum are already close to the best exact design;
# their runs, when they move, move one at a time by small steps, at a cost in
# proportion to the runs for each.
kMaxTrials <- 10000L

# The last run of the block of consecutive runs at the same point and levels
# that each run belongs to.
replicate_blocks <- function(Z, g) {
  n <- nrow(Z)
  if (n < 2L) return(seq_len(n))
  same <- g[-1L] == g[-n]
  if (ncol(Z)) same <- same & rowSums(Z[-1L, , drop = FALSE] != Z[-n, , drop = FALSE]) == 0
  # run i's block ends at the first j >= i that is not followed by a replicate
  ends <- which(!c(same, FALSE))
  ends[findInterval(seq_len(n) - 1L, ends) + 1L]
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

# Whether the criterion value `value` improves on `current` by more than a
# relative 1e-14 (any finite value improves on Inf).
improves <- function(value, current) {
  if (is.na(value) || is.na(current)) return(FALSE)
  if (is.infinite(current) && current > 0) return(is.finite(value))
  value < current - 1e-14 * max(1, abs(current))
}

# The matrix F with its column j replaced by f.
replace_column <- function(F, j, f) {
  F[, j] <- f
  F
}

# The values of t in the segment `seg` where z + t v has the allowed values
# of every variable with practical levels (R/region.R) that the direction v
# changes (0 excluded), in increasing order.
level_steps <- function(r, z, v, seg) {
  x0 <- region_full(r, matrix(z, 1L))[1L, ]
  dv <- region_full(r, matrix(v, 1L))[1L, ] - region_full(r, matrix(0 * v, 1L))[1L, ]
  t <- numeric()
  for (u in names(r$allowed)) {
    if (abs(dv[[u]]) > 1e-14) t <- c(t, (r$allowed[[u]] - x0[[u]]) / dv[[u]])
  }
  if (!length(t)) return(numeric())
  span <- 1 / max(abs(v) / region_ranges(r))
  t <- sort(unique(t[t >= seg[1L] - 1e-12 * span & t <= seg[2L] + 1e-12 * span & abs(t) > 1e-12 * span]))
  if (!length(t)) return(t)
  Zt <- matrix(z, length(t), length(z), byrow = TRUE) + outer(t, v)
  t[region_on_levels(r, Zt) & region_inside(r, Zt)]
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

# The best point of a line: the loss on 41 points of the segment `seg` (and
# at the current point, t = 0), then on 101 points around the best one until
# they are at most 1e-5 of the span apart, then at the vertex of the parabola
# through the best point and its neighbours on that grid (close enough for
# the parabola, far enough apart for their losses to differ well above
# rounding). `losses(t)` gives the losses at the values t; returns the best
# t.
line_search <- function(losses, seg, span) {
  best_t <- 0
  best <- Inf
  take <- function(t) {
    l <- losses(t)
    j <- which.min(l)
    if (length(j) && l[j] < best) {
      best_t <<- t[j]
      best <<- l[j]
    }
    l
  }
  take(unique(c(0, seq(seg[1L], seg[2L], length.out = 41L))))
  if (!is.finite(best)) return(0)
  h <- (seg[2L] - seg[1L]) / 40
  t <- l <- NULL
  while (h > 1e-5 * span) {
    t <- seq(best_t - h, best_t + h, length.out = 101L)
    t <- t[t >= seg[1L] & t <= seg[2L]]
    l <- take(t)
    h <- h / 50
  }
  # The vertex of the parabola through the best point of the last grid and
  # its neighbours there.
  j <- if (length(l)) which.min(l) else integer()
  if (length(j) && l[j] == best && j > 1L && j < length(t)) {
    curv <- l[j - 1L] + l[j + 1L] - 2 * l[j]
    step <- t[j + 1L] - t[j]
    if (is.finite(curv) && curv > 0) take(t[j] + step / 2 * (l[j - 1L] - l[j + 1L]) / curv)
  }
  best_t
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

# The criterion value per run of the runs with regressors F (columns; or of
# the points F with weights `weight`): the engine's value where the total
# information is nonsingular; where it is singular, the value from the
# covariance of the combinations of interest on its range (Inf when they are
# not estimable), as the engine's regularised inverse only approximates it
# there.
exchange_loss <- function(setup, F, weight = rep(1 / ncol(F), ncol(F))) {
  S <- F %*% (weight * t(F)) + setup$base
  if (full_rank(S)) return(criterion_cpp(setup$order, seq_len(ncol(F)), weight, 0L, F, setup$wb, setup$base))
  V <- combination_covariance(S, setup$wb)
  if (is.null(V)) return(Inf)
  ev <- eigen((V + t(V)) / 2, symmetric = TRUE, only.values = TRUE)$values
  if (min(ev) <= 0) return(Inf)
  p <- setup$order
  if (p == 0L) mean(log(ev)) else mean(ev^p)^(1 / p)
}

# The criterion value per run after the c runs `runs`, all at one point with
# regressors f_i, are moved to each column f_c of Fc: by the rank-two update
# of inv(S) (S changes by c (f_c f_c' - f_i f_i')) for D and the A-type
# criteria, with the 2 x 2 matrix W = diag(1, -1) / c + U' inv(S) U,
# U = (f_c, f_i); directly otherwise.
exchange_losses <- function(setup, state, runs, Fc) {
  if (!state$fast) {
    return(vapply(seq_len(ncol(Fc)), function(j) {
      F <- state$F
      F[, runs] <- Fc[, j]
      exchange_loss(setup, F)
    }, 0))
  }
  K <- setup$wb
  h <- nrow(K)
  count <- length(runs)
  fi <- state$F[, runs[1L]]
  Uc <- state$Sinv %*% Fc
  ui <- drop(state$Sinv %*% fi)
  w11 <- 1 / count + colSums(Fc * Uc)
  w12 <- drop(crossprod(Fc, ui))
  w22 <- sum(fi * ui) - 1 / count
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

# Runs within kSnapTolerance (1e-4) of each range of each other (same levels) that the
# criterion cannot tell from runs at one point: each such group moved to its
# mean point when that raises the criterion by at most a relative 1e-13 (the
# exchange stops at improvements of 1e-14, so along a flat direction of the
# criterion it leaves the runs of one optimal point up to about 1e-6 apart).
# Returns the runs, their regressors and value, or NULL when no group moved.
snap_runs <- function(r, setup, Z, g, value, eval_F) {
  n <- nrow(Z)
  if (n < 2L || !ncol(Z)) return(NULL)
  groups <- cluster_groups(Z, g, region_ranges(r), kSnapTolerance)
  groups <- groups[lengths(groups) > 1L]
  changed <- FALSE
  F <- NULL
  for (j in groups) {
    at <- Z[j, , drop = FALSE]
    centre <- region_project(r, matrix(colMeans(at), 1L))
    if (max(abs(at - rep(centre, each = length(j))) / rep(region_ranges(r), each = length(j))) <= 1e-12) {
      next
    }
    trial <- Z
    trial[j, ] <- rep(centre, each = length(j))
    Ft <- eval_F(trial, g)
    v <- exchange_loss(setup, Ft)
    if (is.finite(v) && v <= value + 1e-13 * max(1, abs(value))) {
      Z <- trial
      F <- Ft
      value <- v
      changed <- TRUE
    }
  }
  if (!changed) return(NULL)
  list(Z = Z, F = F, value = value)
}

# All runs of a box region moved together by L-BFGS-B on the criterion, the
# gradient by differences of the criterion (central, one-sided at the bounds)
# with every shifted design evaluated in one batch. Regions with linear
# constraints or mixtures are left to the coordinate exchange. Returns the
# runs, their regressors and value when they improve on `value`, else NULL.
polish_runs <- function(r, setup, Z, g, value, eval_F) {
  if (nrow(r$free_constraints$A) || !ncol(Z)) return(NULL)
  n <- nrow(Z)
  k <- ncol(Z)
  lo <- free_lower(r)
  range <- free_upper(r) - lo
  place <- function(u) matrix(u, n, k) * rep(range, each = n) + rep(lo, each = n)
  loss <- function(u) exchange_loss(setup, eval_F(place(u), g))
  gradient <- function(u) {
    p <- length(u)
    up <- pmin(1e-6, 1 - u)
    down <- pmin(1e-6, u)
    shifted <- matrix(u, p, 2L * p)
    shifted[cbind(seq_len(p), seq_len(p))] <- u + up
    shifted[cbind(seq_len(p), p + seq_len(p))] <- u - down
    F <- eval_F(do.call(rbind, lapply(seq_len(2L * p), function(j) place(shifted[, j]))), rep(g, 2L * p))
    l <- vapply(seq_len(2L * p), function(j) exchange_loss(setup, F[, (j - 1L) * n + seq_len(n), drop = FALSE]), 0)
    (l[seq_len(p)] - l[p + seq_len(p)]) / (up + down)
  }
  u0 <- as.vector((Z - rep(lo, each = n)) / rep(range, each = n))
  fit <- tryCatch(stats::optim(u0, loss, gradient, method = "L-BFGS-B", lower = 0, upper = 1,
                               control = list(factr = 10, pgtol = 0, maxit = 100L)),
                  error = function(e) NULL)
  if (is.null(fit) || !is.finite(fit$value)) return(NULL)
  Zp <- place(pmin(pmax(fit$par, 0), 1))
  Fp <- eval_F(Zp, g)
  v <- exchange_loss(setup, Fp)
  if (!improves(v, value)) return(NULL)
  list(Z = Zp, F = Fp, value = v)
}
