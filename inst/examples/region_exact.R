# Designs on continuous regions and exact designs of n runs, through Quillon's R interface:
# the points anywhere in the region, and whole runs with a certified efficiency.
library(Quillon)

heading <- function(title) cat("\n==", title, "==\n")

# Logistic regression at intercept 0 and slope 1 on x in [-5, 5]: 1/2 at x = +-1.5434.
heading("Logistic regression on the interval [-5, 5], locally D-optimal")
print(design(candidates(~ x, region(x = c(-5, 5)), family = binomial(), theta = c("(Intercept)" = 0, x = 1))))

# Quartic regression on [-1, 1]: the zeros of (1 - x^2) P'_4(x), 0, +-0.6547, +-1, with 1/5 each.
heading("Quartic regression on [-1, 1], D-optimal")
print(design(candidates(~ x + I(x^2) + I(x^3) + I(x^4), region(x = c(-1, 1)))))

# Emax model at ED50 = 15 on doses 0 to 100 mg: thirds at 0, 15 * 100 / 130 = 11.54 and 100.
heading("Emax model on doses 0 to 100, locally D-optimal")
print(design(candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                        theta = c(e0 = 0, emax = 1, ed50 = 15))))

# Scheffe quadratic model for three mixture components: the {3, 2} simplex lattice, 1/6 each.
heading("Quadratic mixture model on the simplex, D-optimal")
print(design(candidates(~ -1 + x1 + x2 + x3 + x1:x2 + x1:x3 + x2:x3,
                        region(mixture = c("x1", "x2", "x3")))))

# Three-factor quadratic model on the 3 x 3 x 3 lattice: the best exact design of 15 runs.
lattice <- candidates(~ (a + b + c)^2 + I(a^2) + I(b^2) + I(c^2), expand.grid(a = -1:1, b = -1:1, c = -1:1))
heading("Three-factor quadratic model, exact D-optimal design of 15 runs")
print(design(lattice, runs = 15))
heading("... the same with no point run twice")
print(design(lattice, runs = 15, control = design_control(max_count = 1)))

# Exact designs on a region: the runs anywhere in it.
heading("Emax model on doses 0 to 100, exact D-optimal design of 6 runs on the interval")
print(design(candidates(~ e0 + emax * dose / (ed50 + dose), region(dose = c(0, 100)),
                        theta = c(e0 = 0, emax = 1, ed50 = 15)), runs = 6))
