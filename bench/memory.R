# Peak memory of candidates() and design() against the size of the regressor matrix.
#
#   R_LIBS=$PWD/.Rlib Rscript bench/memory.R
#
# Every case runs in a child R process of its own (Linux: it reads /proc/self/status and resets the
# peak through /proc/self/clear_refs).  The child builds a data frame of N standard normal points in m
# variables, then measures, above its memory with the data frame alone: the peak during
# candidates(~ . - 1, data) (m parameters) and the peak during design() on that candidate set (the
# candidate set then held).  "copies" divides a peak by the size of the N x m regressor matrix,
# 8 N m bytes; the candidate set itself is one copy.
#
# Environment: QUILLON_BENCH_MEMORY_CASES="1e6x5,1e7x5" chooses the cases (default 1e6 and 1e7 points
# in 5 and 10 variables; "1e8x5" needs about 12 GB).
cases <- Sys.getenv("QUILLON_BENCH_MEMORY_CASES", "1e6x5,1e6x10,1e7x5,1e7x10")
cases <- lapply(strsplit(strsplit(cases, ",")[[1]], "x"), as.numeric)

child <- '
suppressPackageStartupMessages(library(Quillon))
status <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
args <- as.numeric(commandArgs(TRUE))
N <- args[1]; m <- args[2]
set.seed(1)
data <- as.data.frame(lapply(seq_len(m), function(j) rnorm(N)))
names(data) <- paste0("v", seq_len(m))
invisible(gc())
base <- status("VmRSS")
reset_peak()
t0 <- proc.time()[["elapsed"]]
x <- candidates(~ . - 1, data)
t_cand <- proc.time()[["elapsed"]] - t0
peak_cand <- status("VmHWM") - base
invisible(gc())
held <- status("VmRSS") - base
reset_peak()
t0 <- proc.time()[["elapsed"]]
d <- design(x)
t_design <- proc.time()[["elapsed"]] - t0
peak_design <- status("VmHWM") - base
cat(sprintf("%.6g %.6g %.6g %.6g %.6g %.6g %.8f\\n", peak_cand, held, peak_design, t_cand, t_design,
            d$iterations, d$efficiency))
'
script <- tempfile(fileext = ".R")
writeLines(child, script)
on.exit(unlink(script))

cat(sprintf("%9s %3s %10s %14s %7s %11s %7s %14s %7s %8s %8s %11s\n", "N", "m", "matrix MB",
            "candidates MB", "copies", "held MB", "copies", "design() MB", "copies", "cand s", "design s",
            "efficiency"))
for (case in cases) {
  N <- case[1]
  m <- case[2]
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, format(N, scientific = FALSE), m),
                 stdout = TRUE, env = paste0("R_LIBS=", Sys.getenv("R_LIBS")))
  v <- as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
  size <- 8 * N * m
  cat(sprintf("%9.0e %3d %10.0f %14.0f %7.2f %11.0f %7.2f %14.0f %7.2f %8.2f %8.2f %11.8f\n", N, m,
              size / 1e6, v[1] / 1e6, v[1] / size, v[2] / 1e6, v[2] / size, v[3] / 1e6, v[3] / size, v[4],
              v[5], v[7]))
}
