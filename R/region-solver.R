# The approximate problem on a continuous region (space_solve() of
# R/region-space.R): the fast solver on a finite set of points, local maxima
# of the sensitivity added and support points moved to them, until the
# efficiency bound over the region reaches the target and the support no
# longer moves (or max_iter rounds have run); then a global check of the
# largest sensitivity. Searches and polish move points along the faces of
# the region's polytope (R/region-faces.R). Also the searches that check a
# design over the region (global_check()).

region_solve <- function(x, setup, control) {
  r <- x$region
  range <- region_ranges(r)
  points_of <- function(Z, g) region_points(r, Z, x$level_grid[g, , drop = FALSE])
  eval_F <- x$evaluate_free %||% function(Z, g) x$evaluate(points_of(Z, g))
  h <- nrow(setup$wb)
  # Weights on the finite sets: to the arithmetic's precision for small
  # models; a hundredth of the target's slack for large ones.
  inner <- if (length(x$parameters) <= 20L) 1 - 1e-12 else 1 - (1 - control$efficiency) / 100
  sensitivity_at <- function(info) {
    function(Z, g) directional_deriv_cpp(setup$order, setup$wb, 0L, eval_F(Z, g), info, setup$base)[, 1]
  }
  solve <- function(P, init) {
    F <- eval_F(P$Z, P$g)
    sol <- randomized_exchange_cpp(setup$order, setup$wb, 0L, F, setup$base, init, inner, control$max_iter,
                                   FALSE, control$seed)
    idx <- sol$index
    info <- symmetric_part(F[, idx, drop = FALSE] %*% (sol$weight * t(F[, idx, drop = FALSE])))
    d <- directional_deriv_cpp(setup$order, setup$wb, 0L, F, info, setup$base)[, 1]
    list(index = idx, weight = sol$weight, value = sol$value, d = d, max_d = max(d), dfun = sensitivity_at(info),
         bound = function(max_d) single_bound(setup$order, sol$value, max_d, h), F = F)
  }
  polish <- function(sol, Z, g) {
    grad_at <- function(Z, g, info) sensitivity_gradient(r, Z, g, sensitivity_at(info))$G
    newton_polish(r, setup, eval_F, Z, g, grad_at, range)
  }
  run <- region_rounds(x, x$start, integer(), solve, polish, length(x$parameters), kMergeTolerance, control)
  sol <- run$solution
  # The design: the support among the points explored last (`points`, with
  # their regressors `F`).
  list(points = run$points, F = sol$F, index = sol$index, weight = sol$weight, value = sol$value,
       max_d = run$max_d, rounds = run$rounds, settled = run$settled, limited = run$limited, stuck = run$stuck,
       search = run$search)
}

# The rounds of a design on a region, for one criterion or several: weigh the
# finite point set P, maximise the sensitivity locally from every support
# point and the best other points, move the support near the
# optimum, add the maxima, until the bound reaches the target and the support
# settles; then the global check of the region.  `n_parameters` (the
# largest model's) sets how many of the best points start local searches.
# - `solve(P, init)` gives the design on P (`init`: the rows to start from):
#   its `index`, `weight`, `value`, sensitivities `d` at P and their maximum
#   `max_d`, the sensitivity `dfun(Z, g)` anywhere in the region and the
#   efficiency bound `bound(max_d)` for a largest sensitivity.
# - `polish(solution, Z, g)` moves merged support points and their weights
#   together (NULL: not moved); `polish = NULL` never moves them.
# - The support has stalled when it moves by at most `stall_tol` of the ranges
#   and no less than half as much as in the round before (a flat criterion).
# Rounds without a rise of the bound after which the rounds end.
kStuckRounds <- 10L

