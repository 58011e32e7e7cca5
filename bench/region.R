# Designs on continuous regions against designs on grids.
#
# For each problem: the time design() takes on the region, candidates() included, to the certified efficiency
# 0.999999, and the distance of its support from the known optimum (largest over the points, each coordinate
# relative to its range: the Hausdorff distance between the support and the optimum). Beside it, for design()
# on a grid and OptimalDesign::od_REX on the same grid (when installed; timing only), grids of 11, 21, 41, ...
# levels per variable (mixtures: the simplex lattice of that spacing), each timed with the building of its
# candidate set by candidates() included (od_REX gets that matrix), as the region's time includes its own:
#   - "finest in time": the finest grid the solver solves within the region's time, and its distance;
#   - "t(1e-3)": the time of the coarsest grid whose answer is within 1e-3 of the optimum ("-" when none up
#     to 2e6 points). The grids contain the bounds, midpoints and quarter points, so where the optimum lies
#     there (quadratic, 2-factor quadratic, mixture) the coarsest grid is exact by construction;
#   - "t(h<=1e-3)": the time of the coarsest grid whose spacing is at most 1e-3 of each range, the grid that
#     gives 1e-3 without knowing where the optimum is (2e6 points at most: "-" beyond).
# "pass" when the region's time is below the t(1e-3) of both grid solvers (the aim for 1- to 3-factor
# problems). Support points of the grid designs with weight below 1e-4 are left out of the distance.
# Short runs are repeated (median of up to 5, each at least 0.05 s of repeats); the machine may be shared,
# so the load average is printed and the timings are noisy (the 8-factor rows also give the CPU time of
# this process, helper threads included, which load changes less).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/region.R
#
# Environment: QUILLON_BENCH_ROWS=1,3 runs only those rows; QUILLON_BENCH_NO_GRID=1 leaves out the grids;
# QUILLON_BENCH_MANY=0 leaves out the two 8-factor rows.

suppressPackageStartupMessages(library(Quillon))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, time = proc.time()[["elapsed"]] - t0)
}

# The median time of `f()` over up to `times` samples; a sample of a short run repeats it for at least
# `least` seconds. The value of the last run is returned too.
timed <- function(f, times = 5L, least = 0.05, budget = 20) {
  samples <- numeric()
  cpu <- numeric()
  spent <- 0
  for (i in seq_len(times)) {
    runs <- 0L
    p0 <- proc.time()
    repeat {
      value <- f()
      runs <- runs + 1L
      p <- proc.time() - p0
      if (p[["elapsed"]] >= least) break
    }
    samples <- c(samples, p[["elapsed"]] / runs)
    cpu <- c(cpu, (p[["user.self"]] + p[["sys.self"]]) / runs)
    spent <- spent + p[["elapsed"]]
    if (spent > budget) break
  }
  list(value = value, time = stats::median(samples), cpu = stats::median(cpu))
}

# Hausdorff distance between support points (rows) and the optimum (rows), coordinates over their ranges.
distance <- function(support, optimum, ranges) {
  S <- t(t(as.matrix(support)) / ranges)
  O <- t(t(as.matrix(optimum)) / ranges)
  cross <- function(A, B) apply(A, 1L, function(a) min(apply(abs(B - rep(a, each = nrow(B))), 1L, max)))
  max(cross(S, O), cross(O, S))
}

legendre_d <- function(deg) {
  n <- deg - 1L
  i <- seq_len(n - 1L)
  b <- sqrt(i * (i + 2) / ((2 * i + 1) * (2 * i + 3)))
  J <- matrix(0, n, n)
  J[cbind(i, i + 1L)] <- b
  J[cbind(i + 1L, i)] <- b
  sort(c(-1, eigen(J, symmetric = TRUE)$values, 1))
}

eta <- uniroot(function(e) 1 - e * (2 * plogis(e) - 1), c(1, 2), tol = 1e-14)$root
square <- as.matrix(expand.grid(a = -1:1, b = -1:1))
simplex <- rbind(diag(3), (1 - diag(3)) / 2)
colnames(simplex) <- c("x1", "x2", "x3")
quad8 <- function() {
  vars <- paste0("x", 1:8)
  list(model = as.formula(paste("~ (", paste(vars, collapse = "+"), ")^2 +",
                                paste0("I(", vars, "^2)", collapse = "+"))),
       region = do.call(region, stats::setNames(rep(list(c(-1, 1)), 8), vars)))
}

