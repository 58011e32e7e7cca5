# Kinds of design on both design spaces: every kind has the class of its kind
# whatever the space, and its print, summary, plot, as.data.frame, verify and
# sensitivity agree with each other and with the design; a new kind needs
# only its methods; the engine's answers are used as returned.

classes_grid <- data.frame(x = seq(-1, 1, by = 0.1))
classes_region <- region(x = c(-1, 1))
classes_line <- objective(candidates(~ x, classes_grid))
classes_quad <- objective(candidates(~ x + I(x^2), classes_grid))

# One design of every kind on the space `space` (a data frame of points or a
# region), with the class it must have.
kinds_on <- function(space) {
  x <- candidates(~ x + I(x^2), space)
  objs <- list(line = objective(candidates(~ x, space)), quadratic = objective(x))
  doses <- if (is.data.frame(space)) data.frame(dose = seq(0, 100, by = 5)) else region(dose = c(0, 100))
  guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), doses, theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50)))
  user_points <- data.frame(x = c(-1, 0, 1))
  list(
    approximate = list(design = design(x), x = x, class = "quillon_design"),
    user = list(design = as_design(x, user_points, c(0.25, 0.5, 0.25)), x = x,
                class = c("quillon_given_design", "quillon_design")),
    stage = list(design = design(x, "A", prior = design(x), n_prior = 10, n = 5), x = x, class = "quillon_design"),
    exact = list(design = design(x, runs = 7), x = x, class = c("quillon_exact_design", "quillon_design")),
    compound = list(design = design(objs, lambda = c(0.3, 0.7)), x = objs$line$candidates,
                    class = c("quillon_compound_design", "quillon_design")),
    robust = list(design = design(guesses), x = guesses[[1]], class = c("quillon_compound_design", "quillon_design")),
    maximin = list(design = design(objs, lambda = "maximin"), x = objs$line$candidates,
                   class = c("quillon_maximin_design", "quillon_compound_design", "quillon_design"))
  )
}

# The sensitivity of a design at its own support points.
at_support <- function(d) {
  if (is.data.frame(d$candidates$points) && is.null(d$candidates$region)) sensitivity(d)[d$index]
  else sensitivity(d, d$points)
}

test_that("every kind of design has the class of its kind on a data frame of points and on a region alike", {
  for (space in list(classes_grid, classes_region)) {
    for (kind in names(kinds <- kinds_on(space))) {
      case <- kinds[[kind]]
      expect_identical(class(case$design), case$class, label = kind)
      # the design keeps the user's own candidate set
      expect_identical(case$design$candidates, case$x, label = kind)
    }
  }
  x <- candidates(~ x + I(x^2), classes_grid)
  # the call is the one the user wrote, whatever method answered it
  expect_identical(deparse(design(x)$call), "design(x = x)")
  # what is neither a candidate set nor a list of objectives
  for (bad in list(data.frame(x = 1), list(), 1, NULL)) {
    expect_error(design(bad), "'x' must be a candidate set from candidates\\(\\) \\(or a list of objectives")
  }
  expect_error(design(x, foo = 1), "unused argument\\(s\\) 'foo'")
})

