# The faces of a region's polytope: their enumeration, steps along them, the
# polish of support points on them, and the search of the largest
# sensitivity over every face down to the vertices, checked against brute
# force over the region's definition and fine lattices of the region
# (helper-polytope.R).

triangle <- region(a = c(0.1, 1), b = c(0, 1), constraints = ~ a + b <= 1)
quadratic2 <- ~ a + b + a:b + I(a^2) + I(b^2)
scheffe3 <- ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3
bounded3 <- region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0, 0.7))
# the {3, 2} simplex lattice of the triangle in pseudo-components
triangle_lattice <- data.frame(a = c(0.1, 1, 0.1, 0.55, 0.1, 0.55), b = c(0, 0, 0.9, 0, 0.45, 0.45))

# Largest distance from each row of `want` to the nearest row of `got`.
nearest_gap <- function(got, want) {
  got <- as.matrix(got)
  want <- as.matrix(want)
  max(apply(want, 1L, function(p) min(apply(abs(got - rep(p, each = nrow(got))), 1L, max))))
}

# The efficiency of `d` against the design optimised on the reference
# points of its region (an upper estimate of its true efficiency).
efficiency_vs_lattice <- function(d, x, model, ref, crit = "D") {
  dl <- design(candidates(model, ref), crit)
  keep <- dl$weight > 0
  efficiency(d, as_design(x, dl$points[keep, names(ref), drop = FALSE], dl$weight[keep], criterion = crit))
}

test_that("vertices, edges and faces agree with brute force over the constraints", {
  cases <- list(
    list(r = triangle, v = 3L, e = 3L, f = 0L),
    list(r = bounded3, v = 5L, e = 5L, f = 0L),
    list(r = region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)), v = 8L, e = 12L, f = 6L),
    list(r = region(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1), constraints = ~ a + b <= 1.5), v = 10L, e = 15L,
         f = 7L),
    list(r = region(mixture = paste0("x", 1:4), x1 = c(0.1, 0.5), x2 = c(0, 0.6), x3 = c(0.05, 0.7)), v = NA,
         e = NA, f = NA),
    # a redundant constraint and one through a vertex (degenerate)
    list(r = region(a = c(0, 1), b = c(0, 1), constraints = list(~ a + b <= 3, ~ a + b <= 2, ~ a - b <= 1)),
         v = 4L, e = 4L, f = 0L)
  )
  for (case in cases) {
    faces <- Quillon:::region_faces(case$r)
    P <- faces$polytope
    Z <- rep(P$lower, each = nrow(faces$vertices)) + faces$vertices * rep(P$range, each = nrow(faces$vertices))
    X <- Quillon:::region_full(case$r, Z)
    ref <- polytope_reference(case$r, levels = 3L, edge_points = 3L)$vertices
    expect_equal(nrow(X), nrow(ref))
    expect_lt(nearest_gap(X, ref), 1e-9)
    expect_true(faces$complete)
    if (!is.na(case$v)) expect_equal(unname(faces$counts), c(case$v, case$e, case$f))
    # a face's centroid lies on exactly the rows its vertices share, which
    # leave it its dimension
    for (f in faces$faces) {
      on_all <- apply(P$e - P$C %*% t(faces$vertices[f$vertices, , drop = FALSE]) <= 1e-9, 1L, all)
      at_centroid <- P$e - drop(P$C %*% f$centroid)
      expect_gte(min(at_centroid), -1e-12)
      expect_equal(which(at_centroid <= 1e-9), which(on_all))
      expect_equal(f$dimension, P$k - qr(P$C[on_all, , drop = FALSE])$rank)
    }
  }
  # boxes: 2^k vertices, k 2^(k-1) edges, 3^k faces in all; past the limit
  # on faces, the vertices and edges alone
  box <- function(k) do.call(region, stats::setNames(rep(list(c(-1, 1)), k), letters[seq_len(k)]))
  f4 <- Quillon:::region_faces(box(4L))
  expect_equal(unname(f4$counts), c(16L, 32L, 3^4 - 16L - 32L - 1L))
  f7 <- Quillon:::region_faces(box(7L))
  expect_false(f7$complete)
  expect_equal(unname(f7$counts), c(128L, 448L, 0L))
})