problems <- list(
  list(name = "quadratic D", model = ~ x + I(x^2), region = region(x = c(-1, 1)), opt = cbind(x = legendre_d(2))),
  list(name = "cubic D", model = ~ x + I(x^2) + I(x^3), region = region(x = c(-1, 1)),
       opt = cbind(x = legendre_d(3))),
  list(name = "quartic D", model = ~ x + I(x^2) + I(x^3) + I(x^4), region = region(x = c(-1, 1)),
       opt = cbind(x = legendre_d(4))),
  list(name = "quadratic A", model = ~ x + I(x^2), region = region(x = c(-1, 1)), crit = "A",
       opt = cbind(x = c(-1, 0, 1))),
  list(name = "quadratic I", model = ~ x + I(x^2), region = region(x = c(-1, 1)), crit = "I",
       opt = cbind(x = c(-1, 0, 1))),
  list(name = "logistic D", model = ~ x, region = region(x = c(-5, 5)), family = binomial(),
       theta = c("(Intercept)" = 0, x = 1), opt = cbind(x = c(-eta, eta))),
  list(name = "Emax D", model = ~ e0 + emax * dose / (ed50 + dose), region = region(dose = c(0, 100)),
       theta = c(e0 = 0, emax = 1, ed50 = 15), opt = cbind(dose = c(0, 1500 / 130, 100))),
  list(name = "exp. decay D", model = ~ exp(-theta * t), region = region(t = c(0, 10)), theta = c(theta = 0.5),
       opt = cbind(t = 2)),
  list(name = "quadratic 2 factors D", model = ~ (a + b)^2 + I(a^2) + I(b^2),
       region = region(a = c(-1, 1), b = c(-1, 1)), opt = square),
  list(name = "Scheffe mixture D", model = ~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3,
       region = region(mixture = c("x1", "x2", "x3")), opt = simplex),
  list(name = "logistic 2 covariates D", model = ~ a + b, region = region(a = c(-3, 3), b = c(-3, 3)),
       family = binomial(), theta = c("(Intercept)" = 0.5, a = 1, b = -1), opt = NULL),
  list(name = "quadratic 8 factors D", many = TRUE, crit = "D"),
  list(name = "quadratic 8 factors I", many = TRUE, crit = "I")
)

rows <- Sys.getenv("QUILLON_BENCH_ROWS")
if (nzchar(rows)) problems <- problems[as.integer(strsplit(rows, ",")[[1]])]
if (Sys.getenv("QUILLON_BENCH_MANY") == "0") problems <- Filter(function(p) !isTRUE(p$many), problems)
with_grid <- Sys.getenv("QUILLON_BENCH_NO_GRID") != "1"
have_rex <- requireNamespace("OptimalDesign", quietly = TRUE)

# Grid of `levels` points per variable of a region (mixtures: the simplex lattice of that spacing).
region_grid <- function(r, levels) {
  if (!is.null(r$mixture)) {
    g <- expand.grid(rep(list(seq(0, 1, length.out = levels)), length(r$mixture) - 1L))
    g <- g[rowSums(g) <= 1 + 1e-12, , drop = FALSE]
    g[[length(r$mixture)]] <- pmax(1 - rowSums(g), 0)
    names(g) <- r$mixture
    return(g)
  }
  expand.grid(lapply(stats::setNames(r$continuous, r$continuous),
                     function(v) seq(r$lower[[v]], r$upper[[v]], length.out = levels)))
}