region_rounds <- function(x, P, init, solve, polish, n_parameters, stall_tol, control, max_rounds = 60L) {
  r <- x$region
  lev <- x$level_grid
  k <- length(r$free)
  range <- region_ranges(r)
  target <- control$efficiency
  rounds <- 0L
  settled <- FALSE
  limited <- FALSE
  search <- NULL
  last_moved <- Inf
  # Rounds whose bound no longer rises over the best one: on an
  # ill-conditioned problem the bound can hover below a target that rounding
  # keeps out of reach, and further rounds only move the support back and
  # forth. After kStuckRounds of them the rounds end as when out of rounds.
  best_bound <- -Inf
  best_round <- 0L
  stuck <- FALSE
  progress <- run_progress(max_rounds)
  repeat {
    rounds <- rounds + 1L
    sol <- solve(P, init)
    idx <- sol$index
    w <- sol$weight
    max_d <- sol$max_d
    if (k == 0L) {
      settled <- TRUE
      search <- list(dimension = 0L, max_d = max_d)
      break
    }
    others <- setdiff(order(-sol$d), idx)
    others <- others[seq_len(min(length(others), max(20L, 2L * n_parameters)))]
    starts <- c(idx, others)
    lm <- local_maximise(r, P$Z[starts, , drop = FALSE], P$g[starts], sol$dfun)
    # These maxima (from every support point of this design) serve the
    # global check of the same design.
    searched <- lm
    moved <- max(abs(lm$Z[seq_along(idx), , drop = FALSE] - P$Z[idx, , drop = FALSE]) /
                   rep(range, each = length(idx)))
    max_d <- max(max_d, lm$d, na.rm = TRUE)
    bound <- sol$bound(max_d)
    if (control$trace) {
      cat(sprintf("round %d: %d points, support %d, bound %.10f, moved %.2e\n", rounds, nrow(P$Z), length(idx),
                  bound, moved))
    }
    progress(sprintf("region round %d: efficiency bound %.6f", rounds, bound))
    if (bound > best_bound * (1 + 1e-12)) {
      best_bound <- bound
      best_round <- rounds
    }
    stuck <- bound < target && rounds - best_round >= kStuckRounds
    add <- lm$d > -1e-9 * max(1, abs(sol$value))
    add[seq_along(idx)] <- TRUE
    idx_moved <- length(idx)
    # max_iter caps the rounds too: at the limit the rounds stop with the
    # global check of the design they have.
    limited <- rounds >= control$max_iter
    if (!limited && !is.null(polish) && bound >= 1 - 1e-3 && moved > kSettleTolerance) {
      # Near the optimum: merge clusters of support points (weighted mean),
      # then move the support points and weights together.
      cl <- merge_weighted(P$Z[idx, , drop = FALSE], P$g[idx], w, range, kPolishMergeTolerance)
      pol <- polish(sol, cl$Z, cl$g)
      if (!is.null(pol)) {
        lm$Z <- rbind(pol$Z, lm$Z[-seq_along(idx), , drop = FALSE])
        lm$g <- c(pol$g, lm$g[-seq_along(idx)])
        lm$d <- c(rep(0, nrow(pol$Z)), lm$d[-seq_along(idx)])
        add <- c(rep(TRUE, nrow(pol$Z)), add[-seq_along(idx)])
        idx_moved <- nrow(pol$Z)
      }
    }
    stalled <- moved <= stall_tol && moved >= 0.5 * last_moved
    last_moved <- moved
    final <- bound >= target && (moved <= kSettleTolerance || stalled)
    if (final || limited || stuck || rounds >= max_rounds) {
      # Global check: does anything in the region beat the support?  (Out of
      # rounds, or at the iteration limit, the bound of the last design still
      # comes from it.)
      gc <- global_check(r, lev, seq_len(n_parameters), sol$dfun, P$Z[idx, , drop = FALSE], P$g[idx],
                         searched = searched)
      max_d <- max(max_d, gc$max_d)
      bound <- sol$bound(max_d)
      search <- search_record(r, lev, max_d, gc)
      if (final && bound >= target) {
        settled <- TRUE
        limited <- FALSE
        break
      }
      if (limited || stuck || rounds >= max_rounds) break
      high <- gc$d > 0
      lm$Z <- rbind(lm$Z, gc$Z[high, , drop = FALSE])
      lm$g <- c(lm$g, gc$g[high])
      add <- c(add, rep(TRUE, sum(high)))
    }
    # Maxima first: a support point whose maximum lies within the merging
    # distance is replaced by it (moved), otherwise both are kept.
    Z <- rbind(lm$Z[add, , drop = FALSE], P$Z[idx, , drop = FALSE])
    g <- c(lm$g[add], P$g[idx])
    keep <- distinct_points(Z, g, range, kMergeTolerance)
    P <- list(Z = Z[keep, , drop = FALSE], g = g[keep])
    init <- seq_len(sum(keep[seq_len(idx_moved)]))
  }
  list(solution = sol, points = P, max_d = max_d, rounds = rounds, settled = settled, limited = limited,
       stuck = stuck && !settled,
       search = search)
}

