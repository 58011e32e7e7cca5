# Points of a region that count as one point: the one clustering rule of the
# region code and its tolerances, all relative to the range of each free
# coordinate and only among points with the same levels.

# Points of a region closer than this are one point: the solver keeps one of
# them, and the search reports one violator for them.
kMergeTolerance <- 1e-6
# The support has settled when no support point moves by more than this in a
# round (the solver's stopping rule, also for compound designs).
kSettleTolerance <- 1e-7
# Near the optimum, support points this close are merged into their weighted
# mean before the polish moves them.
kPolishMergeTolerance <- 1e-3
# The runs of an exact design this close are one point with a count.
kRunTolerance <- 1e-7
# Runs of an exact design this close count as one point for its cap on the
# runs at one point (design_control(max_count = )).
kCountTolerance <- 1e-4
# Runs this close that the criterion cannot tell apart are moved to their
# mean point (R/coordinate-exchange.R).
kSnapTolerance <- 1e-4

# The cluster of each point (rows of Z, level rows g): in turn, each point
# not yet in a cluster starts one, which takes every later point not yet in a
# cluster within `tol` of it in every coordinate (relative to `range`) and at
# the same levels. Returns the first point of each point's cluster.
point_clusters <- function(Z, g, range, tol) {
  n <- nrow(Z)
  U <- Z / rep(range, each = n)
  owner <- seq_len(n)
  for (i in seq_len(n)) {
    if (owner[i] != i) next
    unowned <- which(owner == seq_len(n) & g == g[i])
    gap <- 0
    for (j in seq_len(ncol(U))) gap <- pmax(gap, abs(U[unowned, j] - U[i, j]))
    owner[unowned[gap <= tol]] <- i
  }
  owner
}

# The clusters as groups of row numbers, in the order of their first points.
cluster_groups <- function(Z, g, range, tol) {
  owner <- point_clusters(Z, g, range, tol)
  split(seq_len(nrow(Z)), factor(owner, levels = unique(owner)))
}


# Indices of the points to keep so that no two are one point: the first of
# each cluster.
distinct_points <- function(Z, g, range, tol) point_clusters(Z, g, range, tol) == seq_len(nrow(Z))

# Each cluster of support points replaced by its mean, weighted by the
# support's weights `w` (the first point when they are all zero).
merge_weighted <- function(Z, g, w, range, tol) {
  groups <- cluster_groups(Z, g, range, tol)
  Zm <- t(vapply(groups, function(j) colSums(Z[j, , drop = FALSE] * w[j]) / max(sum(w[j]), 1e-300) +
                   if (sum(w[j]) > 0) 0 else Z[j[1], ], numeric(ncol(Z))))
  Zm <- matrix(Zm, length(groups))
  list(Z = Zm, g = vapply(groups, function(j) g[j[1]], 1L))
}

# Runs (rows of Z, level rows g) of one cluster as one point of the region
# (their mean) with their count, sorted by levels and coordinates.
merge_runs <- function(r, Z, g, tol = kRunTolerance) {
  groups <- cluster_groups(Z, g, region_ranges(r), tol)
  Zm <- matrix(t(vapply(groups, function(j) colMeans(Z[j, , drop = FALSE]), numeric(ncol(Z)))), length(groups))
  if (ncol(Zm)) Zm <- region_project(r, Zm)
  gm <- vapply(groups, function(j) g[j[1L]], 1L)
  count <- vapply(groups, length, 1L)
  o <- do.call(order, c(list(gm), lapply(seq_len(ncol(Zm)), function(j) Zm[, j])))
  list(Z = Zm[o, , drop = FALSE], g = unname(gm[o]), count = unname(count[o]))
}
