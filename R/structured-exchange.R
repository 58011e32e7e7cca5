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
  best <- best_of_starts(starts_list, function(index) {
    run <- structured_descent_cpp(F, as.integer(index), group, c_g, K, order, neighbours, hard, pools, pool_of,
                                  1e-8, max_passes)
    run <- structured_descent_cpp(F, run$index, group, c_g, K, order, neighbours, hard, pools, pool_of, 0,
                                  max_passes)
    progress()
    run
  }, list(F = F, group = group, c_g = c_g, K = K, order = as.integer(order), neighbours = neighbours, hard = hard,
          pools = pools, pool_of = as.integer(pool_of), max_passes = as.integer(max_passes), progress = progress),
  progress)
  best$group <- group
  best
}

# The best descent from the starts, run in chunks of 20 through
# future.apply (under the user's future plan; the chunks do not depend on
# it, so neither does the design): after a chunk, the run stops once 4 of
# the starts have reached the best loss (to 1e-10), which the rest would
# then most likely only reach again. The first of equal losses is kept; $starts
# is how many ran and $hits how many reached the best.
best_of_starts <- function(starts_list, descend, globals, progress, chunk = 20L, enough = 4L) {
  best <- NULL
  hits <- 0L
  done <- 0L
  for (first in seq(1L, length(starts_list), by = chunk)) {
    block <- starts_list[first:min(length(starts_list), first + chunk - 1L)]
    runs <- future.apply::future_lapply(block, descend, future.seed = NULL, future.globals = globals,
                                        future.packages = "Quillon")
    for (run in runs) {
      done <- done + 1L
      if (is.null(best) || improves(run$loss, best$loss, 1e-12)) {
        if (!is.null(best) && is.finite(best$loss) && abs(run$loss - best$loss) <= 1e-10 * abs(best$loss)) {
          hits <- hits + 1L
        } else {
          hits <- 1L
        }
        best <- run
      } else if (is.finite(run$loss) && abs(run$loss - best$loss) <= 1e-10 * max(1, abs(best$loss))) {
        hits <- hits + 1L
      }
    }
    if (hits >= enough) break
  }
  if (done < length(starts_list)) progress(amount = length(starts_list) - done)
  best$starts <- done
  best$hits <- hits
  best
}

# The strata of a split-split-plot design as the engine takes them: for the
# whole plots (stratum 1) and the sub-plots nested in them (stratum 2), the
# group of every run, its weight in its group's sum and the weight c of each
# group's sum in X'V^-1X (src/structured/stratified_exchange.h):
# sub-plots of m runs weigh 1 and c = eta2 / (1 + m eta2); in the whole
# plots each run weighs a = 1 / (1 + m eta2) of its sub-plot, and c = eta1 /
# (1 + eta1 sum(m a)).
nested_strata <- function(whole, sub, eta) {
  m <- tabulate(sub)
  a <- 1 / (1 + m * eta[2L])
  run_a <- a[sub]
  c_whole <- eta[1L] / (1 + eta[1L] * as.numeric(rowsum(run_a, whole, reorder = TRUE)))
  list(groups = cbind(as.integer(whole), as.integer(sub)), weights = cbind(run_a, 1),
       c = list(c_whole, eta[2L] / (1 + m * eta[2L])))
}

# One random start of a split-split-plot design: for each whole plot a
# random point's very hard levels, for each of its sub-plots a random point
# with them and its hard levels, for each run a random point with both.
nested_start <- function(N, outer_key, inner_key, whole, sub) {
  index <- integer(length(whole))
  by_outer <- split(seq_len(N), outer_key)
  by_inner <- split(seq_len(N), inner_key)
  for (w in unique(whole)) {
    outer <- by_outer[[sample.int(length(by_outer), 1L)]]
    for (s in unique(sub[whole == w])) {
      rows <- which(sub == s)
      first <- outer[sample.int(length(outer), 1L)]
      pool <- by_inner[[as.character(inner_key[first])]]
      index[rows] <- pool[sample.int(length(pool), length(rows), replace = TRUE)]
    }
  }
  index
}

# The best split-split-plot design from `starts` random starts, as
# structured_exchange() for one stratum: `held` gives for each variable (a
# column of `codes`) 1 when it is held within whole plots, 2 within
# sub-plots, 0 when it is set per run; `whole` and `sub` the whole plot and
# sub-plot of every run (sub-plots numbered across whole plots).
nested_exchange <- function(F, codes, held, whole, sub, eta, K, order, starts, seed, max_passes = 100L) {
  scale <- sqrt(rowMeans(F^2))
  scale[!(scale > 0)] <- 1
  F <- F / scale
  K <- K / rep(scale, each = nrow(K))
  N <- ncol(F)
  key <- function(cols) {
    if (!any(cols)) return(rep(1L, N))
    as.integer(interaction(as.data.frame(codes[, cols, drop = FALSE]), drop = TRUE))
  }
  outer_key <- key(held == 1L)
  inner_key <- key(held > 0L)
  pools <- split(seq_len(N), inner_key)
  pool_of <- match(inner_key, as.integer(names(pools)))
  strata <- nested_strata(whole, sub, eta)
  neighbours <- lapply(level_neighbours(codes), function(nb) matrix(as.integer(nb), nrow(nb)))
  starts_list <- with_seed(seed, lapply(seq_len(starts), function(i) {
    nested_start(N, outer_key, inner_key, whole, sub)
  }))
  progress <- progressr::progressor(steps = length(starts_list))
  best <- best_of_starts(starts_list, function(index) {
    run <- stratified_descent_cpp(F, as.integer(index), strata$groups, strata$weights, strata$c, K, order,
                                  neighbours, held, pools, pool_of, 1e-8, max_passes)
    run <- stratified_descent_cpp(F, run$index, strata$groups, strata$weights, strata$c, K, order, neighbours,
                                  held, pools, pool_of, 0, max_passes)
    progress()
    run
  }, list(F = F, strata = strata, K = K, order = as.integer(order), neighbours = neighbours,
          held = as.integer(held), pools = pools, pool_of = as.integer(pool_of), max_passes = as.integer(max_passes),
          progress = progress), progress)
  best$group <- whole
  best$sub_group <- sub
  best
}