grid_run <- function(p, levels, solver) {
  grid <- region_grid(p$region, levels)
  crit <- p$crit %||% "D"
  run <- function() {
    x <- candidates(p$model, grid, theta = p$theta, family = p$family)
    if (solver == "design") {
      d <- design(x, crit)
      return(list(points = d$points, weight = d$weight))
    }
    X <- t(x$engine$matrix)
    r <- NULL
    if (crit == "I") X <- X %*% solve(chol(x$engine$mean_information))  # I = A for f' R^-1, L = R'R
    utils::capture.output(r <- OptimalDesign::od_REX(X, crit = if (crit == "D") "D" else "A", eff = 0.999999,
                                                     t.max = 120, track = FALSE))
    list(points = grid[r$supp, , drop = FALSE], weight = r$w.supp)
  }
  t <- timed(run, times = if (nrow(grid) > 1e5) 1L else 3L)
  keep <- t$value$weight >= 1e-4
  vars <- colnames(p$opt)
  list(N = nrow(grid), time = t$time, spacing = 1 / (levels - 1),
       dist = distance(as.matrix(t$value$points[keep, vars, drop = FALSE]), p$opt, p$ranges))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

cat(sprintf("%s, %s; load average %s; quillon.threads %s\n", R.version.string,
            if (have_rex) paste("OptimalDesign", utils::packageVersion("OptimalDesign")) else "no OptimalDesign",
            paste(utils::head(scan("/proc/loadavg", what = "", quiet = TRUE), 3), collapse = " "),
            getOption("quillon.threads")))
cat("Times in seconds, candidates() included; grid cells: finest grid in the region's time (points, distance),",
    "t(1e-3), t(h<=1e-3)\n")
line <- "%-23s %7s %8s | %-36s | %-36s | %s\n"
cat(sprintf(line, "problem", "region", "distance", "design() on grids", "od_REX on grids", "pass"))
# warm up: the first call of a session loads code
invisible(design(candidates(~ x, region(x = c(0, 1)))))
invisible(design(candidates(~ x, data.frame(x = c(0, 0.5, 1)))))
for (p in problems) {
  if (isTRUE(p$many)) {
    q <- quad8()
    p$model <- q$model
    p$region <- q$region
  }
  crit <- p$crit %||% "D"
  reg <- timed(function() {
    x <- candidates(p$model, p$region, theta = p$theta, family = p$family)
    design(x, crit)
  }, times = if (isTRUE(p$many)) 1L else 5L)
  d <- reg$value
  r <- p$region
  p$ranges <- (r$upper - r$lower)[colnames(p$opt) %||% r$continuous]
  if (isTRUE(p$many)) {
    X <- as.matrix(d$points[, r$continuous])
    on_lattice <- all(abs(X) < 1e-6 | abs(abs(X) - 1) < 1e-6)
    cat(sprintf("%-23s %7.2f %8s | %d support points, efficiency >= %.7f, all on {-1, 0, 1}^8: %s; CPU %.1f s | %s\n",
                p$name, reg$time, "-", length(d$weight), d$efficiency, on_lattice, reg$cpu,
                if (reg$time < 30 && d$efficiency >= 0.999999) "pass (< 30 s)" else "FAIL (30 s)"))
    next
  }
  if (is.null(p$opt)) {
    # no closed form: the region's answer is the reference (checked on a fine grid by the tests)
    p$opt <- as.matrix(d$points[, r$continuous])
    p$ranges <- r$upper - r$lower
  }
  dist <- distance(as.matrix(d$points[, colnames(p$opt)]), p$opt, p$ranges)
  cells <- character(2)
  t3_all <- numeric()
  if (with_grid) {
    for (s in seq_along(c("design", "rex"))) {
      solver <- c("design", "rex")[s]
      if (solver == "rex" && !have_rex) {
        cells[s] <- "not installed"
        next
      }
      finest <- NULL
      t3 <- NA
      th <- NA
      failed <- FALSE
      for (levels in c(11, 21, 41, 81, 161, 321, 641, 1281, 2561, 5121, 10241, 20481, 40961, 81921, 163841)) {
        if (nrow(region_grid(r, levels)) > 2e6) break
        g <- tryCatch(grid_run(p, levels, solver), error = function(e) NULL)
        if (is.null(g)) {
          failed <- TRUE
          break
        }
        if (g$time <= reg$time) finest <- g
        if (is.na(t3) && g$dist <= 1e-3) t3 <- g$time
        if (is.na(th) && g$spacing <= 1e-3) th <- g$time
        if (g$time > reg$time && !is.na(t3) && !is.na(th)) break
        if (g$time > 60) break
      }
      t3_all <- c(t3_all, if (is.na(t3)) Inf else t3)
      cells[s] <- sprintf("%s; %s; %s", if (is.null(finest)) (if (failed) "failed" else "none") else
                            sprintf("%d, %.1e", finest$N, finest$dist),
                          if (is.na(t3)) "-" else sprintf("%.3f", t3), if (is.na(th)) "-" else sprintf("%.3f", th))
    }
  }
  verdict <- if (!length(t3_all)) "" else if (reg$time < min(t3_all) && dist <= 1e-6) "pass" else "FAIL"
  cat(sprintf(line, p$name, sprintf("%.3f", reg$time), sprintf("%.1e", dist), cells[1], cells[2], verdict))
}
