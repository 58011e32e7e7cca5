# The faces of a region's polytope {lower <= z <= upper, A z <= b} in free
# coordinates (R/region.R): its rows in unit coordinates, its vertices, its
# faces down to the vertices (each with its vertices, dimension, centroid and
# the directions it leaves free), points spread over the faces for the
# search of the largest sensitivity, and the projection of a gradient onto
# the directions a point of the polytope may move in (the steps of
# local_maximise(), R/region-solver.R).

# The polytope in unit coordinates u = (z - lower) / range: C u <= e with
# rows of unit length, the 2k bounds first (-u_j <= 0, then u_j <= 1).
region_polytope <- function(r) {
  k <- length(r$free)
  lo <- free_lower(r)
  range <- region_ranges(r)
  C <- rbind(-diag(k), diag(k))
  e <- c(rep(0, k), rep(1, k))
  A <- r$free_constraints$A
  if (nrow(A)) {
    Au <- A * rep(range, each = nrow(A))
    eu <- r$free_constraints$b - drop(A %*% lo)
    len <- sqrt(rowSums(Au^2))
    keep <- len > 1e-12 * max(len)
    C <- rbind(C, Au[keep, , drop = FALSE] / len[keep])
    e <- c(e, eu[keep] / len[keep])
  }
  list(C = unname(C), e = unname(e), k = k, lower = lo, range = range)
}

# Tolerance on the slack of a row (distance in unit coordinates) within
# which a point counts as on its hyperplane.
kFaceTolerance <- 1e-10

# The projection of the gradients G (rows, unit coordinates) at the points U
# onto the cone of directions that keep them in the polytope: G minus its
# projection onto the cone of the normals of the rows the point is on (the
# Moreau decomposition), so a step along it moves along the faces the point
# sits on and leaves a face when its multiplier says so. Rows on the same
# rows are done together: every subset of their normals is tried, the one
# whose multipliers are nonnegative and whose residual points into the
# other rows gives the projection. Also returns how far each point can go
# along its projected gradient before it meets another row (`reach`).
tangent_projection <- function(P, U, G) {
  n <- nrow(U)
  k <- P$k
  slack <- rep(P$e, each = n) - U %*% t(P$C)
  on <- slack <= kFaceTolerance
  # on bounds alone (orthogonal normals) the projection drops the
  # coordinates pushing out of their bounds
  box <- seq_len(2L * k)
  out <- G
  out[on[, seq_len(k), drop = FALSE] & G < 0 | on[, k + seq_len(k), drop = FALSE] & G > 0] <- 0
  general <- if (ncol(on) > 2L * k) which(rowSums(on[, -box, drop = FALSE]) > 0) else integer()
  groups <- split(general, apply(on[general, , drop = FALSE], 1L, function(v) paste(which(v), collapse = " ")))
  for (rows in groups) {
    T <- which(on[rows[1L], ])
    if (!length(T)) next
    Gi <- G[rows, , drop = FALSE]
    out[rows, ] <- cone_residual(P$C[T, , drop = FALSE], Gi)
  }
  # how far along the direction before another row is met
  # (a row the point is on may still be met at a grazing angle after
  # rounding: at most 1e-12 beyond it)
  rate <- out %*% t(P$C)
  room <- (pmax(slack, 0) + ifelse(on, 1e-12, 0)) / pmax(rate, 1e-300)
  room[rate <= 0] <- Inf
  list(direction = out, reach = if (ncol(room)) apply(room, 1L, min) else rep(Inf, n))
}

# G minus its projection onto the cone spanned by the rows of N (each row of
# G separately), by trying every subset of the rows (few: the rows a point
# lies on); a rank-deficient or failing subset is skipped. More than ten rows
# (a very degenerate vertex): one nonnegative least squares per row.
cone_residual <- function(N, G) {
  t <- nrow(N)
  if (t > 10L) return(t(apply(G, 1L, function(g) g - drop(crossprod(N, nnls_small(N, g))))))
  if (t == 0L) return(G)
  done <- rep(FALSE, nrow(G))
  out <- G
  # the empty subset first: G itself when it points into every row
  subsets <- c(list(integer()), lapply(seq_len(2^t - 1L), function(i) which(bitwAnd(i, 2^(seq_len(t) - 1L)) > 0)))
  for (S in subsets) {
    left <- which(!done)
    if (!length(left)) break
    Gl <- G[left, , drop = FALSE]
    if (length(S)) {
      NS <- N[S, , drop = FALSE]
      gram <- tcrossprod(NS)
      if (rcond(gram) < 1e-12) next
      lam <- Gl %*% t(solve(gram, NS))
      R <- Gl - lam %*% NS
      ok <- apply(lam >= -1e-12 * pmax(1, sqrt(rowSums(Gl^2))), 1L, all)
    } else {
      R <- Gl
      ok <- rep(TRUE, length(left))
    }
    rest <- setdiff(seq_len(t), S)
    if (length(rest)) ok <- ok & apply(R %*% t(N[rest, , drop = FALSE]) <= 1e-12 * pmax(1, sqrt(rowSums(Gl^2))),
                                      1L, all)
    out[left[ok], ] <- R[ok, , drop = FALSE]
    done[left[ok]] <- TRUE
  }
  if (any(!done)) {
    for (i in which(!done)) out[i, ] <- G[i, ] - drop(crossprod(N, nnls_small(N, G[i, ])))
  }
  out
}

