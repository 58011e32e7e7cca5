# Optimal designs for a few classic regression problems, computed by the
# exchange algorithm on fine grids of candidate points.
library(Quillon)

show_design <- function(title, points, result) {
  cat("\n", title, "\n", sep = "")
  print(data.frame(points[result$index, , drop = FALSE], weight = round(result$weight, 4)), row.names = FALSE)
  cat(sprintf("criterion value %.6f   largest sensitivity %.2g   exchange steps %d\n",
              result$value, result$sensitivity, result$iter))
}
optimal <- function(p, X, wb = diag(nrow(X)), infor0 = matrix(0, nrow(X), nrow(X)))
  appro_opt_cpp(p, wb, 0L, X, infor0, integer(), 1L, 200L, 1e-7, FALSE, 2L, 1L)

# Quadratic regression on [-1, 1]: D-optimal is 1/3 on -1, 0, 1; A-optimal is 1/4, 1/2, 1/4.
x <- data.frame(x = seq(-1, 1, by = 0.01))
X <- rbind(1, x$x, x$x^2)
show_design("Quadratic regression on [-1, 1], D-optimal", x, optimal(0L, X))
show_design("Quadratic regression on [-1, 1], A-optimal", x, optimal(1L, X))

# Cubic regression: D-optimal is 1/4 on -1, -1/sqrt(5), 1/sqrt(5), 1 (added to the grid).
x3 <- data.frame(x = sort(c(seq(-1, 1, by = 0.01), -1 / sqrt(5), 1 / sqrt(5))))
X3 <- rbind(1, x3$x, x3$x^2, x3$x^3)
show_design("Cubic regression on [-1, 1], D-optimal", x3, optimal(0L, X3))

# Full quadratic model in two factors on a 41 x 41 grid of the square.
g <- expand.grid(a = seq(-1, 1, by = 0.05), b = seq(-1, 1, by = 0.05))
Q <- t(cbind(1, g$a, g$b, g$a * g$b, g$a^2, g$b^2))
show_design("Two-factor quadratic model on the square, D-optimal", g, optimal(0L, Q))
show_design("Two-factor quadratic model on the square, A-optimal", g, optimal(1L, Q))

# Second stage of an experiment: the base information of a first stage on the
# corners enters as infor0, and only the curvature terms are of interest.
corners <- Q[, c(1, 41, 1641, 1681)]
stage1 <- corners %*% t(corners) / 4
curvature <- cbind(matrix(0, 2, 4), diag(2))
show_design("Two-factor quadratic, second stage for the curvature terms (D)", g,
            optimal(0L, Q, wb = curvature, infor0 = stage1))
