# Design kinds as S3 classes: the classes of the designs, the registered
# methods, a new kind that needs only methods, and the engine's answers used
# as returned.

classes_grid <- data.frame(x = seq(-1, 1, by = 0.1))
classes_line <- objective(candidates(~ x, classes_grid))
classes_quad <- objective(candidates(~ x + I(x^2), classes_grid))

test_that("every kind of design has its class, over the base class", {
  x <- candidates(~ x + I(x^2), classes_grid)
  guesses <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 100, by = 5)),
                        theta = cbind(e0 = 0, emax = 1, ed50 = c(5, 50)))
  cases <- list(
    list(design(x), "quillon_design"),
    list(as_design(x, c(1, 11, 21)), "quillon_design"),
    list(design(list(line = classes_line, quadratic = classes_quad)), c("quillon_compound_design", "quillon_design")),
    list(design(guesses), c("quillon_compound_design", "quillon_design")),
    list(design(list(line = classes_line, quadratic = classes_quad), lambda = "maximin"),
         c("quillon_maximin_design", "quillon_compound_design", "quillon_design"))
  )
  for (case in cases) expect_identical(class(case[[1]]), case[[2]])
  # the call is the one the user wrote, whatever method answered it
  expect_identical(deparse(design(x)$call), "design(x = x)")
  # what is neither a candidate set nor a list of objectives
  for (bad in list(data.frame(x = 1), list(), 1, NULL)) {
    expect_error(design(bad), "'x' must be a candidate set from candidates\\(\\) \\(or a list of objectives")
  }
  expect_error(design(x, foo = 1), "unused argument\\(s\\) 'foo'")
})

test_that("the methods of every kind are registered and chosen by S3 dispatch", {
  info <- getNamespaceInfo(asNamespace("Quillon"), "S3methods")
  table <- paste(info[, 1], info[, 2], sep = ".")
  registered <- c("design.quillon_candidates", "design.list", "design.quillon_candidates_list", "design.default",
                  "verify.quillon_design", "verify.quillon_compound_design",
                  "sensitivity.quillon_design", "sensitivity.quillon_compound_design",
                  "efficiency.quillon_design", "efficiency.quillon_compound_design",
                  "print.quillon_design", "summary.quillon_design", "plot.quillon_design",
                  "as.data.frame.quillon_design",
                  # the pieces of print() and summary() a kind may override
                  "design_title.quillon_design", "design_title.quillon_compound_design",
                  "design_title.quillon_maximin_design", "print_support.quillon_design",
                  "print_value.quillon_design", "print_value.quillon_compound_design",
                  "print_value.quillon_maximin_design", "print_certificate.quillon_design",
                  "print_stage.quillon_design", "summary_details.quillon_design",
                  "summary_details.quillon_compound_design", "design_kind.quillon_candidates")
  for (m in registered) expect_true(m %in% table, info = m)
  ns <- asNamespace("Quillon")
  for (g in c("design", "verify", "sensitivity", "efficiency")) {
    expect_true(grepl("UseMethod", paste(deparse(get(g, envir = ns)), collapse = " ")), info = g)
  }
  # a maximin design is checked as a compound design: against its own
  # objectives and least favourable weights
  d <- design(list(line = classes_line, quadratic = classes_quad), lambda = "maximin")
  s <- ns$compound_sensitivities(d$objectives, d$components$lambda, d$index, d$weight)
  expect_identical(sensitivity(d), s$d)
  expect_equal(verify(d)$max_sensitivity, max(s$d))
  expect_error(verify(d, criterion = "A"), "checked against its own objectives")
  expect_error(efficiency(d, d), "'reference' is a compound design")
  expect_error(efficiency(d, "x"), "'reference' must be a design from design\\(\\) or as_design\\(\\), not a character")
  out <- capture.output(print(d))
  expect_match(out[grep("value", out)[1]], "^Maximin value .*smallest of the objectives' efficiencies")
  expect_length(grep("^Smallest efficiency", out), 1L)
})

test_that("a new kind needs only its methods: print, summary and as.data.frame take it", {
  ns <- asNamespace("Quillon")
  x <- candidates(~ x + I(x^2), classes_grid)
  base <- as_design(x, c(1, 11, 21))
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
