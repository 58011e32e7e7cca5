# The exchange algorithm for exact designs whose runs are correlated by their
# structure: blocks (fixed or random effects) and whole plots of a split-plot
# experiment, in which the hard-to-change variables keep one value.
#
# The runs form groups (blocks or whole plots) of given sizes; with V the
# covariance of the runs over the residual variance, V = I + eta Z Z', the
# information is
#   M = X'V^-1 X = X'X - sum_g c_g s_g s_g',  s_g = X_g' 1,
# with c_g = eta / (1 + n_g eta) for random effects and c_g = 1 / n_g for
# fixed block effects (X'(I - P_Z)X: the limit eta -> Inf, the intercept
# then absorbed by the blocks), c_g = 0 for independent runs. A move changes
# the level of one variable: of one run (the easy variables) or of all runs
# of a whole plot at once (the hard ones), to the best of its levels, and it
# changes M only through that group's rows and sum (a rank-two change per
# run and of s_g). Passes over all runs and whole plots continue until one
# improves nothing; the best of many random starts is kept, the same for a
# seed.
#
# The space is a finite set of points with integer level codes per variable
# (a candidate set, or a lattice of a region): a move to a level is allowed
# when the point it leads to is in the set.

# Neighbour tables: for each variable v, an N x L_v matrix whose [j, l] is
# the point that differs from point j only in having level l of v (NA when
# that point is not in the set).
level_neighbours <- function(codes) {
  codes <- as.matrix(codes)
  n_levels <- apply(codes, 2L, max)
  radix <- cumprod(c(1, n_levels[-length(n_levels)]))
  keys <- drop((codes - 1) %*% radix)
  lapply(seq_len(ncol(codes)), function(v) {
    base <- keys - (codes[, v] - 1) * radix[v]
    out <- vapply(seq_len(n_levels[v]), function(l) match(base + (l - 1) * radix[v], keys), integer(nrow(codes)))
    matrix(out, nrow(codes))
  })
}

# The loss of an information matrix M for the combinations K (h x p):
# ln det(K M^-1 K') / h for D (order 0), (tr (K M^-1 K')^p / h)^(1/p)
# otherwise; Inf when M is singular.
structured_loss <- function(M, K, order) {
  R <- tryCatch(chol(M), error = function(e) NULL)
  if (is.null(R)) return(Inf)
  if (min(diag(R)) <= 1e-9 * max(diag(R))) return(Inf)
  B <- backsolve(R, t(K), transpose = TRUE)   # R^-T K'
  V <- crossprod(B)                            # K M^-1 K'
  h <- nrow(K)
  if (order == 0L) {
    RV <- tryCatch(chol(V), error = function(e) NULL)
    if (is.null(RV)) return(Inf)
    return(2 * sum(log(diag(RV))) / h)
  }
  value <- if (order == 1L) {
    sum(diag(V)) / h
  } else {
    ev <- pmax(eigen(V, symmetric = TRUE, only.values = TRUE)$values, 0)
    (sum(ev^order) / h)^(1 / order)
  }
  if (is.finite(value)) value else Inf
}

# Whether a loss improves on the best so far by more than a relative `tol`
# (any finite loss improves on Inf).
improves <- function(val, best, tol = 1e-10) {
  is.finite(val) && (!is.finite(best) || val < best - tol * abs(best))
}

# The state of a structured design: the points of its runs, the group of
# each run, X'X and the group sums.
structured_state <- function(F, index, group, c_g) {
  X <- F[, index, drop = FALSE]
  S <- rowsum(t(X), group, reorder = TRUE)     # G x p
  XtX <- tcrossprod(X)
  list(index = index, XtX = XtX, S = t(S), M = XtX - crossprod(S * sqrt(c_g)))
}

# One random start: for each whole plot a random point's hard levels, for
# each run a random point with the hard levels of its whole plot.
structured_start <- function(N, hard_key, group, sizes) {
  index <- integer(length(group))
  by_key <- split(seq_len(N), hard_key)
  for (g in seq_along(sizes)) {
    rows <- which(group == g)
    pool <- by_key[[sample.int(length(by_key), 1L)]]
    index[rows] <- pool[sample.int(length(pool), length(rows), replace = TRUE)]
  }
  index
}

