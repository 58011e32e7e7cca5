# Timing of T-optimal discrimination designs against D-optimal designs on the
# same candidates (not a test).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/discrimination.R
#
# Problems: Atkinson and Fedorov's exponential model against a quadratic
# (a rival linear in its parameters), Michaelis-Menten against an
# exponential rise (a nonlinear rival), and a cubic against a line and a
# quadratic (maximin over two rivals), each on grids of 10^3 to 10^5 points.
# The D-optimal design is that of the true model at its parameter values.
# Times are the median of three runs; the ratio is T over D.
library(Quillon)

median_time <- function(expr) {
  call <- substitute(expr)
  env <- parent.frame()
  stats::median(vapply(1:3, function(i) system.time(eval(call, env))[["elapsed"]], 0))
}

problems <- list(
  "exponential vs quadratic" = list(
    truth = function(N) candidates(~ 4.5 - a * exp(x) - b * exp(-x), data.frame(x = seq(-1, 1, length.out = N)),
                                   theta = c(a = 1.5, b = 2)),
    rivals = list(quadratic = ~ b0 + b1 * x + b2 * x^2), lambda = NULL),
  "Michaelis-Menten vs exponential" = list(
    truth = function(N) candidates(~ v * x / (k + x), data.frame(x = seq(0.05, 5, length.out = N)),
                                   theta = c(v = 1, k = 1)),
    rivals = list(exponential = list(model = ~ a * (1 - exp(-b * x)), start = c(a = 1, b = 1))), lambda = NULL),
  "cubic vs line and quadratic, maximin" = list(
    truth = function(N) candidates(~ t0 + t1 * x + t2 * x^2 + t3 * x^3, data.frame(x = seq(-1, 1, length.out = N)),
                                   theta = c(t0 = 1, t1 = 1, t2 = 1, t3 = 1)),
    rivals = list(linear = ~ b0 + b1 * x, quadratic = ~ b0 + b1 * x + b2 * x^2), lambda = "maximin"))

rows <- list()
for (name in names(problems)) {
  p <- problems[[name]]
  for (N in c(1e3, 1e4, 1e5)) {
    x <- p$truth(N)
    t_T <- median_time(d <- design(x, criterion = "T", rivals = p$rivals, lambda = p$lambda))
    t_D <- median_time(design(x))
    rows[[length(rows) + 1L]] <- data.frame(problem = name, candidates = N, T_seconds = t_T, D_seconds = t_D,
                                            ratio = round(t_T / t_D, 1), support = nrow(d$points),
                                            bound = sprintf("%.7f", d$efficiency))
  }
}
print(do.call(rbind, rows), row.names = FALSE)