test_that("print, summary, as.data.frame, verify, sensitivity and plot of every kind agree on both spaces", {
  for (space in list(classes_grid, classes_region)) {
    on_region <- inherits(space, "quillon_region")
    for (kind in names(kinds <- kinds_on(space))) {
      d <- kinds[[kind]]$design
      k <- length(d$weight)
      exact <- inherits(d, "quillon_exact_design")
      # print: the heading, one table row per support point, the status
      out <- capture.output(print(d))
      heading <- if (kind == "user") "Design given by the user, D-criterion" else
        sprintf("%s design", if (on_region) "continuous" else "")
      expect_match(out[1], sprintf("%s: %d support point", heading, k), fixed = TRUE, label = kind)
      expect_true(out[3 + k + 1] == "" || startsWith(out[3 + k + 1], "Note: "), label = kind)
      expect_true(any(startsWith(out, "Status: ")), label = kind)
      # summary() prints the design first
      expect_identical(capture.output(print(summary(d)))[seq_along(out)], out, label = kind)
      expect_identical(summary(d)$design, d, label = kind)
      # as.data.frame(): the support (or one row per run) in the design variables
      df <- as.data.frame(d, order = if (exact) "grouped")
      rows <- if (exact) rep(seq_len(k), d$count) else seq_len(k)
      for (v in setdiff(names(d$points), c("weight", "count"))) {
        expect_equal(df[[v]], d$points[[v]][rows], label = paste(kind, v))
      }
      expect_identical("index" %in% names(df), !on_region, label = kind)
      # the sensitivity: zero at the support of an optimal design, nowhere
      # above the largest sensitivity verify() finds, which the design reports
      v <- verify(d)
      expect_equal(v$max_sensitivity, d$max_sensitivity, tolerance = 1e-6, label = kind)
      if (!kind %in% c("user", "exact")) {
        expect_equal(max(abs(at_support(d))), 0, tolerance = 1e-6, label = kind)
        expect_equal(v$efficiency, d$efficiency, tolerance = 1e-6, label = kind)
      }
      s <- if (on_region) sensitivity(d, d$candidates$points) else sensitivity(d)
      expect_lte(max(s, na.rm = TRUE), v$max_sensitivity + 1e-9, label = kind)
      expect_match(v$search, if (on_region) "not a proof" else "every candidate point", label = kind)
      expect_identical(nrow(verify(d, tol = v$max_sensitivity + 1e-9)$violators), 0L, label = kind)
      # plot() draws both pictures and returns the design
      f <- tempfile(fileext = ".png")
      grDevices::png(f)
      for (type in c("design", "sensitivity")) expect_identical(withVisible(plot(d, type = type)),
                                                                list(value = d, visible = FALSE), label = kind)
      grDevices::dev.off()
      unlink(f)
    }
  }
})

test_that("a design on a region and one on a fine grid of it agree", {
  x <- candidates(~ x + I(x^2), classes_region)
  fine <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.01)))
  # (the I-criterion averages over the candidates of the grid, but over the
  # region on it: a different criterion)
  for (crit in list("D", "A")) {
    on_region <- design(x, crit)
    on_grid <- design(fine, crit)
    expect_equal(on_region$points$x, on_grid$points$x, tolerance = 1e-6)
    expect_equal(on_region$weight, on_grid$weight, tolerance = 1e-5)
    # the grid's design, given on the region, is as good as the region's
    expect_equal(efficiency(as_design(x, on_grid$points["x"], on_grid$weight, crit), on_region), 1,
                 tolerance = 1e-5)
  }
})

test_that("order -1 with base information: the sensitivity is the derivative of the criterion", {
  # With all parameters of interest, Psi = h / tr(S), S = M + B the total
  # information; the sensitivity at x is Psi^2 times the derivative of
  # tr(S) / h towards the one-point design at x, by differences in plain R.
  B <- diag(3) * 0.1
  derivative <- function(M, base, at) {
    phi <- function(M) sum(diag(M + base)) / 3
    vapply(at, function(a) {
      step <- 1e-7
      (phi(M + step * (tcrossprod(c(1, a, a^2)) - M)) - phi(M)) / step / phi(M)^2
    }, 0)
  }
  fine <- seq(-1, 1, by = 1e-3)
  for (space in list(classes_grid, classes_region)) {
    on_region <- inherits(space, "quillon_region")
    x <- candidates(~ x + I(x^2), space)
    at <- if (on_region) fine else x$points$x
    d <- design(x, -1, prior = B, n = 10)
    s <- if (on_region) sensitivity(d, data.frame(x = at)) else sensitivity(d)
    expect_equal(s, derivative(d$information, d$base, at), tolerance = 1e-6)
    # a design of the user's: the largest sensitivity over the space and the
    # bound it gives
    u <- as_design(x, data.frame(x = c(-1, -0.2, 1)), c(0.3, 0.3, 0.4))
    v <- verify(u, criterion = -1, prior = B, n = 10)
    largest <- max(derivative(u$information, B / 10, at))
    expect_equal(v$max_sensitivity, largest, tolerance = 1e-6)
    psi <- 3 / sum(diag(u$information + B / 10))
    expect_equal(v$efficiency, psi / (psi + v$max_sensitivity), tolerance = 1e-9)
  }
})