# The scores of replacing one run by each point of `pool`: with B the
# information without the run (its group sum t without it), the information
# with point f in its place is B + U D U', U = [f, t], D = [[1 - c, -c],
# [-c, 0]], so that by the determinant lemma and Woodbury's identity
#   det = det(B) det(E),                 E = I + D U'B^-1 U,
#   tr(K M^-1 K') = tr(K B^-1 K') - tr(E^-1 D U'B^-1 K'K B^-1 U),
# every candidate at once from two products with B^-1. Returns the loss
# for order 0 (up to the constant ln det B, over h) and order 1; NULL where
# B cannot be inverted.
exchange_scores <- function(B, Fp, t, c, K, order) {
  R <- tryCatch(chol(B), error = function(e) NULL)
  if (is.null(R)) return(NULL)
  Binv <- chol2inv(R)
  Q <- Binv %*% Fp
  g11 <- colSums(Fp * Q)
  bt <- drop(Binv %*% t)
  g12 <- drop(crossprod(Fp, bt))
  g22 <- sum(t * bt)
  e11 <- 1 + (1 - c) * g11 - c * g12
  e12 <- (1 - c) * g12 - c * g22
  e21 <- -c * g11
  e22 <- 1 - c * g12
  det_e <- e11 * e22 - e12 * e21
  out <- rep(Inf, length(det_e))
  ok <- det_e > 0
  if (order == 0L) {
    out[ok] <- -log(det_e[ok])
    return(out)
  }
  KB <- K %*% Binv
  W <- crossprod(KB)
  WF <- W %*% Fp
  Wt <- drop(W %*% t)
  h11 <- colSums(Fp * WF)
  h12 <- drop(crossprod(Fp, Wt))
  h22 <- sum(t * Wt)
  dh11 <- (1 - c) * h11 - c * h12
  dh12 <- (1 - c) * h12 - c * h22
  dh21 <- -c * h11
  dh22 <- -c * h12
  reduction <- (e22 * dh11 - e12 * dh21 - e21 * dh12 + e11 * dh22) / det_e
  out[ok] <- sum(KB * K) - reduction[ok]
  out
}

# Coordinate, point and interchange moves from one start; returns the runs'
# points and the loss. Each hard variable of each whole plot moves to its
# best level; each run is exchanged for the best point with its whole plot's
# hard levels (`pools`), screened by exchange_scores() where the criterion
# allows (D on all parameters, order 1) and confirmed on the criterion
# itself; and two runs of different groups trade places where that helps.
structured_descent <- function(F, index, group, c_g, K, order, neighbours, hard, pools, pool_of, ridge,
                               max_passes) {
  st <- structured_state(F, index, group, c_g)
  S <- st$S
  M <- st$M
  loss_of <- function(M) structured_loss(M + ridge, K, order)
  screened <- order == 1L || (order == 0L && nrow(K) == nrow(F))
  current <- loss_of(M)
  rows_of <- split(seq_along(group), group)
  sqrt_c <- sqrt(c_g)
  passes <- 0L
  repeat {
    passes <- passes + 1L
    improved <- FALSE
    # hard variables: all runs of a whole plot together
    for (v in which(hard)) {
      for (g in seq_along(rows_of)) {
        rows <- rows_of[[g]]
        old <- index[rows]
        Xg <- F[, old, drop = FALSE]
        Gg <- tcrossprod(Xg) - c_g[g] * tcrossprod(S[, g])
        best <- current
        best_new <- NULL
        for (l in seq_len(ncol(neighbours[[v]]))) {
          new <- neighbours[[v]][old, l]
          if (anyNA(new) || identical(new, old)) next
          Xn <- F[, new, drop = FALSE]
          val <- loss_of(M - Gg + tcrossprod(Xn) - c_g[g] * tcrossprod(rowSums(Xn)))
          if (improves(val, best)) {
            best <- val
            best_new <- new
          }
        }
        if (!is.null(best_new)) {
          Xn <- F[, best_new, drop = FALSE]
          S[, g] <- rowSums(Xn)
          M <- M - Gg + tcrossprod(Xn) - c_g[g] * tcrossprod(S[, g])
          index[rows] <- best_new
          current <- best
          improved <- TRUE
        }
      }
    }
    # each run: the best point of its pool
    for (r in seq_along(index)) {
      g <- group[r]
      old <- index[r]
      f <- F[, old]
      s_old <- S[, g]
      t <- s_old - f
      c <- c_g[g]
      B <- M - tcrossprod(f) + c * tcrossprod(s_old) - c * tcrossprod(t)
      pool <- pools[[pool_of[old]]]
      trial <- function(new) {
        fn <- F[, new]
        B + (1 - c) * tcrossprod(fn) - c * (tcrossprod(t, fn) + tcrossprod(fn, t))
      }
      order_tried <- if (screened) {
        scores <- exchange_scores(B + ridge, F[, pool, drop = FALSE], t, c, K, order)
        if (is.null(scores)) pool else pool[order(scores)][seq_len(min(3L, length(pool)))]
      } else {
        pool
      }
      best <- current
      best_new <- NA_integer_
      for (new in order_tried) {
        if (new == old) next
        val <- loss_of(trial(new))
        if (improves(val, best)) {
          best <- val
          best_new <- new
        }
      }
      if (!is.na(best_new)) {
        M <- trial(best_new)
        M <- (M + t(M)) / 2
        S[, g] <- t + F[, best_new]
        index[r] <- best_new
        current <- best
        improved <- TRUE
      }
    }
    # interchanges: two runs of different groups (with the same hard
    # levels) trade places, which changes only the two group sums
    if (length(rows_of) > 1L && any(c_g > 0)) {
      for (r1 in seq_along(index)) {
        for (r2 in seq_along(index)) {
          g1 <- group[r1]
          g2 <- group[r2]
          if (g2 <= g1 || index[r1] == index[r2] || pool_of[index[r1]] != pool_of[index[r2]]) next
          d <- F[, index[r2]] - F[, index[r1]]
          s1 <- S[, g1] + d
          s2 <- S[, g2] - d
          trial <- M + c_g[g1] * (tcrossprod(S[, g1]) - tcrossprod(s1)) + c_g[g2] * (tcrossprod(S[, g2]) - tcrossprod(s2))
          val <- loss_of(trial)
          if (improves(val, current)) {
            M <- (trial + t(trial)) / 2
            S[, g1] <- s1
            S[, g2] <- s2
            index[c(r1, r2)] <- index[c(r2, r1)]
            current <- val
            improved <- TRUE
          }
        }
      }
    }
    if (!improved || passes >= max_passes) break
  }
  list(index = index, loss = current, passes = passes, converged = !improved)
}

