# Criterion values of a few classic designs.
library(Quillon)

quad <- rbind(1, c(-1, 0, 1), c(-1, 0, 1)^2)
cat("Quadratic regression on {-1, 0, 1}\n")
for (w in list(c(1, 1, 1) / 3, c(1, 2, 1) / 4)) {
  cat(sprintf("  weights %-22s D = %.6f   A = %.6f\n", paste(format(w, digits = 3), collapse = " "),
              criterion_cpp(0, 1:3, w, 0, quad, diag(3), matrix(0, 3, 3)),
              criterion_cpp(1, 1:3, w, 0, quad, diag(3), matrix(0, 3, 3))))
}
