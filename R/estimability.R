# Estimability: whether combinations of interest can be estimated from an
# information matrix, and their covariance when they can. One rule for the
# whole package: the parameters are rescaled to unit information (so that the
# decision does not depend on their units), eigenvalues below 1e-10 of the
# largest count as zero, and a combination is estimable when its part in the
# null space is at most 1e-6 of its length.

# For information `info` (m x m) and combinations `wb` (h x m): which rows are
# estimable, and the pieces of the generalised inverse on the range.
estimability <- function(info, wb) {
  e <- scaled_spectrum(info)
  s <- e$scale
  keep <- e$keep
  K <- wb / rep(s, each = nrow(wb))
  null_space <- e$vectors[, !keep, drop = FALSE]
  leak <- if (ncol(null_space)) sqrt(rowSums((K %*% null_space)^2)) else rep(0, nrow(K))
  size <- sqrt(rowSums(K^2))
  size[size < 1e-300] <- 1e-300
  list(estimable = leak <= 1e-6 * size, K = K,
       vectors = e$vectors[, keep, drop = FALSE], values = e$values[keep])
}

# The eigen-decomposition of an information matrix scaled to a unit diagonal
# (`scale` holds the square roots of the diagonal, 1 where it is zero) and
# which eigenvalues count as nonzero: the rank decision of the package.
scaled_spectrum <- function(info) {
  info <- (info + t(info)) / 2
  s <- diag(info)
  s[s < 0] <- 0
  s <- sqrt(s)
  s[s <= 0] <- 1
  e <- eigen(info / outer(s, s), symmetric = TRUE)
  c(e, list(scale = s, keep = e$values > max(e$values, 0) * 1e-10))
}

# K M^- K' for the rows K of `wb`, on the range of the information M.
estimable_covariance <- function(est) {
  KU <- est$K %*% est$vectors
  KU %*% (t(KU) / est$values)
}

# K M^- K', or NULL when some row of `wb` is not estimable from `info`.
combination_covariance <- function(info, wb) {
  est <- estimability(info, wb)
  if (!length(est$values) || !all(est$estimable)) return(NULL)
  estimable_covariance(est)
}

# The names of the rows of `wb` that `info` cannot estimate.
not_estimable <- function(info, wb) rownames(wb)[!estimability(info, wb)$estimable]

estimable_by <- function(info, wb) all(estimability(info, wb)$estimable)

full_rank <- function(info) estimable_by(info, diag(1, nrow(info)))

# The combinations of interest must lie in the range of the information that
# the candidates (all of them, at once) and the base can give.
check_estimable <- function(x, wb, base) {
  bad <- !estimability(x$engine$mean_information + base, wb)$estimable
  if (any(bad)) {
    stop(sprintf(paste("not estimable on this candidate set%s: %s. No design on these candidates can estimate",
                       "them (or the model's columns are so nearly collinear on them that double precision",
                       "cannot tell them apart: centre the design variables); add candidate points, change the",
                       "model or the combinations of interest."),
                 if (any(base != 0)) " with the base information" else "", quote_names(rownames(wb)[bad])),
         call. = FALSE)
  }
  invisible(TRUE)
}
