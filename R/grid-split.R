# Support points of a grid design that sit on neighbouring grid points: the
# optimum of the grid problem is then usually one point of the continuous
# problem split between them.

# Pairs of support rows that are neighbours on the grid: every numeric design
# variable at the same or the next grid value (at least one at the next, on a
# variable with five or more grid values), other variables equal.
split_support_pairs <- function(x) {
  cand <- x$candidates
  if (is.null(cand) || is.null(cand$points) || !length(x$index)) return(matrix(0L, 0, 2))
  vars <- intersect(cand$variables, names(cand$points))
  k <- length(x$index)
  if (!length(vars) || k < 2L || k > 2000L) return(matrix(0L, 0, 2))
  numeric_vars <- vars[vapply(cand$points[vars], is.numeric, TRUE)]
  if (!length(numeric_vars)) return(matrix(0L, 0, 2))
  rank <- sapply(numeric_vars, function(v) match(cand$points[[v]][x$index], sort(unique(cand$points[[v]]))))
  rank <- matrix(rank, k)
  fine <- vapply(numeric_vars, function(v) length(unique(cand$points[[v]])) >= 5L, TRUE)
  other <- setdiff(vars, numeric_vars)
  key <- if (length(other)) do.call(paste, c(lapply(other, function(v) as.character(cand$points[[v]][x$index])),
                                             sep = "\r")) else rep("", k)
  pairs <- NULL
  for (i in seq_len(k - 1L)) {
    j <- (i + 1L):k
    gap <- abs(rank[j, , drop = FALSE] - rep(rank[i, ], each = length(j)))
    near <- rowSums(gap > 1L) == 0L & (gap %*% fine) > 0 & key[j] == key[i]
    if (any(near)) pairs <- rbind(pairs, cbind(i, j[near]))
  }
  if (is.null(pairs)) matrix(0L, 0, 2) else pairs
}

# A note under the support table when some support points are split.
print_split_note <- function(x) {
  pairs <- split_support_pairs(x)
  if (!nrow(pairs)) return(invisible(NULL))
  pts <- x$points
  vars <- setdiff(names(pts), "weight")
  show <- function(i) paste(vars, vapply(vars, function(v) format(pts[[v]][i], digits = 6), ""), sep = " = ",
                            collapse = ", ")
  n <- length(unique(c(pairs)))
  cat(sprintf(paste("Note: %d support points are neighbours on the grid (first pair: %s and %s): the optimum",
                    "probably lies between grid points; a region() in place of the grid finds it anywhere",
                    "in the region.\n"), n, show(pairs[1, 1]), show(pairs[1, 2])))
  invisible(pairs)
}
