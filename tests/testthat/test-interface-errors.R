# Set-ups that cannot work are explained before any solving.

test_that("each impossible set-up gets a message naming the argument or parameter", {
  grid <- data.frame(x = seq(-1, 1, by = 0.5))
  quad <- candidates(~ x + I(x^2), grid)
  line <- candidates(~ x, grid)
  other <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.25)))
  shifted <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5) + 0.01))
  emax <- ~ e0 + emax * dose / (ed50 + dose)
  info <- lapply(1:5, function(i) diag(2))
  cases <- list(
    list(quote(design(quad, interest = "z")), "'interest' names 'z', not a parameter"),
    list(quote(design(quad, interest = matrix(1, 1, 2))), "'interest' has 2 column\\(s\\) but the model has 3"),
    list(quote(candidates(emax, data.frame(dose = 0:4), theta = c(e0 = 0, emax = 1))),
         "'theta' has no value for 'ed50'"),
    list(quote(candidates(~ x, grid, weights = c(1, 1))), "'weights' has 2 entries but 'data' has 5"),
    list(quote(candidates(~ x, grid, weights = c(1, 1, -1, 1, 1))), "'weights' must be non-negative"),
    list(quote(candidates(~ a + b, grid, information = info[1:3])), "'information' has 3 matrices but 'data' has 5"),
    list(quote(suppressWarnings(candidates(~ log(x), grid))), "regressors are not finite at 3 candidate\\(s\\), first at row 1"),
    list(quote(candidates(~ y, grid)), "'model' uses 'y', not found in 'data'"),
    list(quote(candidates(~ x, grid, family = binomial(), theta = c(x = 1))),
         "'theta' has no value for coefficient\\(s\\) '\\(Intercept\\)'"),
    list(quote(design(quad, prior = as_design(other, 1:3), n_prior = 5, n = 5)), "'prior' is a design on another"),
    list(quote(design(quad, prior = as_design(shifted, 1:3), n_prior = 5, n = 5)), "'prior' is a design on another"),
    list(quote(design(quad, prior = as_design(quad, 1:3), n = 5)), "'n_prior'"),
    list(quote(design(quad, prior = as_design(quad, 1:3), n_prior = 5)), "'n', the number of observations"),
    list(quote(as_design(quad, data.frame(x = 0.3))), "row 1 of 'points' \\(x = 0.3\\) is not a candidate"),
    list(quote(as_design(quad, c(1, NA))), "'points' holds NA, not a row number"),
    list(quote(as_design(quad, c(1, 6))), "'points' holds 6, not a row number of the candidate set \\(1 to 5\\)"),
    list(quote(as_design(quad, 1:2, c(0.5, 0.6))), "'weights' must sum to 1"),
    list(quote(design(quad, criterion = -2)), "'criterion' = -2 is refused: below order -1"),
    list(quote(design(quad, criterion = "E")), "unknown 'criterion' \"E\""),
    list(quote(design(quad, "c")), "criterion \"c\" needs 'interest'"),
    list(quote(design_control(efficiency = 1)), "'efficiency' must be a single number strictly between 0 and 1"),
    list(quote(design(candidates(~ x + z, data.frame(x = 1:4, z = 2 * (1:4))))),
         "not estimable on this candidate set: 'x', 'z'"),
    list(quote(design(candidates(~ x + I(x^2), data.frame(x = c(0, 1, 1))), "c", interest = "I(x^2)")),
         "not estimable on this candidate set: 'I\\(x\\^2\\)'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("base information can make a set-up estimable", {
  flat <- candidates(~ x + z, data.frame(x = 1:4, z = 2 * (1:4)))
  d <- design(flat, prior = diag(3), n = 10)
  expect_gte(d$efficiency, 0.999999)
})

