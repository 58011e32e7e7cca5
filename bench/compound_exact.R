# Timing and value of exact compound, robust and maximin designs (not a test).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/compound_exact.R
#
# For each problem: the time of the approximate compound design alone, of the
# exact design of `runs` runs (which includes it), their ratio, and the
# exact design's value and certified bound. For two factors the exact D-design
# of the largest model alone is timed beside it, for scale.
library(Quillon)

timed <- function(expr) {
  t <- system.time(v <- expr)[["elapsed"]]
  list(value = v, time = t)
}

sq <- function(k) expand.grid(a = seq(-1, 1, length.out = k), b = seq(-1, 1, length.out = k))
problems <- list(
  "line + quadratic, 21 points" = list(
    objs = function() {
      g <- data.frame(x = seq(-1, 1, by = 0.1))
      list(line = objective(candidates(~ x, g)), quad = objective(candidates(~ x + I(x^2), g)))
    }, runs = c(6, 12), lambda = list(NULL, "maximin")),
  "2-factor linear + quadratic (D) + linear terms (A), 21 x 21" = list(
    objs = function() {
      g <- sq(21)
      list(first = objective(candidates(~ a + b, g)),
           quad = objective(candidates(~ (a + b)^2 + I(a^2) + I(b^2), g)),
           lin = objective(candidates(~ (a + b)^2 + I(a^2) + I(b^2), g), "A", interest = c("a", "b")))
    }, runs = c(8, 16), lambda = list(NULL, "maximin")),
  "3-factor linear + quadratic, 11^3" = list(
    objs = function() {
      g <- expand.grid(a = seq(-1, 1, by = 0.2), b = seq(-1, 1, by = 0.2), c = seq(-1, 1, by = 0.2))
      list(first = objective(candidates(~ a + b + c, g)),
           quad = objective(candidates(~ (a + b + c)^2 + I(a^2) + I(b^2) + I(c^2), g)))
    }, runs = 15, lambda = list(NULL, "maximin")),
  "robust Emax, 3 guesses, 101 doses" = list(
    objs = function() candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 500, by = 5)),
                                 theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50, 500))),
    runs = c(6, 12), lambda = list(NULL, "maximin")),
  "line + quadratic on region [-1, 1]" = list(
    objs = function() {
      r <- region(x = c(-1, 1))
      list(line = objective(candidates(~ x, r)), quad = objective(candidates(~ x + I(x^2), r)))
    }, runs = c(6, 12), lambda = list(NULL, "maximin")),
  "robust Emax on region [0, 100], 2 guesses" = list(
    objs = function() candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                                 theta = cbind(e0 = 0, emax = 1, ed50 = c(10, 50))),
    runs = c(7), lambda = list(NULL, "maximin"))
)

rows <- list()
for (name in names(problems)) {
  p <- problems[[name]]
  objs <- p$objs()
  for (lambda in p$lambda) {
    approx <- timed(design(objs, lambda = lambda))
    for (runs in p$runs) {
      exact <- timed(design(objs, lambda = lambda, runs = runs))
      rows[[length(rows) + 1L]] <- data.frame(
        problem = name, kind = if (is.null(lambda)) "compound" else lambda, runs = runs,
        approx_s = round(approx$time, 2), exact_s = round(exact$time, 2),
        ratio = round(exact$time / approx$time, 1), value = signif(exact$value$value, 6),
        bound = signif(exact$value$efficiency, 6),
        starts = sub(".*best of (\\d+) starts.*", "\\1", exact$value$status))
    }
  }
}
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)

g <- sq(21)
single <- timed(design(candidates(~ (a + b)^2 + I(a^2) + I(b^2), g), runs = 16))
cat(sprintf("\nFor scale: the exact D-design of the full quadratic alone on 21 x 21, 16 runs: %.2f s\n", single$time))