# Local maxima of the sensitivity from many starts at once: gradient ascent
# with Barzilai-Borwein steps along the gradient projected onto the
# directions the point may move in (tangent_projection(),
# R/region-faces.R): a point on a face moves along it, stops at the next
# face it meets (the step is cut there) and leaves a face when the gradient
# points inside. A step is accepted only when it raises d. Gradients by
# differences of d (central, or second-order one-sided at the bounds), all
# starts and all stencil points in one evaluation; the steps in unit
# coordinates (each free coordinate over its range).
local_maximise <- function(r, Z, g, dfun, iterations = 300L) {
  n <- nrow(Z)
  k <- ncol(Z)
  P <- region_polytope(r)
  lo <- P$lower
  range <- P$range
  to_z <- function(U) rep(lo, each = nrow(U)) + U * rep(range, each = nrow(U))
  value_grad <- function(U, g) {
    s <- sensitivity_gradient(r, to_z(U), g, dfun)
    G <- s$G * rep(range, each = nrow(U))
    G[!is.finite(G)] <- 0
    list(d = s$d, G = G, H = s$H * rep(range^2, each = nrow(U)), D = tangent_projection(P, U, G))
  }
  U <- (Z - rep(lo, each = n)) / rep(range, each = n)
  cur <- value_grad(U, g)
  d <- cur$d
  G <- cur$G
  D <- cur$D$direction
  reach <- cur$D$reach
  dnorm <- row_max(abs(D))
  alpha <- ifelse(dnorm > 0, 0.05 / pmax(dnorm, 1e-300), 0)
  # where d curves down in every coordinate the first step is the shortest
  # of the coordinates' Newton steps, from the second differences of the
  # same stencil
  curv <- -cur$H
  newton <- row_max(curv)
  down <- dnorm > 0 & is.finite(newton) & rowSums(curv > 0) == k
  alpha[down] <- 1 / newton[down]
  active <- dnorm > 0 & is.finite(d)
  fails <- integer(n)
  for (it in seq_len(iterations)) {
    act <- which(active)
    if (!length(act)) break
    step <- pmin(alpha[act], reach[act])
    Ua <- U[act, , drop = FALSE]
    Un <- pmin(pmax(Ua + step * D[act, , drop = FALSE], 0), 1)
    s <- Un - Ua
    tiny <- row_max(abs(s)) <= 1e-13
    new <- value_grad(Un, g[act])
    # Near a maximum d no longer changes measurably: a step that keeps d
    # within rounding and shrinks the projected gradient is taken too.
    noise <- 1e-13 * pmax(1, abs(d[act]))
    dn_old <- sqrt(rowSums(D[act, , drop = FALSE]^2))
    dn_new <- sqrt(rowSums(new$D$direction^2))
    better <- is.finite(new$d) & !tiny & (new$d > d[act] + noise | (new$d >= d[act] - noise & dn_new < dn_old))
    ok <- act[better]
    if (length(ok)) {
      sb <- s[better, , drop = FALSE]
      yb <- new$G[better, , drop = FALSE] - G[ok, , drop = FALSE]
      sy <- rowSums(sb * yb)
      ss <- rowSums(sb^2)
      small <- row_max(abs(sb)) <= 1e-12 | row_max(abs(new$D$direction[better, , drop = FALSE])) == 0
      U[ok, ] <- Un[better, , drop = FALSE]
      d[ok] <- new$d[better]
      G[ok, ] <- new$G[better, , drop = FALSE]
      D[ok, ] <- new$D$direction[better, , drop = FALSE]
      reach[ok] <- new$D$reach[better]
      alpha[ok] <- ifelse(sy < 0, ss / -sy, pmax(alpha[ok], step[better]) * 4)
      fails[ok] <- 0L
      active[ok[small]] <- FALSE
    }
    bad <- act[!better]
    if (length(bad)) {
      alpha[bad] <- step[!better] / 4
      fails[bad] <- fails[bad] + 1L
      active[bad[tiny[!better] | fails[bad] > 30L]] <- FALSE
    }
  }
  list(Z = to_z(U), g = g, d = d)
}

