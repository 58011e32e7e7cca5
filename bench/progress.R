# What progress reporting costs: design() on regions and blocked designs
# with nobody listening (the default), with reporting switched off
# (options(progressr.enable = FALSE)) and with a handler that receives every
# update, side by side; and one reporter of 100 steps on its own.
#   R_LIBS=.Rlib Rscript bench/progress.R
library(Quillon)
time_of <- function(expr, reps) {
  expr <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(reps), function(i) system.time(eval(expr, env))[["elapsed"]], 0))
}
listening <- function(expr) {
  progressr::with_progress(expr, handlers = progressr::handler_void, enable = TRUE)
}
cut <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), region(a = c(-1, 1), b = c(-1, 1), constraints = ~ a + b <= 1))
cube <- candidates(~ (a + b + c)^2, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
cases <- list(
  "region, approximate" = function() design(cut),
  "region, exact 8 runs" = function() design(cut, runs = 8),
  "blocked 2^3, 2 blocks" = function() design(cube, runs = 8, blocks = 2)
)
# The three settings take turns, so that a load on the machine meets each alike.
rows <- lapply(names(cases), function(name) {
  f <- cases[[name]]
  f()
  settings <- list(default = f, off = function() {
    old <- options(progressr.enable = FALSE)
    on.exit(options(old))
    f()
  }, handler = function() listening(f()))
  times <- replicate(9, vapply(settings, function(g) system.time(g())[["elapsed"]], 0))
  med <- apply(times, 1L, median)
  data.frame(run = name, default_s = med[["default"]], off_s = med[["off"]], handler_s = med[["handler"]],
             default_over_off = med[["default"]] / med[["off"]])
})
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
steps <- function() {
  p <- Quillon:::run_progress(100)
  for (i in 1:100) p("step")
}
none <- function() for (i in 1:100) NULL
cat(sprintf("one reporter of 100 steps, nobody listening: %.1f us (an empty loop: %.1f us)\n",
            1e6 * time_of(for (k in 1:2000) steps(), 5) / 2000, 1e6 * time_of(for (k in 1:2000) none(), 5) / 2000))
