# Blocked and split-plot designs against skpr::gen_design and
# AlgDesign::optBlock (not a test; the peers are used for timing and values
# only, when installed).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/blocks.R
#
# Every design is judged the same way, in plain R from its runs and groups:
# ln det of X'V^-1X with V = I + eta Z Z' (random blocks and whole plots), or
# of X'(I - P_Z)X without the intercept (fixed blocks); larger is better.
# Times are elapsed seconds, the median of three runs; each tool runs with its
# defaults (Quillon: 40 starts; skpr: 20 repeats, split plots in two stages,
# the whole plots first; optBlock: its defaults). "ratio" is Quillon's time
# over the faster peer's, "as good" whether Quillon's value is at least the
# best peer's. The machine may be shared: repeat a run before trusting a ratio.
library(Quillon)

has <- function(pkg) requireNamespace(pkg, quietly = TRUE)

# The full quadratic with its terms written out (skpr's blocked designs take
# no ( )^2 shorthand).
quadratic <- function(v) {
  pairs <- if (length(v) > 1L) apply(utils::combn(v, 2L), 2L, paste, collapse = ":")
  stats::reformulate(c(v, pairs, paste0("I(", v, "^2)")))
}

# ln det of the information of runs in groups: eta = Inf for fixed blocks.
log_det <- function(model, runs, group, eta) {
  X <- stats::model.matrix(model, runs)
  sums <- rowsum(X, group, reorder = FALSE)
  sizes <- as.vector(table(factor(group, levels = unique(group))))
  c_g <- if (is.finite(eta)) eta / (1 + sizes * eta) else 1 / sizes
  M <- crossprod(X) - crossprod(sums * sqrt(c_g))
  if (!is.finite(eta)) M <- M[-1, -1, drop = FALSE]
  as.numeric(determinant(M)$modulus)
}

timed <- function(f) {
  times <- numeric(3)
  for (i in 1:3) {
    t0 <- proc.time()[["elapsed"]]
    out <- f()
    times[i] <- proc.time()[["elapsed"]] - t0
  }
  list(value = out, time = max(stats::median(times), 0.01))
}

problems <- list(
  list(name = "blocks: 3 factors, full quadratic, 18 runs in 3 fixed blocks of 6", vars = c("a", "b", "c"),
       hard = character(), runs = 18, groups = 3, eta = Inf),
  list(name = "blocks: 3 factors, full quadratic, 18 runs in 3 random blocks of 6 (eta 1)", vars = c("a", "b", "c"),
       hard = character(), runs = 18, groups = 3, eta = 1),
  list(name = "split plot: 1 hard, 4 easy, full quadratic, 42 runs in 21 whole plots (eta 1)",
       vars = c("w", "s1", "s2", "s3", "s4"), hard = "w", runs = 42, groups = 21, eta = 1),
  list(name = "split plot: 2 hard, 2 easy, full quadratic, 24 runs in 8 whole plots (eta 1)",
       vars = c("h1", "h2", "e1", "e2"), hard = c("h1", "h2"), runs = 24, groups = 8, eta = 1)
)

cat(sprintf("load average before: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
rows <- list()
for (pr in problems) {
  cand <- expand.grid(rep(list(c(-1, 0, 1)), length(pr$vars)))
  names(cand) <- pr$vars
  model <- quadratic(pr$vars)
  x <- candidates(model, cand)
  size <- pr$runs / pr$groups
  q <- timed(function() {
    if (length(pr$hard)) {
      design(x, runs = pr$runs, whole_plots = pr$groups, hard = pr$hard, variance_ratio = pr$eta)
    } else {
      design(x, runs = pr$runs, blocks = pr$groups, variance_ratio = if (is.finite(pr$eta)) pr$eta)
    }
  })
  g <- as.data.frame(q$value, order = "grouped")
  results <- data.frame(tool = "Quillon", value = log_det(model, g, g[[2L]], pr$eta), time = q$time)
  if (has("skpr") && is.finite(pr$eta)) {
    s <- timed(function() {
      if (length(pr$hard)) {
        wp <- skpr::gen_design(cand, quadratic(pr$hard), trials = pr$groups, progress = FALSE)
        skpr::gen_design(cand, model, trials = pr$runs, splitplotdesign = wp, blocksizes = rep(size, pr$groups),
                         varianceratio = pr$eta, progress = FALSE, add_blocking_columns = TRUE)
      } else {
        skpr::gen_design(cand, model, trials = pr$runs, blocksizes = size, progress = FALSE,
                         add_blocking_columns = TRUE)
      }
    })
    sd <- as.data.frame(s$value)
    block_col <- grep("^Block", names(sd), value = TRUE)[1L]
    group <- if (!is.na(block_col)) sd[[block_col]] else rep(seq_len(pr$groups), each = size)
    results <- rbind(results, data.frame(tool = "skpr", value = log_det(model, sd, group, pr$eta), time = s$time))
  }
  if (has("AlgDesign") && !length(pr$hard)) {
    a <- timed(function() AlgDesign::optBlock(model, withinData = cand, blocksizes = rep(size, pr$groups)))
    group <- rep(seq_len(pr$groups), each = size)
    ad <- do.call(rbind, a$value$Blocks)
    results <- rbind(results, data.frame(tool = "optBlock", value = log_det(model, ad, group, pr$eta),
                                         time = a$time))
  }
  peers <- results[results$tool != "Quillon", ]
  rows[[length(rows) + 1L]] <- data.frame(
    problem = pr$name,
    quillon = sprintf("%.4f in %.2f s", results$value[1], results$time[1]),
    skpr = if ("skpr" %in% results$tool) with(results[results$tool == "skpr", ], sprintf("%.4f in %.2f s", value, time)) else "-",
    optBlock = if ("optBlock" %in% results$tool) with(results[results$tool == "optBlock", ], sprintf("%.4f in %.2f s", value, time)) else "-",
    ratio = if (nrow(peers)) sprintf("%.2f", results$time[1] / min(peers$time)) else "-",
    as_good = if (nrow(peers)) results$value[1] >= max(peers$value) - 1e-9 else NA)
}
cat(sprintf("load average after: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
out <- do.call(rbind, rows)
print(out, row.names = FALSE, right = FALSE)
