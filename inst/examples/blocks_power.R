# Experiments as they are run, through Quillon's R interface: blocks, a split
# plot with a hard-to-change factor, and whether the runs are enough (power).
library(Quillon)

heading <- function(title) cat("\n==", title, "==\n")

# The 2^3 factorial in two days of four runs: the three-factor interaction is
# confounded with days, every other effect is estimated as without blocks.
cube <- candidates(~ (a + b + c)^2, expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)))
heading("2^3 factorial in two blocks of four (abc confounded with blocks)")
blocked <- design(cube, runs = 8, blocks = 2)
print(blocked)
print(as.data.frame(blocked))

# An oven experiment: temperature is set once per oven run of two runs.
oven <- candidates(~ (temp + time + pressure)^2 + I(temp^2) + I(time^2) + I(pressure^2),
                   expand.grid(temp = c(-1, 0, 1), time = c(-1, 0, 1), pressure = c(-1, 0, 1)))
heading("Split plot: 24 runs in 12 oven runs, temperature hard to change")
sp <- design(oven, runs = 24, whole_plots = 12, hard = "temp")
print(head(as.data.frame(sp), 8))

# Are 24 runs enough to see an effect of 2 sigma? Power 0.5716 for each main
# effect of the plain 2^3 factorial is the textbook value.
heading("Power of the split plot's terms at effect 2, alpha 0.05")
print(evaluate(sp))
# Time is hard to change too, but less so: set once per tray (a sub-plot) of
# two runs, three trays per oven run.
heading("Split-split plot: 6 oven runs (temperature), 12 trays (time), pressure per run")
ssp <- design(oven, runs = 24, whole_plots = 6, sub_plots = 12, very_hard = "temp", hard = "time")
print(head(as.data.frame(ssp), 8))
print(evaluate(ssp)$effects[, c("term", "stratum", "df2", "power")])
heading("Power of the 2^3 factorial's main effects (0.5716 each)")
print(evaluate(expand.grid(a = c(-1, 1), b = c(-1, 1), c = c(-1, 1)), model = ~ a + b + c)$effects)
