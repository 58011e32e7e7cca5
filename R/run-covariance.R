# The covariance of runs in random groups: V = I + eta Z Z' for blocks or
# whole plots (one stratum), V = I + eta_1 Z_1 Z_1' + eta_2 Z_2 Z_2' for
# whole plots and the sub-plots nested in them, over the residual variance.
# Its inverse is applied group by group, never formed: for one stratum of
# groups of n_g runs V^-1 = I - sum_g c_g 1_g 1_g', c_g = eta / (1 + n_g eta);
# nested, with A = I + eta_2 Z_2 Z_2' (the sub-plots of m_s runs, a_s = 1 /
# (1 + m_s eta_2) and A^-1 1 = a on each run), V^-1 = A^-1 - sum_w c_w (A^-1
# 1_w)(A^-1 1_w)', c_w = eta_1 / (1 + eta_1 1_w' A^-1 1_w).

# V^-1 Y for the run structure `s` (list(group, eta) with, nested, the
# sub-plot of every run in `sub_group` and eta = c(whole plots, sub-plots));
# groups numbered 1, 2, ... without gaps.
covariance_solve <- function(Y, s) {
  Y <- as.matrix(Y)
  within <- function(Y, g, eta) {
    c_g <- eta / (1 + tabulate(g) * eta)
    Y - (c_g * rowsum(Y, g, reorder = TRUE))[g, , drop = FALSE]
  }
  if (is.null(s$sub_group)) return(within(Y, s$group, s$eta))
  w <- s$group
  sub <- s$sub_group
  a <- (1 / (1 + tabulate(sub) * s$eta[2L]))[sub]
  c_w <- s$eta[1L] / (1 + s$eta[1L] * as.numeric(rowsum(a, w, reorder = TRUE)))
  within(Y, sub, s$eta[2L]) - a * (c_w * rowsum(a * Y, w, reorder = TRUE))[w, , drop = FALSE]
}

# X'V^-1 X, symmetric.
random_information <- function(X, s) {
  M <- crossprod(X, covariance_solve(X, s))
  (M + t(M)) / 2
}
