# Timing of a pseudo-Bayesian D-optimal design against the locally optimal
# design on the same candidates (not a test).
#
#   R_LIBS=$PWD/.Rlib Rscript bench/bayes.R [candidates, default 10000]
#
# The Emax model on a dose grid, with a 2-parameter prior: lognormal ED50
# and normal Emax, integrated by the product Gauss rule with 10 nodes per
# parameter (100 nodes). Reports the time to build the candidate sets, the
# time of design() (including its integration check under a refined rule of
# 225 nodes), both against the locally optimal design at the prior's centre,
# and the design's certificate.
library(Quillon)

args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args)) as.integer(args[[1]]) else 10000L
data <- data.frame(dose = seq(0, 150, length.out = N))
model <- ~ e0 + emax * dose / (ed50 + dose)
prior <- parameter_prior(e0 = 0, emax = prior_normal(1, 0.2), ed50 = prior_lognormal(log(15), 0.7))

time <- function(expr) system.time(expr)[["elapsed"]]
t_local_build <- time(xl <- candidates(model, data, theta = c(e0 = 0, emax = 1, ed50 = 15)))
t_local <- time(dl <- design(xl))
t_build <- time(xb <- candidates(model, data, theta = prior, nodes = 10))
t_bayes <- time(db <- suppressWarnings(design(xb)))

cat(sprintf("candidates %d, parameters 3, nodes %d (refined check: %d)\n\n", N, length(xb$q), db$integration$nodes))
tab <- data.frame(step = c("candidates()", "design()"),
                  local = c(t_local_build, t_local), bayesian = c(t_build, t_bayes))
tab$ratio <- tab$bayesian / tab$local
print(format(tab, digits = 3), row.names = FALSE)
cat(sprintf("\nBayesian design: %d support points, efficiency >= %.7f after %d iterations\n",
            length(db$index), db$efficiency, db$iterations))
cat(sprintf("integration check: efficiency >= %.7f under %s\n", db$integration$efficiency, db$integration$rule))
