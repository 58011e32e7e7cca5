# Time of one per-candidate pass (directional_deriv_cpp) against R's own pass
# colSums(backsolve(chol(M), X, transpose = TRUE)^2) on the same candidates.
#   R_LIBS=.Rlib Rscript bench/kernel.R          (after bash tools/install.sh)
#
# Both compute x_j' inv(M) x_j for every candidate column x_j (the D-criterion
# sensitivity with wb = I, before its constant shift).  GFlop/s counts N m^2 per
# pass for every case (the work of the direct form), so the figures of the
# low-rank case (h = 2 rows of wb, a kernel of rank 2) are nominal: its factored
# pass does N m h multiply-adds.  Each time is the median of several samples,
# R's pass and the pass on 1 and 2 threads taken in turn; "ratio" is R's time
# over the pass's.  "read" is the time to read the candidate matrix once: the
# simplest pass over the same bytes (the matrix-mode pass, one multiply-add per
# stored number, on the candidate matrix seen as m^2 x N/m), on one thread;
# "pass/read" divides the pass's time by it.  The last lines time matrix mode
# (m^2 stored entries per candidate) against R's crossprod(X, c(A)).
suppressPackageStartupMessages(library(Quillon))

# Median seconds of one call of each function in `fs`, over `reps` samples
# taken in turn (f1 f2 f1 f2 ...) so that a change in the machine's load hits
# them alike; a sample times enough calls to last about 0.1 s.
median_seconds <- function(fs, reps) {
  if (is.function(fs)) fs <- list(fs)
  gc()
  inner <- vapply(fs, function(f) {
    first <- system.time(f())[["elapsed"]]  # also the warm-up
    max(1L, as.integer(ceiling(0.1 / max(first, 1e-3))))
  }, 1L)
  samples <- matrix(NA_real_, reps, length(fs))
  for (r in seq_len(reps)) for (i in seq_along(fs)) {
    samples[r, i] <- system.time(for (k in seq_len(inner[i])) fs[[i]]())[["elapsed"]] / inner[i]
  }
  apply(samples, 2, median)
}

# The pass on 1 and 2 threads.
on_threads <- function(pass) lapply(1:2, function(threads) function() {
  old <- options(quillon.threads = threads)
  on.exit(options(old))
  pass()
})

set.seed(1)
cat(sprintf("processor cores: %s; option quillon.threads at load: %s\n", parallel::detectCores(),
            getOption("quillon.threads")))
cat(sprintf("%-18s %8s %3s %2s %7s %10s %8s %10s %7s %9s %9s %9s\n", "case", "N", "m", "h", "threads", "seconds",
            "GFlop/s", "R seconds", "ratio", "max rel", "read", "pass/read"))

run_case <- function(name, m, N, h) {
  X <- matrix(rnorm(m * N), m)
  M <- crossprod(matrix(rnorm(3 * m * m), 3 * m)) / m + diag(m)
  wb <- if (h == m) diag(m) else matrix(rnorm(h * m), h)
  r_pass <- function() colSums(backsolve(chol(M), X, transpose = TRUE)^2)
  # The reference values of this pass: x' A x with A = inv(M) wb' inv(wb inv(M) wb') wb inv(M).
  Minv <- solve(M)
  A <- Minv %*% t(wb) %*% solve(wb %*% Minv %*% t(wb)) %*% wb %*% Minv
  check <- seq_len(min(N, 20000L))
  reference <- colSums(X[, check] * (A %*% X[, check]))
  shift <- sum(diag(M %*% A))
  pass <- function() directional_deriv_cpp(0L, wb, 0L, X, M, matrix(0, m, m))
  # The same numbers as m^2 x N/m stored columns (N a multiple of m here).
  Y <- X
  dim(Y) <- c(m * m, N / m)
  read <- function() {
    old <- options(quillon.threads = 1L)
    on.exit(options(old))
    directional_deriv_cpp(0L, diag(m), 1L, Y, diag(m), matrix(0, m, m))
  }
  all <- median_seconds(c(list(r_pass, read), on_threads(pass)), 5L)
  r_seconds <- all[1]
  read_seconds <- all[2]
  seconds <- all[-(1:2)]
  d <- pass()[check] + shift
  rel <- max(abs(d - reference)) / max(abs(reference))
  for (threads in 1:2) {
    cat(sprintf("%-18s %8d %3d %2d %7d %10.4f %8.2f %10.4f %7.1f %9.1e %9.4f %9.2f\n", name, N, m, h, threads,
                seconds[threads], N * m^2 / seconds[threads] / 1e9, r_seconds, r_seconds / seconds[threads], rel,
                read_seconds, seconds[threads] / read_seconds))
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
  reference <- drop(crossprod(Xm, c(A)))
  pass <- function() directional_deriv_cpp(0L, diag(m), 1L, Xm, M, matrix(0, m, m))
  all <- median_seconds(c(list(function() crossprod(Xm, c(A))), on_threads(pass)), 5L)
  r_seconds <- all[1]
  seconds <- all[-1]
  d <- as.vector(pass()) + m
  rel <- max(abs(d - reference)) / max(abs(reference))
  for (threads in 1:2) {
    cat(sprintf("%-18s %8d %3d %7d %10.4f %8.2f %10.4f %7.1f %9.1e\n", "stored columns", N, m, threads,
                seconds[threads], 8 * m^2 * N / seconds[threads] / 1e9, r_seconds, r_seconds / seconds[threads], rel))
  }
}