# The best structured design from `starts` random starts (and the starts
# given in `seeds_index`, a list of index vectors), deterministic for `seed`.
# F: regressors (p x N); codes: N x k level codes; hard: logical k; sizes:
# group sizes; c_g: the weight of each group's sum; K, order: the criterion
# (with fixed blocks F and K without the intercept, which the blocks absorb).
structured_exchange <- function(F, codes, hard, sizes, c_g, K, order, starts, seed, given = list(),
                                max_passes = 100L) {
  # the parameters rescaled to regressors of mean square 1: f -> T f and
  # K -> K T for T = diag(1 / scale) leave K M^-1 K', and so every loss, as
  # they are, and keep the information well scaled
  scale <- sqrt(rowMeans(F^2))
  scale[!(scale > 0)] <- 1
  F <- F / scale
  K <- K / rep(scale, each = nrow(K))
  N <- ncol(F)
  group <- rep(seq_along(sizes), sizes)
  neighbours <- level_neighbours(codes)
  hard_key <- if (any(hard)) {
    as.integer(interaction(as.data.frame(codes[, hard, drop = FALSE]), drop = TRUE))
  } else {
    rep(1L, N)
  }
  pools <- split(seq_len(N), hard_key)
  pool_of <- match(hard_key, as.integer(names(pools)))
  # a ridge of 1e-8 (the regressors have mean square 1) lets singular
  # starts climb; the best design is then polished without it
  ridge <- diag(1e-8, nrow(F))
  zero <- matrix(0, nrow(F), nrow(F))
  starts_list <- c(given, with_seed(seed, lapply(seq_len(starts), function(i) {
    structured_start(N, hard_key, group, sizes)
  })))
  # the starts are drawn above, so the descents from them may run anywhere:
  # through future.apply, under whatever future plan the user has set, with
  # the same best design for any plan (the first of equal losses is kept)
  progress <- progressr::progressor(steps = length(starts_list))
  runs <- future.apply::future_lapply(starts_list, function(index) {
    run <- structured_descent(F, index, group, c_g, K, order, neighbours, hard, pools, pool_of, ridge, max_passes)
    run <- structured_descent(F, run$index, group, c_g, K, order, neighbours, hard, pools, pool_of, zero,
                              max_passes)
    progress()
    run
  }, future.seed = NULL, future.globals = list(F = F, group = group, c_g = c_g, K = K, order = order,
                                                neighbours = neighbours, hard = hard, pools = pools,
                                                pool_of = pool_of, ridge = ridge, zero = zero,
                                                max_passes = max_passes, progress = progress,
                                                structured_descent = structured_descent))
  best <- NULL
  for (run in runs) if (is.null(best) || improves(run$loss, best$loss, 1e-12)) best <- run
  best$group <- group
  best$starts <- length(starts_list)
  best
}