# A final pass over the region: the vertices of its polytope and points on
# its edges and faces (R/region-faces.R), quasi-random points and the
# lattice of the bounds and midpoints, on every level combination; local
# maximisation from every support point, the best points inside and the
# best point of each of the best faces.
global_check <- function(r, lev, parameters, dfun, Zs, gs, searched = NULL) {
  k <- length(r$free)
  lo <- free_lower(r)
  up <- free_upper(r)
  N <- if (k <= 3L) 4096L else 20000L
  Q <- halton_cached(N, k, skip = 1000L) * rep(up - lo, each = N) + rep(lo, each = N)
  if (3^k <= 1e4) {
    axes <- lapply(seq_len(k), function(j) c(lo[j], (lo[j] + up[j]) / 2, up[j]))
    Q <- rbind(as.matrix(expand.grid(axes, KEEP.OUT.ATTRS = FALSE)), Q)
  }
  dimnames(Q) <- NULL
  Q <- Q[region_inside(r, Q, tol = 0), , drop = FALSE]
  faces <- region_faces(r)
  fp <- face_points(r, faces)
  X <- rbind(Q, fp$Z)
  # where each point lies: 0 inside, -1 a vertex, i > 0 face i
  where <- c(integer(nrow(Q)), ifelse(fp$face == 0L, -1L, fp$face))
  best_Z <- NULL
  best_g <- integer()
  n_best <- max(10L, min(50L, length(parameters)))
  n_faces <- max(60L, 2L * length(parameters))
  max_d <- -Inf
  for (i in seq_len(nrow(lev))) {
    d <- numeric(nrow(X))
    for (first in seq(1L, nrow(X), by = 20000L)) {
      block <- first:min(nrow(X), first + 19999L)
      d[block] <- dfun(X[block, , drop = FALSE], rep(i, length(block)))
    }
    max_d <- max(max_d, d)
    inside <- which(where == 0L)
    top <- inside[order(-d[inside])[seq_len(min(n_best, length(inside)))]]
    # the best point of every face and every vertex, the best of them
    on <- which(where != 0L & is.finite(d))
    on <- on[order(-d[on])]
    on <- on[where[on] < 0L | !duplicated(where[on])]
    top <- c(top, on[seq_len(min(n_faces, length(on)))])
    best_Z <- rbind(best_Z, X[top, , drop = FALSE])
    best_g <- c(best_g, rep(i, length(top)))
  }
  # `searched`: maxima already found by local maximisation of the same
  # sensitivity from the support points (Zs) and others; only the best
  # points of the pass remain to be started from.
  if (is.null(searched)) {
    Zs <- rbind(Zs, best_Z)
    gs <- c(gs, best_g)
    lm <- local_maximise(r, Zs, gs, dfun)
    starts <- nrow(Zs)
  } else {
    lm <- local_maximise(r, best_Z, best_g, dfun)
    lm <- list(Z = rbind(searched$Z, lm$Z), g = c(searched$g, lm$g), d = c(searched$d, lm$d))
    starts <- nrow(lm$Z)
  }
  list(max_d = max(max_d, lm$d, na.rm = TRUE), Z = lm$Z, g = lm$g, d = lm$d, points = nrow(Q) * nrow(lev),
       starts = starts, faces = faces$counts, complete = faces$complete, lattice = 3^k <= 1e4)
}

