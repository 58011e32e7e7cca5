# Progress of long runs through progressr: the rounds of the region solver,
# the passes of the coordinate exchange and the starts of the structured
# exchange reach a handler the user installs; nothing shows without one, and
# progressr's own switch turns the reporting off.

# A progressr handler that keeps the messages of the updates it receives.
counting_handler <- function(seen) {
  function(...) {
    progressr::make_progression_handler("counting", reporter = list(
      update = function(config, state, progression, ...) {
        seen$messages <- c(seen$messages, paste(progression$message, collapse = ""))
      }), enable = TRUE, interval = 0, times = Inf)
  }
}

updates_of <- function(expr) {
  seen <- new.env()
  seen$messages <- character()
  progressr::with_progress(expr, handlers = counting_handler(seen), enable = TRUE)
  seen$messages
}

test_that("region rounds, coordinate-exchange passes and structured starts report progress to a handler", {
  tri <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1))
  rounds <- grep("^region round [0-9]+: efficiency bound", updates_of(design(tri)))
  expect_gt(length(rounds), 0L)
  seen <- updates_of(d <- design(tri, runs = 8))
  passes <- grep("^coordinate exchange pass [0-9]+: [0-9]+ moves", seen)
  # one update per pass of the exact design's coordinate exchange
  expect_length(passes, d$iterations)
  # the same design whether anyone listens or not
  expect_identical(design(tri, runs = 8)$points, d$points)

  cube <- candidates(~ a + b + c, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
  blocked <- updates_of(design(cube, runs = 8, blocks = 2, control = design_control(starts = 3)))
  # every start (and the given ones) reports once, from the future it ran in
  expect_gte(length(blocked), 3L)
})

test_that("without a handler nothing shows, and options(progressr.enable = FALSE) silences the reporters", {
  x <- candidates(~ x + I(x^2), region(x = c(-1, 1)))
  expect_silent(design(x, runs = 5))
  expect_gt(length(updates_of(design(x, runs = 5))), 0L)
  silenced <- updates_of(local({
    old <- options(progressr.enable = FALSE)
    on.exit(options(old))
    design(x, runs = 5)
  }))
  expect_length(silenced, 0L)
})