test_that("steps move along the faces a point sits on and leave a face when the gradient points inside", {
  P <- Quillon:::region_polytope(triangle)
  # unit coordinates of the triangle: a = 0.1 + 0.9 u1, b = u2; the slanted
  # edge a + b = 1 is 0.9 u1 + u2 = 0.9
  U <- rbind(c(0.5, 0.45),     # on the slanted edge
             c(0.5, 0.45),
             c(0, 0.9),         # the vertex (0.1, 0.9)
             c(0, 0.9),
             c(0.3, 0.3))       # inside
  G <- rbind(c(1, 0),          # outwards and along the edge: keeps the part along it
             c(-1, -1),         # inwards: unchanged
             c(0.5, 1),         # outwards across both rows at the vertex: no move
             c(0, -1),          # down the edge u1 = 0: unchanged
             c(3, -2))
  tp <- Quillon:::tangent_projection(P, U, G)
  along <- c(1, -0.9) / sqrt(1 + 0.81)
  expect_equal(tp$direction[1, ], sum(G[1, ] * along) * along, tolerance = 1e-12)
  expect_equal(tp$direction[2, ], G[2, ])
  expect_equal(tp$direction[3, ], c(0, 0), tolerance = 1e-12)
  expect_equal(tp$direction[4, ], G[4, ])
  expect_equal(tp$direction[5, ], G[5, ])
  # how far each may go: along the edge to the vertex (1, 0) at u1 = 1,
  # inside to the bound u2 = 0 or u1 = 0
  expect_equal(tp$reach[1], 0.5 / tp$direction[1, 1], tolerance = 1e-9)
  expect_equal(tp$reach[4], 0.9, tolerance = 1e-9)
  expect_equal(tp$reach[5], 0.15, tolerance = 1e-9)
})

test_that("local maxima on a slanted edge and at vertices are found from points on them", {
  # The sensitivity of the lattice design moved off 0.55 along the slanted
  # edge: its maximum over the edge is found from a start on the edge
  x <- candidates(quadratic2, triangle)
  pts <- triangle_lattice
  pts[6, ] <- c(0.5461275, 0.4538725)
  u <- as_design(x, pts)
  setup <- Quillon:::criterion_setup(x, "D")
  f <- function(Z, g) directional_deriv_cpp(setup$order, setup$wb, 0L, x$evaluate_free(Z, g), u$information,
                                            setup$base)[, 1]
  a <- seq(0.1, 1, length.out = 20001)
  edge <- f(cbind(a, 1 - a), rep(1L, length(a)))
  expect_equal(edge, sensitivity(u, data.frame(a = a, b = 1 - a)), tolerance = 1e-9)
  expect_gte(u$max_sensitivity, max(edge) - 1e-12)
  lm <- Quillon:::local_maximise(triangle, matrix(c(0.5461275, 0.4538725), 1L), 1L, f)
  # (the grid's maximum is within its spacing's rounding below the true one)
  expect_gte(lm$d, max(edge) - 1e-12)
  expect_lt(lm$d - max(edge), 1e-7)
  expect_equal(sum(lm$Z), 1, tolerance = 1e-12)
  expect_lt(u$efficiency, 1 - 1e-5)
})

test_that("the polish moves support points along slanted edges to the simplex lattice", {
  x <- candidates(quadratic2, triangle)
  setup <- Quillon:::criterion_setup(x, "D")
  sensitivity_at <- function(info) {
    function(Z, g) directional_deriv_cpp(setup$order, setup$wb, 0L, x$evaluate_free(Z, g), info, setup$base)[, 1]
  }
  grad_at <- function(Z, g, info) Quillon:::sensitivity_gradient(triangle, Z, g, sensitivity_at(info))$G
  Z <- rbind(c(0.1, 0), c(0.54, 0), c(1, 0), c(0.1, 0.9), c(0.1, 0.46), c(0.56, 0.44))
  pol <- Quillon:::newton_polish(triangle, setup, x$evaluate_free, Z, rep(1L, 6), grad_at,
                                 Quillon:::region_ranges(triangle))
  expect_lt(nearest_gap(pol$Z, triangle_lattice), 1e-8)
  expect_equal(pol$w, rep(1 / 6, 6), tolerance = 1e-8)
  # the slanted-edge point stays on the edge
  expect_equal(sum(pol$Z[6, ]), 1, tolerance = 1e-12)
})

test_that("the triangle reaches the simplex lattice and its bound holds against it", {
  x <- candidates(quadratic2, triangle)
  d <- design(x)
  expect_lt(nearest_gap(d$points[c("a", "b")], triangle_lattice), 1e-6)
  expect_equal(d$weight, rep(1 / 6, 6), tolerance = 1e-6)
  expect_lte(d$efficiency, efficiency(d, as_design(x, triangle_lattice)) + 1e-9)
  expect_true(d$converged)
  expect_match(d$status, "every face of the region (its 3 vertices, points on its 3 edges)", fixed = TRUE)
})