# The numbers of a search of the region for its status (search_sentence(),
# R/status.R), from the result of global_check().
search_record <- function(r, lev, max_d, gc) {
  list(dimension = length(r$free), max_d = max_d, points = gc$points, starts = gc$starts, levels = nrow(lev),
       faces = gc$faces, complete = gc$complete, lattice = gc$lattice)
}

# Polish of the support: Newton's method on the stationarity of the
# sensitivity at every support point along the directions its active bounds
# and constraints leave free, with the weights re-solved for every position
# (positions and weights move together). The Jacobian is taken by
# differences; a step is kept only when the criterion does not get worse.
# Another criterion gives `weights_at(X, g)`: its optimal weights `w` on the
# points X, its value there `value` (a loss) and the gradient `G` of its
# sensitivity at X. Returns the polished points (rows Z, levels g) and their
# weights w, or NULL when there is nothing to move.
newton_polish <- function(r, setup, eval_F, Z, g, grad_at, range, max_unknowns = 120L, iterations = 6L,
                          weights_at = NULL) {
  k <- ncol(Z)
  n <- nrow(Z)
  # The directions each point may move in: the null space of the rows of the
  # polytope it lies on, in unit coordinates (each coordinate over its
  # range), so that a step t moves the point by range * (basis %*% t) and
  # the stationarity equations are the derivatives along the same directions.
  P <- region_polytope(r)
  slack <- rep(P$e, each = n) - ((Z - rep(P$lower, each = n)) / rep(P$range, each = n)) %*% t(P$C)
  bases <- lapply(seq_len(n), function(i) {
    on <- slack[i, ] <= 1e-9
    if (!any(on)) return(diag(k))
    q <- qr(t(P$C[on, , drop = FALSE]))
    if (q$rank >= k) return(matrix(0, k, 0))
    qr.Q(q, complete = TRUE)[, -seq_len(q$rank), drop = FALSE]
  })
  sizes <- vapply(bases, ncol, 1L)
  u <- sum(sizes)
  if (u == 0L || u > max_unknowns) return(NULL)
  owner <- rep(seq_len(n), sizes)
  place <- function(t) {
    X <- Z
    for (i in which(sizes > 0L)) X[i, ] <- Z[i, ] + range * drop(bases[[i]] %*% t[owner == i])
    X
  }
  state <- function(t) {
    X <- place(t)
    if (!all(region_inside(r, X, tol = 1e-9))) return(NULL)
    X <- region_project(r, X)
    if (!is.null(weights_at)) {
      s <- weights_at(X, g)
      eq <- unlist(lapply(which(sizes > 0L), function(i) drop(crossprod(bases[[i]], s$G[i, ] * range))))
      return(list(X = X, w = s$w, value = s$value, eq = eq))
    }
    F <- eval_F(X, g)
    # The weights on these positions by the Newton weight optimiser: the
    # support is fixed, so no exchanges are needed.
    sol <- optimize_weights_cpp(setup$order, setup$wb, 0L, F, setup$base, 1L)
    w <- numeric(n)
    w[sol$index] <- sol$weight
    info <- symmetric_part(F %*% (w * t(F)))
    G <- grad_at(X, g, info)
    eq <- unlist(lapply(which(sizes > 0L), function(i) drop(crossprod(bases[[i]], G[i, ] * range))))
    list(X = X, w = w, value = sol$value, eq = eq)
  }
  # Points whose weight vanishes leave the polish, which goes on with the
  # others for the iterations left (the searches of the next round find such
  # points again where they count): the weights are re-solved at every trial
  # position, and there the solver would drop them one by one each time.
  without_vanished <- function(cur, left) {
    keep <- cur$w > 0
    if (all(keep) || !any(keep)) return(NULL)
    narrowed <- list(Z = cur$X[keep, , drop = FALSE], g = g[keep], w = cur$w[keep])
    if (left < 1L) return(narrowed)
    newton_polish(r, setup, eval_F, narrowed$Z, narrowed$g, grad_at, range, max_unknowns, left, weights_at) %||%
      narrowed
  }
  t <- numeric(u)
  cur <- state(t)
  if (is.null(cur)) return(NULL)
  narrowed <- without_vanished(cur, iterations)
  if (!is.null(narrowed)) return(narrowed)
  h <- 1e-6
  for (it in seq_len(iterations)) {
    J <- matrix(0, u, u)
    for (j in seq_len(u)) {
      hj <- h
      s <- state(replace(t, j, t[j] + hj))
      if (is.null(s)) {
        hj <- -h
        s <- state(replace(t, j, t[j] + hj))
      }
      if (is.null(s)) return(list(Z = cur$X, g = g, w = cur$w))
      J[, j] <- (s$eq - cur$eq) / hj
    }
    delta <- tryCatch(-qr.solve(J, cur$eq), error = function(e) NULL)
    if (is.null(delta) || any(!is.finite(delta))) break
    accepted <- FALSE
    for (half in 0:8) {
      nxt <- state(t + delta)
      if (!is.null(nxt) && nxt$value <= cur$value + 1e-14 * max(1, abs(cur$value))) {
        accepted <- TRUE
        break
      }
      delta <- delta / 2
    }
    if (!accepted) break
    t <- t + delta
    cur <- nxt
    narrowed <- without_vanished(cur, iterations - it)
    if (!is.null(narrowed)) return(narrowed)
    # Done when the step is negligible or the stationarity equations hold to
    # the precision of their differences.
    if (max(abs(delta)) <= 1e-12 || max(abs(cur$eq)) <= 1e-9 * max(1, abs(cur$value))) break
  }
  list(Z = cur$X, g = g, w = cur$w)
}

