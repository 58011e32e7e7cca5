# Approximate designs on polytope regions (slanted constraints, bounded mixtures) against the design on a
# fine reference lattice of the same region: its vertices, points along its edges and a lattice of its free
# coordinates (tests/testthat/helper-polytope.R builds it by brute force from the region's definition).
#
# For each problem: the rounds the region solver ran, its time (candidates() included), the certified
# efficiency bound it reports, the largest sensitivity it reports and the largest over the reference points
# (the reported one must not be smaller), and "eff vs lattice": efficiency() of the region design against the
# lattice design, an upper estimate of its true efficiency (the lattice design is at best optimal); the bound
# must not exceed it ("honest"). "lat bound" is the lattice design's own certified bound on its lattice.
#
#   R_LIBS=$PWD/.Rlib Rscript bench/region_faces.R
#
# Environment: QUILLON_BENCH_ROWS=1,3 runs only those rows; QUILLON_BENCH_RANDOM=n adds n random polytopes
# (default 6); QUILLON_BENCH_LIMIT=s stops a row after s seconds (default 300).

suppressPackageStartupMessages(library(Quillon))
`%||%` <- function(a, b) if (is.null(a)) b else a
source(file.path("tests", "testthat", "helper-polytope.R"))

scheffe <- function(vars) {
  stats::as.formula(paste("~ -1 +", paste(vars, collapse = " + "), "+",
                          paste(utils::combn(vars, 2L, paste, collapse = ":"), collapse = " + ")))
}
quad <- function(vars) {
  stats::as.formula(paste("~ (", paste(vars, collapse = " + "), ")^2 +", paste0("I(", vars, "^2)", collapse = " + ")))
}

problems <- list(
  list(name = "triangle, quadratic", model = quad(c("a", "b")),
       region = region(a = c(0.1, 1), b = c(0, 1), constraints = ~ a + b <= 1)),
  list(name = "mixture 3 bounded, Scheffe", model = scheffe(c("x1", "x2", "x3")),
       region = region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0, 0.7))),
  list(name = "mixture 3 bounded, Scheffe, I", model = scheffe(c("x1", "x2", "x3")), crit = "I",
       region = region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0, 0.7))),
  list(name = "mixture 4 bounded, Scheffe", model = scheffe(paste0("x", 1:4)),
       region = region(mixture = paste0("x", 1:4), x1 = c(0.1, 0.5), x2 = c(0, 0.6), x3 = c(0.05, 0.7))),
  list(name = "box 3 cut, quadratic", model = quad(c("temp", "press", "time")),
       region = region(temp = c(-1, 1), press = c(-1, 1), time = c(-1, 1), constraints = ~ temp + press <= 1.5)),
  list(name = "square cut, quadratic A", model = quad(c("a", "b")), crit = "A",
       region = region(a = c(-1, 1), b = c(-1, 1), constraints = list(~ a + b <= 1, ~ a - 2 * b <= 1.2))),
  list(name = "Emax, max_iter = 1", model = ~ e0 + emax * dose^h / (ed50^h + dose^h),
       theta = c(e0 = 0, emax = 1, ed50 = 15, h = 2), region = region(dose = c(0.001, 100)), max_iter = 1L,
       lattice = data.frame(dose = c(seq(0.001, 100, length.out = 20001)))),
  list(name = "Emax, max_iter = 2", model = ~ e0 + emax * dose^h / (ed50^h + dose^h),
       theta = c(e0 = 0, emax = 1, ed50 = 15, h = 2), region = region(dose = c(0.001, 100)), max_iter = 2L,
       lattice = data.frame(dose = c(seq(0.001, 100, length.out = 20001)))),
  list(name = "mixture 3 bounded, max_iter = 1", model = scheffe(c("x1", "x2", "x3")), max_iter = 1L,
       region = region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0, 0.7))),
  list(name = "mixture 3 bounded, max_iter = 2", model = scheffe(c("x1", "x2", "x3")), max_iter = 2L,
       region = region(mixture = c("x1", "x2", "x3"), x1 = c(0.1, 0.6), x2 = c(0, 0.7)))
)
n_random <- as.integer(Sys.getenv("QUILLON_BENCH_RANDOM", "6"))
limit <- as.numeric(Sys.getenv("QUILLON_BENCH_LIMIT", "300"))
for (s in seq_len(n_random)) {
  p <- random_polytope_problem(s)
  problems[[length(problems) + 1L]] <- c(list(name = sprintf("random polytope, seed %d", s)), p)
}
rows <- Sys.getenv("QUILLON_BENCH_ROWS")
if (nzchar(rows)) problems <- problems[as.integer(strsplit(rows, ",")[[1]])]

cat(sprintf("%s; load average %s\n", R.version.string,
            paste(utils::head(scan("/proc/loadavg", what = "", quiet = TRUE), 3), collapse = " ")))
line <- "%-32s %6s %8s %10s %10s %10s %10s %10s %7s\n"
cat(sprintf(line, "problem", "rounds", "time s", "bound", "max d", "ref max d", "eff vs lat", "lat bound", "honest"))
invisible(design(candidates(~ x, region(x = c(0, 1)))))
run_problem <- function(p) {
  crit <- p$crit %||% "D"
  control <- design_control(max_iter = p$max_iter %||% 1000L)
  t0 <- proc.time()[["elapsed"]]
  x <- candidates(p$model, p$region, theta = p$theta)
  d <- design(x, crit, control = control)
  time <- proc.time()[["elapsed"]] - t0
  ref <- p$lattice %||% polytope_reference(p$region, levels = if (length(p$region$free) <= 2L) 201L else 41L)$points
  ref_max <- max(sensitivity(d, ref))
  dl <- design(candidates(p$model, ref, theta = p$theta), crit)
  # the lattice design as a design on the region, to compare the two
  keep <- dl$weight > 0
  vars <- c(p$region$continuous, names(p$region$levels))
  eff <- efficiency(d, as_design(x, dl$points[keep, vars, drop = FALSE], dl$weight[keep], criterion = crit))
  honest <- d$efficiency <= eff + 1e-9 && d$max_sensitivity >= ref_max - 1e-9 * max(1, abs(ref_max))
  sprintf(line, p$name, d$iterations, sprintf("%.2f", time), sprintf("%.7f", d$efficiency),
          format(d$max_sensitivity, digits = 3), format(ref_max, digits = 3), sprintf("%.7f", eff),
          sprintf("%.7f", dl$efficiency), if (isTRUE(honest)) "yes" else "NO")
}
for (p in problems) {
  # a problem that fails or runs past the limit is reported as such
  setTimeLimit(elapsed = limit, transient = TRUE)
  out <- tryCatch(run_problem(p), error = function(e) sprintf("%-32s %s\n", p$name, conditionMessage(e)))
  setTimeLimit(elapsed = Inf)
  cat(out)
}
