# Timing of the compound exchange loop on a large candidate set (not a test).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/compound.R [grid points per factor, default 101]
#
# Two components on one grid of the square: D-efficiency of the full
# quadratic model in two factors and A-efficiency of its linear terms.
# Reports the run time, the iterations, the final largest sensitivity and how
# many sensitivity passes over all candidates the whole run is worth.
library(Quillon)

args <- commandArgs(trailingOnly = TRUE)
per_factor <- if (length(args)) as.integer(args[[1]]) else 101L
x <- seq(-1, 1, length.out = per_factor)
g <- expand.grid(a = x, b = x)
F <- t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))
N <- ncol(F)

comps <- list(candidates = list(F, F), matrix_mode = c(0L, 0L),
              wb = list(diag(6), cbind(0, diag(2), matrix(0, 2, 3))),
              infor0 = list(matrix(0, 6, 6), matrix(0, 6, 6)), p = c(0L, 1L), lambda = c(0.5, 0.5))
corner <- function(i, j) (j - 1L) * per_factor + i
init <- c(corner(1L, 1L), corner(per_factor, 1L), corner(1L, per_factor), corner(per_factor, per_factor),
          corner((per_factor + 1L) %/% 2L, (per_factor + 1L) %/% 2L), corner(1L, (per_factor + 1L) %/% 2L),
          corner((per_factor + 1L) %/% 2L, 1L))

run <- system.time(r <- do.call(compound_appro_opt_cpp, c(comps, list(init, 1L, 100L, 1e-6, FALSE))))[["elapsed"]]

# one sensitivity pass on the final design, repeated for a stable time
reps <- 20L
pass <- system.time(for (i in seq_len(reps)) {
  d <- do.call(compound_dirderiv_cpp, c(comps, list(r$index, r$weight)))
})[["elapsed"]] / reps

cat(sprintf("candidates        %d (K = 2, m = 6)\n", N))
cat(sprintf("run time          %.3f s\n", run))
cat(sprintf("iterations        %d\n", r$iter))
cat(sprintf("support points    %d\n", length(r$index)))
cat(sprintf("final max d       %g\n", r$sensitivity))
cat(sprintf("one dirderiv call %.5f s\n", pass))
cat(sprintf("run / dirderiv    %.1f\n", run / pass))
