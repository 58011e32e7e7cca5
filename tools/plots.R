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

# Regions: an interval, a box, a box cut by a constraint and a bounded
# mixture, with exact designs among them; and replicated runs of two-level
# factors.
quad_region <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
box_region <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1)))
cut_region <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1))
mixture_region <- candidates(~ (a + b + c)^2 - 1, region(mixture = c("a", "b", "c"), c = c(0.2, 1)))
cube <- expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1))
designs <- c(designs, list(
  "region-1-variable-exact" = design(quad_region, runs = 5),
  "region-box" = design(box_region),
  "region-constrained" = design(cut_region),
  "region-constrained-exact" = design(cut_region, runs = 8),
  "region-mixture" = design(mixture_region),
  "region-mixture-exact" = design(mixture_region, runs = 7),
  "two-level-exact" = design(candidates(~ a + b, cube[cube$c == 1, c("a", "b")]), runs = 8),
  "two-level-3-exact" = design(candidates(~ a + b + c + a:b, cube), runs = 12)
))
regions <- list("region-interval" = candidates(~ g + x, region(x = c(0, 100), g = c("A", "B"))),
                "region-constrained" = cut_region, "region-mixture" = mixture_region)

draw <- function(file, expr, width = 6, height = 4.5) {
  grDevices::png(file.path(out, file), width = width, height = height, units = "in", res = 96)
  on.exit(grDevices::dev.off())
  force(expr)
}
for (name in names(designs)) {
  d <- designs[[name]]
  big <- name %in% c("4-variable", "two-level-3-exact")
  draw(paste0(name, "-design.png"), plot(d), width = if (big) 7 else 6, height = if (big) 7 else 4.5)
  draw(paste0(name, "-sensitivity.png"), plot(d, type = "sensitivity"))
}
for (name in names(regions)) draw(paste0(name, "-candidates.png"), plot(regions[[name]]))
draw("grid-candidates.png", plot(candidates(~ a + b, expand.grid(a = seq(-1, 1, by = 0.25), b = 0:4))))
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