# Nonnegative least squares min |g - N' lambda|, lambda >= 0 (Lawson and
# Hanson's active-set method), for a few rows N.
nnls_small <- function(N, g) {
  t <- nrow(N)
  lam <- numeric(t)
  passive <- rep(FALSE, t)
  for (outer in seq_len(3L * t + 3L)) {
    w <- drop(N %*% (g - drop(crossprod(N, lam))))
    w[passive] <- -Inf
    if (max(w) <= 1e-14 * max(1, sqrt(sum(g^2)))) break
    passive[which.max(w)] <- TRUE
    for (inner in seq_len(3L * t + 3L)) {
      s <- numeric(t)
      coef <- qr.coef(qr(t(N[passive, , drop = FALSE])), g)
      coef[is.na(coef)] <- 0
      s[passive] <- coef
      if (all(s[passive] > 0)) break
      neg <- passive & s <= 0
      a <- min(lam[neg] / (lam[neg] - s[neg]))
      lam <- lam + a * (s - lam)
      passive <- passive & lam > 1e-15
    }
    lam <- s
  }
  pmax(lam, 0)
}

# The vertices of the polytope: every choice of s of the general rows and k - s
# coordinates at a bound (each at its lower or upper end), solved, kept when
# inside, without repeats. NULL when there are more than `limit` choices.
# Rows of the result are vertices (unit coordinates); `on` says which rows
# of C each lies on.
polytope_vertices <- function(P, limit = 20000L) {
  k <- P$k
  box <- seq_len(2L * k)
  Gm <- P$C[-box, , drop = FALSE]
  ge <- P$e[-box]
  m <- nrow(Gm)
  sizes <- 0:min(m, k)
  if (sum(choose(m, sizes) * choose(k, sizes) * 2^(k - sizes)) > limit) return(NULL)
  found <- list()
  for (s in sizes) {
    corners <- if (k - s > 0L) as.matrix(expand.grid(rep(list(0:1), k - s))) else matrix(0, 1L, 0L)
    rows <- if (s) utils::combn(m, s, simplify = FALSE) else list(integer())
    solved <- if (s) utils::combn(k, s, simplify = FALSE) else list(integer())
    for (S in rows) for (R in solved) {
      fixed <- setdiff(seq_len(k), R)
      U <- matrix(0, nrow(corners), k)
      U[, fixed] <- corners
      if (s) {
        M <- Gm[S, R, drop = FALSE]
        if (rcond(M) < 1e-12) next
        rhs <- ge[S] - Gm[S, fixed, drop = FALSE] %*% t(corners)
        U[, R] <- t(solve(M, matrix(rhs, s)))
      }
      found[[length(found) + 1L]] <- U
    }
  }
  U <- do.call(rbind, found)
  slack <- rep(P$e, each = nrow(U)) - U %*% t(P$C)
  U <- U[apply(slack >= -1e-9, 1L, all), , drop = FALSE]
  U <- U[!duplicated(round(U, 9) + 0), , drop = FALSE]
  slack <- rep(P$e, each = nrow(U)) - U %*% t(P$C)
  list(U = U, on = slack <= 1e-9)
}

# The faces of the polytope down to its vertices: every set of vertices
# that lie together on some rows, found by intersecting faces with rows
# from the whole polytope down. Each face: its vertices (rows of the vertex
# matrix), dimension, centroid and an orthonormal basis of its directions
# (unit coordinates). Stops (NULL) past `limit` faces.
polytope_faces <- function(P, V, limit) {
  nv <- nrow(V$U)
  seen <- new.env(hash = TRUE, parent = emptyenv())
  queue <- list(rep(TRUE, nv))
  found <- 1L
  faces <- list()
  while (length(queue)) {
    members <- queue[[1L]]
    queue <- queue[-1L]
    faces[[length(faces) + 1L]] <- face_of(P, V, members)
    for (i in which(colSums(V$on[members, , drop = FALSE]) < sum(members))) {
      child <- members & V$on[, i]
      if (!any(child)) next
      key <- paste(which(child), collapse = " ")
      if (!is.null(seen[[key]])) next
      assign(key, TRUE, envir = seen)
      found <- found + 1L
      if (found > limit) return(NULL)
      queue[[length(queue) + 1L]] <- child
    }
  }
  faces
}

