# Timings of the single-criterion routines on growing candidate sets.
#   R_LIBS=.Rlib Rscript bench/bench.R          (after bash tools/install.sh)
# For every case: the whole run's time, exchange steps, final largest
# sensitivity, and the run's cost in sensitivity passes (one
# directional_deriv_cpp call on the same candidates).
suppressPackageStartupMessages(library(Quillon))

grid_side <- function(N, dims) max(2L, round(N^(1 / dims)))
cubic1 <- function(N) { x <- seq(-1, 1, length.out = N); rbind(1, x, x^2, x^3) }
quad2 <- function(N) {
  g <- seq(-1, 1, length.out = grid_side(N, 2)); G <- as.matrix(expand.grid(g, g))
  t(cbind(1, G, G^2, G[, 1] * G[, 2]))
}
quad3 <- function(N) {
  g <- seq(-1, 1, length.out = grid_side(N, 3)); G <- as.matrix(expand.grid(g, g, g))
  t(cbind(1, G, G^2, G[, 1] * G[, 2], G[, 1] * G[, 3], G[, 2] * G[, 3]))
}
as_matrix_mode <- function(X) apply(X, 2, function(f) as.vector(tcrossprod(f)))

timed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - t0)
}

pass_seconds <- function(p, X, matrix_mode, m) {
  reps <- max(3L, min(200L, as.integer(2e6 / ncol(X))))
  info <- diag(m)
  timed(for (i in seq_len(reps)) directional_deriv_cpp(p, diag(m), matrix_mode, X, info, matrix(0, m, m)))$seconds / reps
}

cat(sprintf("%-26s %8s %2s %2s %9s %6s %10s %10s\n", "case", "N", "m", "p", "seconds", "steps", "max d", "passes"))
report <- function(name, X, p, matrix_mode = 0L, weight_method = 0L, max_add = 1L) {
  m <- if (matrix_mode) round(sqrt(nrow(X))) else nrow(X)
  init <- if (matrix_mode) seq(1L, ncol(X), length.out = m + 1L) else integer()
  run <- timed(appro_opt_cpp(p, diag(m), matrix_mode, X, matrix(0, m, m), as.integer(init), 1L, 500L, 1e-6,
                             FALSE, weight_method, max_add))
  one <- pass_seconds(p, X, matrix_mode, m)
  cat(sprintf("%-26s %8d %2d %2d %9.3f %6d %10.2e %10.1f\n", name, ncol(X), m, p, run$seconds,
              run$value$iter, run$value$sensitivity, run$seconds / one))
}

for (N in c(1e3, 1e4, 1e5)) {
  for (p in c(0L, 1L)) {
    report("cubic, 1 factor", cubic1(N), p)
    report("cubic, 1 factor, ls", cubic1(N), p, weight_method = 2L)
    report("quadratic, 2 factors", quad2(N), p)
    report("quadratic, 3 factors", quad3(N), p)
    report("quadratic, 3 factors, ls", quad3(N), p, weight_method = 2L)
    report("quadratic, 3 factors, batch", quad3(N), p, weight_method = 1L, max_add = 10L)
  }
}
report("quadratic, 2 factors, matrix", as_matrix_mode(quad2(1e4)), 0L, matrix_mode = 1L)

cat("\noptimize_weights_cpp (every candidate is a support point at the start)\n")
cat(sprintf("%-26s %8s %2s %2s %9s\n", "case", "N", "m", "p", "seconds"))
for (N in c(250, 500, 1000, 2000)) for (p in c(0L, 1L)) {
  X <- cubic1(N)
  run <- timed(optimize_weights_cpp(p, diag(4), 0L, X, matrix(0, 4, 4), 1L))
  cat(sprintf("%-26s %8d %2d %2d %9.3f\n", "cubic, 1 factor", N, 4L, p, run$seconds))
}