test_that("a maximin design is checked as a compound design: against its own objectives and weights", {
  d <- design(list(line = classes_line, quadratic = classes_quad), lambda = "maximin")
  expect_error(verify(d, criterion = "A"), "checked against its own objectives")
  expect_error(efficiency(d, d), "'reference' is a compound design")
  expect_error(efficiency(d, "x"), "'reference' must be a design from design\\(\\) or as_design\\(\\), not a character")
  out <- capture.output(print(d))
  expect_match(out[grep("value", out)[1]], "^Maximin value .*smallest of the objectives' efficiencies")
  expect_length(grep("^Smallest efficiency", out), 1L)
  # under the least favourable weights the compound sensitivity is at most
  # its reported maximum, and zero at the support
  s <- sensitivity(d)
  expect_lte(max(s), d$max_sensitivity + 1e-12)
  expect_equal(verify(d)$max_sensitivity, max(s))
})

test_that("a new kind needs only its methods: print, summary and as.data.frame take it", {
  ns <- asNamespace("Quillon")
  x <- candidates(~ x + I(x^2), classes_grid)
  base <- design(x)
  kind <- ns$new_design(unclass(base)[names(base)], "quillon_fixture_design")
  expect_identical(class(kind), c("quillon_fixture_design", "quillon_design"))
  # without methods of its own it prints as its parent
  expect_identical(capture.output(print(kind)), capture.output(print(base)))
  registerS3method("design_title", "quillon_fixture_design", function(x) "Fixture", envir = ns)
  registerS3method("print_support", "quillon_fixture_design",
                   function(x, digits, max_points) cat("three runs\n"), envir = ns)
  out <- capture.output(print(kind))
  expect_identical(out[1:2], c("Fixture design: 3 support points", ""))
  expect_identical(out[3], "three runs")
  expect_identical(out[-(1:3)], capture.output(print(base))[-(1:6)])
  expect_identical(as.data.frame(kind), as.data.frame(base))
  expect_identical(summary(kind)$standard_errors, summary(base)$standard_errors)
})

test_that("the designs keep the engine's value and largest sensitivity: the same as computed afresh", {
  x <- candidates(~ x + I(x^2), classes_grid)
  for (crit in list("D", "A", 2)) {
    d <- design(x, crit, control = design_control(solver = "exchange"))
    e <- x$engine
    expect_equal(d$value, criterion_cpp(d$order, d$index, d$weight, e$matrix_mode, e$matrix, d$interest, d$base),
                 tolerance = 1e-12)
    expect_equal(d$max_sensitivity, max(sensitivity(d)), tolerance = 1e-8)
    expect_equal(d$efficiency, verify(d)$efficiency, tolerance = 1e-12)
  }
  # the D-optimal design of the quadratic: 1/3 at -1, 0, 1, bound 1
  d <- design(x, control = design_control(solver = "exchange"))
  expect_identical(d$index, c(1L, 11L, 21L))
  expect_equal(d$weight, rep(1 / 3, 3), tolerance = 1e-6)
  # compound: the bound from the engine's run is that of the design itself
  cd <- design(list(line = classes_line, quadratic = classes_quad), lambda = c(0.3, 0.7))
  expect_equal(cd$efficiency, verify(cd)$efficiency, tolerance = 1e-9)
})

test_that("tradeoff() keeps its maximin design and plot() only draws it", {
  objs <- list(line = classes_line, quadratic = classes_quad)
  tr <- tradeoff(objs, lambda = c(0, 0.5, 1))
  best <- attr(tr, "maximin")
  expect_s3_class(best, "quillon_maximin_design")
  expect_equal(best$components$efficiency, design(objs, lambda = "maximin")$components$efficiency,
               tolerance = 1e-12)
  # plot() draws what the trade-off holds
  marked <- best
  marked$components$efficiency <- c(0.25, 0.75)
  attr(tr, "maximin") <- marked
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  drawn <- plot(tr)
  grDevices::dev.off()
  unlink(f)
  expect_identical(drawn, marked)
  # printing shows the table only
  expect_false(any(grepl("maximin", capture.output(print(tr)))))
})
