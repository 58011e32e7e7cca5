# Split-split-plot designs: whole plots holding the very hard variables,
# sub-plots nested in them holding the hard ones, against the covariance
# formed in full, exhaustive enumeration and the noncentral F distribution.

# X'V^-1X with V = I + eta1 Z1 Z1' + eta2 Z2 Z2' formed in full.
nested_information <- function(X, whole, sub, eta) {
  Z1 <- outer(whole, sort(unique(whole)), "==") * 1
  Z2 <- outer(sub, sort(unique(sub)), "==") * 1
  V <- diag(nrow(X)) + eta[1] * tcrossprod(Z1) + eta[2] * tcrossprod(Z2)
  crossprod(X, solve(V, X))
}

cube <- expand.grid(temp = c(-1, 1), time = c(-1, 1), speed = c(-1, 1))

test_that("the exchange reaches the enumerated optimum of a small split-split plot (D and A)", {
  skip_if_quick()
  # 8 runs: 2 whole plots of 4 (temp), 4 sub-plots of 2 (time), speed per run
  model <- ~ temp + time + speed + time:speed
  whole <- rep(1:2, each = 4)
  sub <- rep(1:4, each = 2)
  # the model is unchanged by the sign of each variable: the first whole
  # plot's temp, the first sub-plot's time and the first run's speed are -1
  grid <- as.matrix(expand.grid(rep(list(c(-1, 1)), 1 + 3 + 7)))
  temp <- cbind(-1, grid[, 1])[, whole]
  time <- cbind(-1, grid[, 2:4])[, sub]
  speed <- cbind(-1, grid[, 5:11])
  for (eta in list(c(1, 1), c(4, 0.5))) {
    losses <- vapply(seq_len(nrow(grid)), function(i) {
      X <- model.matrix(model, data.frame(temp = temp[i, ], time = time[i, ], speed = speed[i, ]))
      M <- nested_information(X, whole, sub, eta) / 8
      if (rcond(M) < 1e-10) return(c(D = Inf, A = Inf))
      c(D = -log(det(M)) / 5, A = sum(diag(solve(M))) / 5)
    }, numeric(2))
    for (criterion in c("D", "A")) {
      d <- design(candidates(model, cube), criterion, runs = 8, whole_plots = 2, sub_plots = 4, very_hard = "temp",
                  hard = "time", variance_ratio = eta)
      expect_equal(d$value, min(losses[criterion, ]), tolerance = 1e-9, info = paste(criterion, eta[1]))
    }
  }
})

test_that("a split-split-plot design holds its levels, carries X'V^-1X and randomises within its strata", {
  d <- design(candidates(~ temp + time + speed, cube), runs = 16, whole_plots = 4, sub_plots = 8,
              very_hard = "temp", hard = "time", variance_ratio = c(2, 0.5))
  expect_s3_class(d, c("quillon_split_split_plot_design", "quillon_split_plot_design", "quillon_exact_design",
                       "quillon_design"), exact = TRUE)
  runs <- as.data.frame(d)
  held <- function(v, g) all(tapply(v, g, function(u) length(unique(u))) == 1L)
  sub_id <- paste(runs$whole_plot, runs$sub_plot)
  expect_true(held(runs$temp, runs$whole_plot))
  expect_true(held(runs$time, sub_id))
  # whole plots and their sub-plots each run together, numbered in run order
  expect_identical(rle(runs$whole_plot)$values, 1:4)
  expect_identical(length(rle(sub_id)$values), 8L)
  expect_identical(as.data.frame(d), runs)
  X <- model.matrix(~ temp + time + speed, runs)
  M <- nested_information(X, runs$whole_plot, match(sub_id, unique(sub_id)), c(2, 0.5))
  expect_equal(unname(d$information), unname(M) / 16, tolerance = 1e-10)
  expect_equal(d$value, -log(det(M / 16)) / 4, tolerance = 1e-10)
  out <- capture.output(print(d))
  expect_match(out[1], "^Split-split-plot exact D-optimal design")
  expect_true(any(grepl("4 whole plots of 4 holding temp, 8 sub-plots of 2 holding time", out, fixed = TRUE)))
})

test_that("evaluate() tests each term in its stratum: whole plots, sub-plots, runs", {
  d <- design(candidates(~ temp + time + speed, cube), runs = 16, whole_plots = 4, sub_plots = 8,
              very_hard = "temp", hard = "time")
  ev <- evaluate(d)
  runs <- as.data.frame(d)
  from_runs <- evaluate(runs, ~ temp + time + speed, whole_plot = "whole_plot", sub_plot = "sub_plot")
  expect_equal(from_runs$power, ev$power)
  # containment: temp on 4 - 2, time on 8 - 4 - 1, speed on 16 - 8 - 1 degrees of freedom
  p <- ev$power
  expect_identical(p$df2[match(c("temp", "time", "speed"), p$parameter)], c(2L, 3L, 7L))
  X <- model.matrix(~ temp + time + speed, runs)
  sub_id <- match(paste(runs$whole_plot, runs$sub_plot), unique(paste(runs$whole_plot, runs$sub_plot)))
  V <- solve(nested_information(X, runs$whole_plot, sub_id, c(1, 1)))
  for (term in c("temp", "time", "speed")) {
    df2 <- p$df2[p$parameter == term]
    expected <- pf(qf(0.95, 1, df2), 1, df2, ncp = 1 / V[term, term], lower.tail = FALSE)
    expect_equal(p$power[p$parameter == term], expected, tolerance = 1e-10, info = term)
  }
  expect_identical(p$stratum[match(c("temp", "time", "speed"), p$parameter)],
                   c("between whole plots", "between sub-plots", "within sub-plots"))
})

