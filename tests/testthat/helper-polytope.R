# Reference points of a polytope region for checking designs on it, found by
# brute force from the region's definition alone (bounds, constraints, the
# mixture's sum), independently of the package's own search: every vertex
# (each set of linearly independent active constraints, solved and kept when
# feasible), points along every edge (pairs of vertices whose common active
# constraints leave one direction free) and a lattice of the free
# coordinates. Also used by bench/region_faces.R.

# The region in full continuous coordinates: inequalities G x <= h and
# equalities E x = 1 (the mixture).
polytope_rows <- function(r) {
  n <- length(r$continuous)
  G <- rbind(-diag(n), diag(n), r$constraints$A)
  h <- c(-r$lower, r$upper, r$constraints$b)
  E <- matrix(0, 0, n)
  if (!is.null(r$mixture)) E <- matrix(as.numeric(r$continuous %in% r$mixture), 1L)
  list(G = unname(G), h = unname(h), E = E, n = n)
}

polytope_reference <- function(r, levels = 101L, edge_points = 201L) {
  P <- polytope_rows(r)
  n <- P$n
  tight_of <- function(x) which(abs(drop(P$G %*% x) - P$h) <= 1e-9 * (1 + abs(P$h)))
  feasible <- function(x) all(drop(P$G %*% x) <= P$h + 1e-9 * (1 + abs(P$h)))
  vertices <- NULL
  tight <- list()
  for (S in utils::combn(nrow(P$G), n - nrow(P$E), simplify = FALSE)) {
    M <- rbind(P$E, P$G[S, , drop = FALSE])
    if (qr(M)$rank < n) next
    x <- solve(M, c(rep(1, nrow(P$E)), P$h[S]))
    if (!feasible(x)) next
    if (!is.null(vertices) && any(apply(abs(vertices - rep(x, each = nrow(vertices))), 1L, max) <= 1e-9)) next
    vertices <- rbind(vertices, x)
    tight[[length(tight) + 1L]] <- tight_of(x)
  }
  edges <- NULL
  t <- seq(0, 1, length.out = edge_points)
  for (i in seq_len(nrow(vertices))) for (j in seq_len(nrow(vertices))[-seq_len(i)]) {
    common <- intersect(tight[[i]], tight[[j]])
    if (qr(rbind(P$E, P$G[common, , drop = FALSE]))$rank == n - 1L) {
      edges <- rbind(edges, outer(1 - t, vertices[i, ]) + outer(t, vertices[j, ]))
    }
  }
  free <- r$free
  axes <- lapply(free, function(v) seq(r$lower[[v]], r$upper[[v]], length.out = levels))
  L <- as.matrix(expand.grid(axes, KEEP.OUT.ATTRS = FALSE))
  X <- matrix(0, nrow(L), n, dimnames = list(NULL, r$continuous))
  X[, free] <- L
  if (!is.null(r$mixture)) {
    last <- r$mixture[length(r$mixture)]
    X[, last] <- 1 - rowSums(X[, setdiff(r$mixture, last), drop = FALSE])
  }
  inside <- rowSums(X %*% t(P$G) > rep(P$h + 1e-12, each = nrow(X))) == 0
  all <- rbind(vertices, edges, X[inside, , drop = FALSE])
  dimnames(all) <- list(NULL, r$continuous)
  list(vertices = unname(vertices), points = as.data.frame(all))
}

# A random polytope: the box [-1, 1]^k (k = 2 or 3) cut by one to three
# random half-spaces that keep a ball about a point near the centre, or a random bounded
# mixture of 3 or 4 components; with the full quadratic model on it.
random_polytope_problem <- function(seed) {
  set.seed(seed)
  if (seed %% 2L == 1L) {
    k <- sample(2:3, 1L)
    vars <- letters[seq_len(k)]
    rows <- lapply(seq_len(sample(1:3, 1L)), function(i) {
      a <- round(stats::rnorm(k), 2)
      c0 <- stats::runif(k, -0.4, 0.4)
      # a ball of radius 0.25 about c0 stays inside: no sliver regions
      stats::setNames(c(a, round(sum(a * c0) + sqrt(sum(a^2)) * stats::runif(1L, 0.25, 0.9), 2)), c(vars, "rhs"))
    })
    A <- do.call(rbind, rows)
    reg <- do.call(region, c(stats::setNames(rep(list(c(-1, 1)), k), vars),
                             list(constraints = list(A = A[, vars, drop = FALSE], b = A[, "rhs"]))))
    model <- stats::as.formula(paste("~ (", paste(vars, collapse = " + "), ")^2 +",
                                     paste0("I(", vars, "^2)", collapse = " + ")))
  } else {
    q <- sample(3:4, 1L)
    vars <- paste0("x", seq_len(q))
    repeat {
      lo <- round(stats::runif(q, 0, 0.3) * stats::rbinom(q, 1, 0.7), 2)
      up <- pmin(1, round(lo + stats::runif(q, 0.25, 0.9), 2))
      if (sum(lo) < 0.8 && sum(up) > 1.2) break
    }
    bounds <- lapply(seq_len(q), function(i) c(lo[i], up[i]))
    reg <- do.call(region, c(stats::setNames(bounds, vars), list(mixture = vars)))
    model <- stats::as.formula(paste("~ -1 +", paste(vars, collapse = " + "), "+",
                                     paste(utils::combn(vars, 2L, paste, collapse = ":"), collapse = " + ")))
  }
  list(model = model, region = reg)
}
