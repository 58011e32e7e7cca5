# Time of one per-candidate pass (directional_deriv_cpp) against R's own pass
# colSums(backsolve(chol(M), X, transpose = TRUE)^2) on the same candidates.
#   R_LIBS=.Rlib Rscript bench/kernel.R          (after bash tools/install.sh)
#
# Both compute x_j' inv(M) x_j for every candidate column x_j (the D-criterion
# sensitivity with wb = I, before its constant shift).  GFlop/s counts N m^2 per
# pass for every case (the work of the direct form), so the figures of the
# low-rank case (h = 2 rows of wb, a kernel of rank 2) are nominal: its factored
# pass does N m h multiply-adds.  Each time is the median of several passes;
# "ratio" is R's time over the pass's.  The last lines time matrix mode (m^2
# stored entries per candidate) against R's crossprod(X, c(A)).
suppressPackageStartupMessages(library(Quillon))

# Median over `reps` samples; a sample times enough passes to last about 0.1 s.
median_seconds <- function(f, reps) {
  gc()
  first <- system.time(f())[["elapsed"]]  # also the warm-up
  inner <- max(1L, as.integer(ceiling(0.1 / max(first, 1e-3))))
  median(vapply(seq_len(reps), function(i) system.time(for (k in seq_len(inner)) f())[["elapsed"]] / inner, 1))
}

set.seed(1)
cat(sprintf("processor cores: %s; option quillon.threads at load: %s\n", parallel::detectCores(),
            getOption("quillon.threads")))
cat(sprintf("%-18s %8s %3s %2s %7s %10s %8s %10s %7s %9s\n", "case", "N", "m", "h", "threads", "seconds",
            "GFlop/s", "R seconds", "ratio", "max rel"))

run_case <- function(name, m, N, h) {
  X <- matrix(rnorm(m * N), m)
  M <- crossprod(matrix(rnorm(3 * m * m), 3 * m)) / m + diag(m)
  wb <- if (h == m) diag(m) else matrix(rnorm(h * m), h)
  r_pass <- function() colSums(backsolve(chol(M), X, transpose = TRUE)^2)
  r_seconds <- median_seconds(r_pass, 3L)
  # The reference values of this pass: x' A x with A = inv(M) wb' inv(wb inv(M) wb') wb inv(M).
  Minv <- solve(M)
  A <- Minv %*% t(wb) %*% solve(wb %*% Minv %*% t(wb)) %*% wb %*% Minv
  check <- seq_len(min(N, 20000L))
  reference <- colSums(X[, check] * (A %*% X[, check]))
  shift <- sum(diag(M %*% A))
  for (threads in 1:2) {
    options(quillon.threads = threads)
    pass <- function() directional_deriv_cpp(0L, wb, 0L, X, M, matrix(0, m, m))
    seconds <- median_seconds(pass, 5L)
    d <- pass()[check] + shift
    rel <- max(abs(d - reference)) / max(abs(reference))
    cat(sprintf("%-18s %8d %3d %2d %7d %10.4f %8.2f %10.4f %7.1f %9.1e\n", name, N, m, h, threads, seconds,
                N * m^2 / seconds / 1e9, r_seconds, r_seconds / seconds, rel))
  }
  invisible()
}

run_case("vector, full rank", 10L, 1e6L, 10L)
run_case("vector, full rank", 25L, 1e6L, 25L)
run_case("vector, full rank", 50L, 2e5L, 50L)
run_case("vector, rank 2", 25L, 1e6L, 2L)

cat(sprintf("\n%-18s %8s %3s %7s %10s %8s %10s %7s %9s\n", "matrix mode", "N", "m", "threads", "seconds",
            "GB/s", "R seconds", "ratio", "max rel"))
for (case in list(c(10L, 2e5L), c(25L, 4e4L))) {
  m <- case[1]
  N <- case[2]
  Xm <- matrix(rnorm(m * m * N), m * m)
  M <- crossprod(matrix(rnorm(3 * m * m), 3 * m)) / m + diag(m)
  A <- solve(M)
  r_seconds <- median_seconds(function() crossprod(Xm, c(A)), 3L)
  reference <- drop(crossprod(Xm, c(A)))
  for (threads in 1:2) {
    options(quillon.threads = threads)
    pass <- function() directional_deriv_cpp(0L, diag(m), 1L, Xm, M, matrix(0, m, m))
    seconds <- median_seconds(pass, 5L)
    d <- as.vector(pass()) + m
    rel <- max(abs(d - reference)) / max(abs(reference))
    cat(sprintf("%-18s %8d %3d %7d %10.4f %8.2f %10.4f %7.1f %9.1e\n", "stored columns", N, m, threads, seconds,
                8 * m^2 * N / seconds / 1e9, r_seconds, r_seconds / seconds, rel))
  }
}