test_that("impossible split-split plots are clear errors naming the argument", {
  x <- candidates(~ temp + time + speed, cube)
  cases <- list(
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = 5, very_hard = "temp", hard = "time")),
         "'sub_plots' = 5 equal groups cannot hold 16 runs"),
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = c(2, 3, 3, 8), very_hard = "temp", hard = "time")),
         "do not nest in the whole plots"),
    list(quote(design(x, runs = 16, whole_plots = 4, very_hard = "temp", hard = "time")), "'very_hard' needs 'sub_plots'"),
    list(quote(design(x, runs = 16, sub_plots = 8, very_hard = "temp", hard = "time")), "need 'whole_plots'"),
    list(quote(design(x, runs = 16, blocks = 4, sub_plots = 8, very_hard = "temp")), "not to 'blocks'"),
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = 8, very_hard = "temp", hard = "temp")),
         "named in both 'hard' and 'very_hard'"),
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = 8, very_hard = "oven", hard = "time")),
         "'very_hard' names 'oven', not a variable"),
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = 8, very_hard = "temp")), "'hard' must name"),
    list(quote(design(x, runs = 16, whole_plots = 4, sub_plots = 8, very_hard = "temp", hard = "time",
                      variance_ratio = c(1, 2, 3))), "'variance_ratio' must be one or two numbers"),
    list(quote(design(x, runs = 16, whole_plots = 1, sub_plots = 8, very_hard = "temp", hard = "time")),
         "'whole_plots' = 1 is no structure"),
    list(quote(evaluate(data.frame(w = 1, s = 1, a = 1), ~ a, sub_plot = "s")), "'sub_plot' needs 'whole_plot'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]])[1])
  # too few sub-plots for the parameters that vary only between them
  y <- candidates(~ temp + time + I(time^2) + speed, expand.grid(temp = c(-1, 1), time = c(-1, 0, 1), speed = c(-1, 1)))
  expect_error(design(y, runs = 8, whole_plots = 2, sub_plots = c(4, 4), very_hard = "temp", hard = "time"),
               "'sub_plots' = 2 is too few")
})

test_that("the nested descent refuses bad arguments with messages naming them", {
  F <- t(model.matrix(~ temp + time + speed, cube))
  codes <- sapply(cube, function(v) as.integer(factor(v)))
  nb <- lapply(Quillon:::level_neighbours(codes), function(m) matrix(as.integer(m), nrow(m)))
  strata <- Quillon:::nested_strata(rep(1:2, each = 4), rep(1:4, each = 2), c(1, 1))
  ok <- list(F = F, index = 1:8, groups = strata$groups, weights = strata$weights, c = strata$c, K = diag(4),
             order = 0L, neighbours = nb, held = c(1L, 2L, 0L), pools = split(1:8, paste(cube$temp, cube$time)),
             pool_of = match(paste(cube$temp, cube$time), names(split(1:8, paste(cube$temp, cube$time)))),
             ridge = 0, max_passes = 10L)
  expect_true(all(do.call(Quillon:::stratified_descent_cpp, ok)$index %in% 1:8))
  cases <- list(
    list(list(groups = strata$groups[1:7, ]), "groups must have a row per run"),
    list(list(weights = strata$weights[, 1, drop = FALSE]), "weights must be finite, a row per run"),
    list(list(c = strata$c[1]), "c must hold the weights of the groups of every stratum"),
    list(list(c = list(c(-1, 1), strata$c[[2]])), "c must hold finite weights >= 0"),
    list(list(groups = cbind(c(1:7, 9L), strata$groups[, 2])), "groups must hold group numbers"),
    list(list(held = c(1L, 2L)), "held must give for every variable"),
    list(list(held = c(1L, 3L, 0L)), "held must hold 0 or a stratum number")
  )
  for (case in cases) {
    args <- ok
    args[names(case[[1]])] <- case[[1]]
    expect_error(do.call(Quillon:::stratified_descent_cpp, args), case[[2]], fixed = TRUE,
                 info = paste(names(case[[1]]), collapse = ","))
  }
  bad <- list(NULL, NA, "a", numeric(), NaN, Inf, -1L, matrix(NaN, 2, 2), list(), list(1:2), c(TRUE, NA))
  for (slot in names(ok)) {
    for (value in bad) {
      args <- ok
      args[slot] <- list(value)
      out <- tryCatch(suppressWarnings(do.call(Quillon:::stratified_descent_cpp, args)), error = function(e) "error")
      expect_true(identical(out, "error") || (is.list(out) && all(out$index %in% 1:8)), info = slot)
    }
  }
})
