matrix_power_r <- function(A, k) Reduce(`%*%`, rep(list(A), k))