face_of <- function(P, V, members) {
  U <- V$U[members, , drop = FALSE]
  rows <- which(colSums(V$on[members, , drop = FALSE]) == sum(members))
  basis <- diag(P$k)
  if (length(rows)) {
    q <- qr(t(P$C[rows, , drop = FALSE]))
    basis <- if (q$rank >= P$k) matrix(0, P$k, 0L) else qr.Q(q, complete = TRUE)[, -seq_len(q$rank), drop = FALSE]
  }
  list(vertices = which(members), dimension = ncol(basis), centroid = colMeans(U), basis = basis)
}

# The edges alone (pairs of vertices whose common rows leave one direction
# free), for polytopes with too many faces to list.
polytope_edges <- function(P, V) {
  on <- V$on * 1
  common <- on %*% t(on)
  pairs <- which(common >= P$k - 1L & upper.tri(common), arr.ind = TRUE)
  edges <- list()
  for (i in seq_len(nrow(pairs))) {
    members <- seq_len(nrow(V$U)) %in% pairs[i, ]
    f <- face_of(P, V, members)
    if (f$dimension == 1L) edges[[length(edges) + 1L]] <- f
  }
  edges
}

# What the search of a region covers of its polytope, computed once per
# polytope in a session: every face when there are at most `max_faces`
# (`complete`), otherwise the vertices and edges when there are at most
# `max_vertices` vertices, otherwise nothing.
face_store <- new.env(parent = emptyenv())
region_faces <- function(r, max_faces = 800L, max_vertices = 1024L) {
  P <- region_polytope(r)
  key <- paste(format(c(P$k, P$C, P$e), digits = 15), collapse = ",")
  # (in unit coordinates: regions of the same shape share their faces)
  hit <- face_store[[key]]
  if (!is.null(hit)) return(utils::modifyList(hit, list(polytope = P)))
  V <- polytope_vertices(P)
  out <- list(polytope = P, vertices = NULL, faces = list(), complete = FALSE)
  if (!is.null(V) && nrow(V$U) <= max_vertices) {
    out$vertices <- V$U
    faces <- polytope_faces(P, V, max_faces)
    out$complete <- !is.null(faces)
    if (is.null(faces)) faces <- polytope_edges(P, V)
    out$faces <- Filter(function(f) f$dimension >= 1L && f$dimension < P$k, faces)
  }
  dims <- vapply(out$faces, `[[`, 1L, "dimension")
  out$counts <- c(vertices = nrow(out$vertices %||% matrix(0, 0, 0)), edges = sum(dims == 1L),
                  faces = sum(dims >= 2L))
  assign(key, out, envir = face_store)
  out
}

# Points on the faces (free coordinates) for the search: the vertices, and
# on every face of dimension j its centroid and quasi-random points inside
# it (8 j of them, from the box around its vertices in its own directions),
# with the face each point lies on (0 for the vertices).
face_points <- function(r, faces) {
  P <- faces$polytope
  lo <- P$lower
  range <- P$range
  U <- faces$vertices
  face <- rep(0L, nrow(U %||% matrix(0, 0, 0)))
  for (i in seq_along(faces$faces)) {
    f <- faces$faces[[i]]
    Vf <- faces$vertices[f$vertices, , drop = FALSE]
    local <- (Vf - rep(f$centroid, each = nrow(Vf))) %*% f$basis
    n <- 8L * f$dimension
    H <- halton_cached(n, f$dimension, skip = 100L)
    lo_f <- apply(local, 2L, min)
    up_f <- apply(local, 2L, max)
    L <- H * rep(up_f - lo_f, each = n) + rep(lo_f, each = n)
    X <- rbind(f$centroid, rep(f$centroid, each = n) + L %*% t(f$basis))
    slack <- rep(P$e, each = nrow(X)) - X %*% t(P$C)
    X <- X[apply(slack >= -1e-12, 1L, all), , drop = FALSE]
    U <- rbind(U, X)
    face <- c(face, rep(i, nrow(X)))
  }
  if (is.null(U)) return(list(Z = matrix(0, 0, P$k), face = integer()))
  list(Z = rep(lo, each = nrow(U)) + U * rep(range, each = nrow(U)), face = face)
}

# The vertices and the centroids of the faces the search covers (free
# coordinates), for the start set of the solver.
face_centres <- function(r) {
  faces <- region_faces(r)
  P <- faces$polytope
  U <- rbind(faces$vertices, do.call(rbind, lapply(faces$faces, `[[`, "centroid")))
  if (is.null(U)) return(matrix(0, 0, P$k))
  rep(P$lower, each = nrow(U)) + U * rep(P$range, each = nrow(U))
}
