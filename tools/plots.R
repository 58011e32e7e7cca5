# Renders every plot method on a set of typical designs to PNG files, to be
# looked at: Rscript tools/plots.R [folder] (default: plots/ under the
# working directory, which git ignores).
library(Quillon)
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1L] else "plots"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

set.seed(3)
mix <- expand.grid(a = seq(0, 1, by = 0.05), b = seq(0, 1, by = 0.05))
mix <- mix[mix$a + mix$b <= 1 + 1e-9, ]
mix$c <- 1 - mix$a - mix$b
constrained <- expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1))
constrained <- constrained[constrained$a + constrained$b <= 0.5, ]
random <- data.frame(u = runif(400, -1, 1), v = runif(400, -1, 1))
factor_grid <- expand.grid(x = seq(-1, 1, by = 0.1), g = factor(c("low", "mid", "high"), c("low", "mid", "high")))
grid4 <- expand.grid(a = seq(-1, 1, by = 0.25), b = seq(-1, 1, by = 0.25), c = seq(-1, 1, by = 0.25),
                     e = seq(-1, 1, by = 0.25))
line <- data.frame(x = seq(-1, 1, by = 0.05))
objectives <- list(line = objective(candidates(~ x, line)), quadratic = objective(candidates(~ x + I(x^2), line)))

designs <- list(
  "1-variable" = design(candidates(~ x + I(x^2), line)),
  "2-variable-grid" = design(candidates(~ (a + b)^2 + I(a^2) + I(b^2),
                                        expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1)))),
  "2-variable-constrained" = design(candidates(~ (a + b)^2 + I(a^2) + I(b^2), constrained)),
  "2-variable-random" = design(candidates(~ u + v + I(u^2) + I(v^2) + u:v, random)),
  "mixture" = design(candidates(~ (a + b + c)^2 - 1, mix)),
  "factor" = design(candidates(~ g + x + I(x^2), factor_grid)),
  "factor-only" = design(candidates(~ g, data.frame(g = factor(c("low", "mid", "high"), c("low", "mid", "high"))))),
  "4-variable" = design(candidates(~ (a + b + c + e)^2 + I(a^2) + I(b^2) + I(c^2) + I(e^2), grid4)),
  "compound" = design(objectives, lambda = c(0.5, 0.5)),
  "maximin" = design(objectives, lambda = "maximin")
)

draw <- function(file, expr, width = 6, height = 4.5) {
  grDevices::png(file.path(out, file), width = width, height = height, units = "in", res = 96)
  on.exit(grDevices::dev.off())
  force(expr)
}
for (name in names(designs)) {
  d <- designs[[name]]
  big <- name == "4-variable"
  draw(paste0(name, "-design.png"), plot(d), width = if (big) 7 else 6, height = if (big) 7 else 4.5)
  draw(paste0(name, "-sensitivity.png"), plot(d, type = "sensitivity"))
}
# Side by side, as in the guide: the titles must still fit.
draw("2-variable-grid-pair.png", {
  old <- par(mfrow = c(1, 2))
  plot(designs[["2-variable-grid"]])
  plot(designs[["2-variable-grid"]], type = "sensitivity")
  par(old)
}, width = 7, height = 3.5)
draw("tradeoff-2.png", plot(tradeoff(objectives, lambda = seq(0, 1, by = 0.1))))
three <- c(objectives, cubic = list(objective(candidates(~ x + I(x^2) + I(x^3), line))))
lam <- as.matrix(expand.grid(a = 0:3, b = 0:3, c = 0:3))[-1, ]
draw("tradeoff-3.png", plot(tradeoff(three, lambda = lam)), width = 6, height = 6)
cat("PNGs written to", normalizePath(out), "\n")