# The sensitivity and its gradient in the free coordinates at the rows of Z:
# differences of d, central inside and second-order one-sided at the bounds,
# every stencil point of every row in one evaluation of `dfun`.
sensitivity_gradient <- function(r, Z, g, dfun) {
  k <- ncol(Z)
  lo <- free_lower(r)
  up <- free_upper(r)
  step <- 1e-5 * (up - lo)
  m <- nrow(Z)
  Hm <- matrix(rep(step, each = m), m)
  at_up <- Z + Hm > rep(up, each = m)
  at_lo <- Z - Hm < rep(lo, each = m)
  # central: -h, +h; at an upper bound: -h, -2h; at a lower bound: +h, +2h
  lo_only <- at_lo & !at_up
  o1 <- -Hm
  o1[lo_only] <- Hm[lo_only]
  o2 <- Hm
  o2[at_up] <- -2 * Hm[at_up]
  o2[lo_only] <- 2 * Hm[lo_only]
  big <- Z
  for (j in seq_len(k)) {
    A <- Z
    A[, j] <- Z[, j] + o1[, j]
    B <- Z
    B[, j] <- Z[, j] + o2[, j]
    big <- rbind(big, A, B)
  }
  v <- dfun(big, rep(g, 2L * k + 1L))
  d0 <- v[seq_len(m)]
  G <- matrix(0, m, k)
  H <- matrix(0, m, k)
  for (j in seq_len(k)) {
    a <- v[m * (2L * j - 1L) + seq_len(m)]
    b <- v[m * (2L * j) + seq_len(m)]
    hj <- step[j]
    gj <- (b - a) / (2 * hj)
    u <- at_up[, j]
    l <- lo_only[, j]
    if (any(u)) gj[u] <- (3 * d0[u] - 4 * a[u] + b[u]) / (2 * hj)
    if (any(l)) gj[l] <- (-3 * d0[l] + 4 * a[l] - b[l]) / (2 * hj)
    G[, j] <- gj
    # second differences: (a + b - 2 d0) / h^2 inside; at a bound the
    # one-sided points at h and 2h give (d0 - 2 a + b) / h^2
    hh <- (a + b - 2 * d0) / hj^2
    ub <- u | l
    if (any(ub)) hh[ub] <- (d0[ub] - 2 * a[ub] + b[ub]) / hj^2
    H[, j] <- hh
  }
  list(d = d0, G = G, H = H)
}

# Largest entry of every row of a matrix with at least one column.
row_max <- function(A) {
  v <- A[, 1L]
  for (j in seq_len(ncol(A))[-1L]) v <- pmax(v, A[, j])
  v
}
