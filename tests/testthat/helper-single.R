# Small designs shared by the single-criterion tests.

# Straight line on x = 0, 1, 0.5 (columns (1, x)); weights 1/2 on the first two.
line3 <- cbind(c(1, 0), c(1, 1), c(1, 0.5))
line3_matrix <- cbind(c(1, 0, 0, 0), c(1, 1, 1, 1), c(1, 0.5, 0.5, 0.25))
zero2 <- matrix(0, 2, 2)

# Polynomial regression of degree `degree` on the points x.
poly_candidates <- function(x, degree) t(outer(x, 0:degree, `^`))

# Direct computation of the criterion in R.
criterion_in_r <- function(p, X, w, wb, infor0) {
  S <- X %*% diag(w, length(w)) %*% t(X) + infor0
  V <- wb %*% solve(S) %*% t(wb)
  h <- nrow(wb)
  if (p == 0) return(as.numeric(determinant(V, logarithm = TRUE)$modulus) / h)
  e <- eigen(V, symmetric = TRUE)
  (sum(e$values^p) / h)^(1 / p)
}