test_that("a bounded mixture converges and finds the largest sensitivity on its faces and vertices", {
  x <- candidates(scheffe3, bounded3)
  d <- design(x)
  expect_true(d$converged)
  expect_lt(d$iterations, 10L)
  ref <- polytope_reference(bounded3)$points
  expect_lte(d$efficiency, efficiency_vs_lattice(d, x, scheffe3, ref) + 1e-9)
  expect_gte(d$max_sensitivity, max(sensitivity(d, ref)) - 1e-9)
  # designs given by the user: the largest sensitivity at a vertex, on an
  # edge cut by a bound, inside
  given <- list(
    data.frame(x1 = c(0.1, 0.6, 0.35, 0.1, 0.3, 0.2), x2 = c(0, 0, 0.3, 0.7, 0.35, 0.1)),
    data.frame(x1 = c(0.1, 0.6, 0.1, 0.3, 0.2, 0.4, 0.25), x2 = c(0, 0.4, 0.7, 0, 0.5, 0.2, 0.25)),
    data.frame(x1 = c(0.2, 0.5, 0.3, 0.15, 0.4, 0.45), x2 = c(0.1, 0.1, 0.5, 0.3, 0.35, 0.05))
  )
  for (pts in given) {
    pts$x3 <- 1 - pts$x1 - pts$x2
    u <- as_design(x, pts)
    expect_gte(u$max_sensitivity, max(sensitivity(u, ref)) - 1e-9 * max(1, u$max_sensitivity))
  }
})

test_that("a run stopped by max_iter stops at once with an honest bound from the search of its design", {
  cases <- list(
    list(model = scheffe3, region = bounded3, theta = NULL, ref = polytope_reference(bounded3)$points),
    list(model = ~ e0 + emax * dose^h / (ed50^h + dose^h), region = region(dose = c(0.001, 100)),
         theta = c(e0 = 0, emax = 1, ed50 = 15, h = 2), ref = data.frame(dose = seq(0.001, 100, length.out = 20001)))
  )
  for (case in cases) for (max_iter in 1:2) {
    x <- candidates(case$model, case$region, theta = case$theta)
    d <- design(x, control = design_control(max_iter = max_iter))
    expect_lte(d$iterations, max_iter)
    expect_gte(d$max_sensitivity, max(sensitivity(d, case$ref)) - 1e-9 * max(1, d$max_sensitivity))
    dl <- design(candidates(case$model, case$ref, theta = case$theta))
    expect_lte(d$efficiency, efficiency(d, as_design(x, dl$points[dl$weight > 0, names(case$ref), drop = FALSE],
                                                     dl$weight[dl$weight > 0])) + 1e-9)
    if (!d$converged) expect_match(d$status, sprintf("iteration limit max_iter = %d was reached", max_iter))
  }
})

test_that("the search says which faces it covered when they are too many to search one by one", {
  box <- function(k) do.call(region, stats::setNames(rep(list(c(-1, 1)), k), letters[seq_len(k)]))
  x7 <- candidates(~ a + b + c + d + e + f + g, box(7L))
  set.seed(3)
  u <- as_design(x7, as.data.frame(matrix(sample(c(-1, 1), 84, replace = TRUE), 12L, dimnames = list(NULL, letters[1:7]))))
  expect_match(u$status, "its 128 vertices and points on its 448 edges (not its higher faces", fixed = TRUE)
  # the sensitivity of a first-order model is largest at a vertex
  vertices <- stats::setNames(expand.grid(rep(list(c(-1, 1)), 7)), letters[1:7])
  expect_equal(u$max_sensitivity, max(sensitivity(u, vertices)), tolerance = 1e-9)
})

test_that("on random polytopes and bounded mixtures no bound exceeds the efficiency against a fine lattice", {
  skip_if_quick()
  for (seed in 1:16) {
    p <- random_polytope_problem(seed)
    x <- candidates(p$model, p$region)
    ref <- polytope_reference(p$region, levels = if (length(p$region$free) <= 2L) 101L else 31L)$points
    d <- design(x)
    label <- sprintf("seed %d", seed)
    expect_gte(d$max_sensitivity, max(sensitivity(d, ref)) - 1e-9 * max(1, d$max_sensitivity), label = label)
    expect_lte(d$efficiency, efficiency_vs_lattice(d, x, p$model, ref) + 1e-9, label = label)
    # a design far from the optimum: its largest sensitivity anywhere
    set.seed(seed)
    u <- as_design(x, ref[sample(nrow(ref), 2L * length(x$parameters)), , drop = FALSE])
    expect_gte(u$max_sensitivity, max(sensitivity(u, ref)) - 1e-9 * max(1, u$max_sensitivity), label = label)
  }
})

test_that("a region with too many vertices says its search left them out", {
  box <- function(k) do.call(region, stats::setNames(rep(list(c(-1, 1)), k), letters[seq_len(k)]))
  x11 <- candidates(stats::as.formula(paste("~", paste(letters[1:11], collapse = " + "))), box(11L))
  u <- as_design(x11, rbind(stats::setNames(as.data.frame(diag(11) * 2 - 1), letters[1:11]), 1))
  expect_match(u$status, "too many vertices to search them one by one", fixed = TRUE)
  # 3^11 points are too many for the lattice of bounds and midpoints
  expect_no_match(u$status, "edges|lattice")
})
