# A compound design for two goals on one experiment: D-efficiency for the full
# quadratic model in two factors, and A-efficiency for the estimates of its
# two linear effects, weighted equally.
library(Quillon)

g <- expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1))
F <- t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))  # 6 x 441 regressor vectors
linear_terms <- cbind(0, diag(2), matrix(0, 2, 3))  # picks the two linear coefficients

comps <- list(candidates = list(F, F), matrix_mode = c(0L, 0L), wb = list(diag(6), linear_terms),
              infor0 = list(matrix(0, 6, 6), matrix(0, 6, 6)), p = c(0L, 1L), lambda = c(0.5, 0.5))
corners_and_centre <- c(1L, 21L, 421L, 441L, 221L)
cat("\nCompound design: 0.5 D (full quadratic) + 0.5 A (linear effects)\n")
design <- do.call(compound_appro_opt_cpp, c(comps, list(corners_and_centre, 1L, 100L, 1e-6, TRUE)))

print(data.frame(a = g$a[design$index], b = g$b[design$index], weight = round(design$weight, 4)),
      row.names = FALSE)
cat(sprintf("compound value          %.6f\n", design$value))
cat(sprintf("D-efficiency value psi  %.6f\n", design$psi[1]))
cat(sprintf("A-efficiency value psi  %.6f\n", design$psi[2]))
cat(sprintf("largest sensitivity     %g (after %d iterations)\n", design$sensitivity, design$iter))
