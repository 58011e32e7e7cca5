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
# seed. The descent from each start runs in the engine
# (src/structured/structured_exchange.cpp, which also screens the exchanges
# of a run by the determinant lemma and Woodbury's identity and interchanges
# runs between groups); this file draws the starts, builds the level tables
# and keeps the best design.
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
  starts_list <- c(given, with_seed(seed, lapply(seq_len(starts), function(i) {
    structured_start(N, hard_key, group, sizes)
  })))
  # each start descends twice in the engine (src/structured/): with a ridge of
  # 1e-8 times the identity (the regressors have mean square 1), which lets
  # singular starts climb, then without it. The starts are drawn above, so
  # the descents from them may run anywhere:
  # through future.apply, under whatever future plan the user has set, with
  # the same best design for any plan (the first of equal losses is kept)
  progress <- run_progress(length(starts_list))
  neighbours <- lapply(neighbours, function(nb) matrix(as.integer(nb), nrow(nb)))
  group <- as.integer(group)
  runs <- future.apply::future_lapply(starts_list, function(index) {
    run <- structured_descent_cpp(F, as.integer(index), group, c_g, K, order, neighbours, hard, pools, pool_of,
                                  1e-8, max_passes)
    run <- structured_descent_cpp(F, run$index, group, c_g, K, order, neighbours, hard, pools, pool_of, 0,
                                  max_passes)
    progress()
    run
  }, future.seed = NULL, future.globals = list(F = F, group = group, c_g = c_g, K = K, order = as.integer(order),
                                                neighbours = neighbours, hard = hard, pools = pools,
                                                pool_of = as.integer(pool_of), max_passes = as.integer(max_passes),
                                                progress = progress), future.packages = "Quillon")
  best <- NULL
  for (run in runs) if (is.null(best) || improves(run$loss, best$loss, 1e-12)) best <- run
  best$group <- group
  best$starts <- length(starts_list)
  best
}