test_that("inputs that used to fail late, in internal terms, are refused at once in the user's terms", {
  grid <- data.frame(x = seq(-1, 1, by = 0.5))
  quad <- candidates(~ x + I(x^2), grid)
  negative <- lapply(1:5, function(i) -diag(2))
  indefinite <- lapply(1:5, function(i) if (i == 4) matrix(c(1, 2, 2, 1), 2) else diag(2))
  cases <- list(
    # the combinations of interest: none, or more than there are parameters
    list(quote(design(quad, interest = character(0))), "'interest' names no parameter"),
    list(quote(design(quad, "A", interest = rbind(diag(3), 1))),
         "'interest' has 4 rows but the model has 3 parameters"),
    # a seed the randomized exchange cannot use is refused where it is given
    list(quote(design_control(seed = -1)), "'seed' must be a single whole number from 0 to 2147483647"),
    # regressors whose squares overflow
    list(quote(candidates(~ x, data.frame(x = c(-1, 0.5, 1) * 1e155))),
         "information of the candidates overflows.*rescale the variables in 'data'"),
    # information matrices that no experiment can give
    list(quote(candidates(~ a + b, grid, information = negative)),
         "'information' must hold positive semi-definite matrices.*candidate 1 is not"),
    list(quote(candidates(~ a + b, grid, information = indefinite)),
         "'information' must hold positive semi-definite matrices.*candidate 4 is not"),
    # a mean function that ignores a parameter, as a function or a formula
    list(quote(candidates(function(data, theta) theta[["a"]] + theta[["b"]] * data$x, grid,
                          theta = c(a = 1, b = 2, c = 3))),
         "the mean does not depend on parameter\\(s\\) 'c' at any candidate point"),
    list(quote(candidates(~ a + b * x * c, data.frame(x = 0 * (1:4)), theta = c(a = 1, b = 2, c = 3))),
         "the mean does not depend on parameter\\(s\\) 'b', 'c' at any candidate point"),
    # a character or factor column in a nonlinear formula
    list(quote(candidates(~ a + b * g, data.frame(g = c("u", "v")), theta = c(a = 1, b = 2))),
         "column 'g' of 'data' is a character, but the nonlinear formula in 'model' computes with it"),
    list(quote(candidates(~ a * exp(-b * g), data.frame(g = factor(1:3)), theta = c(a = 1, b = 2))),
         "column 'g' of 'data' is a factor"),
    # family and GLM coefficients in the conventions of glm(), when they cannot be right
    list(quote(candidates(~ x, grid, family = "nofamily", theta = c(0, 1))),
         "'family' \"nofamily\" is not a family function"),
    list(quote(candidates(~ x, grid, family = 3, theta = c(0, 1))), "'family' must be a family object"),
    list(quote(candidates(~ x, grid, family = poisson, theta = c(0, 1, 2))),
         "'theta' has 3 unnamed value\\(s\\) but the model has 2 coefficient\\(s\\)")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("an altered design object is refused on entry to the methods, not by the engine", {
  x <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.5)))
  d <- design(x)
  alter <- function(field, value) {
    d[[field]] <- value
    d
  }
  doubled <- alter("weight", 2 * d$weight)
  doubled$information <- 2 * d$information
  moved <- alter("weight", c(0.5, 0.25, 0.25))
  cases <- list(
    list(alter("index", c(1L, 3L, 50L)), "its \\$index must hold row numbers of its candidate set \\(1 to 5\\)"),
    list(alter("index", c(1L, 1L, 5L)), "its \\$index lists candidate 1 more than once"),
    list(alter("index", integer()), "its \\$index must hold row numbers"),
    list(doubled, "its \\$weight must sum to 1, not 2"),
    list(alter("weight", c(-0.5, 1, 0.5)), "its \\$weight must be finite and non-negative"),
    list(alter("weight", c(0.5, 0.5)), "its \\$weight must have one entry per support point"),
    list(moved, "its \\$information is not that of its support and weights"),
    list(alter("information", diag(2)), "its \\$information must be a finite 3 x 3 matrix"),
    list(alter("interest", matrix(1, 1, 2)), "its \\$interest must be a finite matrix"),
    list(alter("candidates", list()), "its \\$candidates is not a candidate set")
  )
  for (case in cases) {
    bad <- case[[1]]
    label <- case[[2]]
    expect_error(efficiency(bad, d), paste("'d' is not a valid design:", case[[2]]), label = label)
    expect_error(efficiency(d, bad), paste("'reference' is not a valid design:", case[[2]]), label = label)
    expect_error(verify(bad), case[[2]], label = label)
    expect_error(sensitivity(bad), case[[2]], label = label)
    expect_error(design(x, prior = bad, n_prior = 5, n = 5), paste("'prior' is not a valid design:", case[[2]]),
                 label = label)
  }
  expect_error(round_design(doubled, 10), "weight must sum to 1")
})
