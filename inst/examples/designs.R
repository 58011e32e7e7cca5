# Optimal designs for classic problems, computed through Quillon's R interface.
# Each design is printed with its certified efficiency bound and why the run stopped.
library(Quillon)

heading <- function(title) cat("\n==", title, "==\n")

# Quadratic regression on [-1, 1]: D-optimal is 1/3 on -1, 0, 1; A-optimal is 1/4, 1/2, 1/4.
quadratic <- candidates(~ x + I(x^2), data.frame(x = seq(-1, 1, by = 0.01)))
heading("Quadratic regression on [-1, 1], D-optimal")
print(design(quadratic))
heading("Quadratic regression on [-1, 1], A-optimal")
print(design(quadratic, "A"))
heading("Quadratic regression, the curvature only (Ds for I(x^2))")
print(design(quadratic, interest = "I(x^2)"))

# Cubic regression: D-optimal is 1/4 on -1, -1/sqrt(5), 1/sqrt(5), 1 (added to the grid).
cubic <- candidates(~ x + I(x^2) + I(x^3),
                    data.frame(x = sort(c(seq(-1, 1, by = 0.01), -1 / sqrt(5), 1 / sqrt(5)))))
heading("Cubic regression on [-1, 1], D-optimal")
print(design(cubic))

# Full quadratic model in two factors on a 41 x 41 grid of the square.
square <- candidates(~ (a + b)^2 + I(a^2) + I(b^2),
                     expand.grid(a = seq(-1, 1, by = 0.05), b = seq(-1, 1, by = 0.05)))
heading("Two-factor quadratic model on the square, D-optimal")
print(design(square))
heading("Two-factor quadratic model on the square, I-optimal (average prediction variance)")
print(design(square, "I"))

# Emax dose-response model, locally D-optimal at ED50 = 15 on doses 0 to 100:
# thirds at 0, ED50 * 100 / (2 * ED50 + 100) = 11.5 and 100.
emax <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 100, by = 0.5)),
                   theta = c(e0 = 0, emax = 1, ed50 = 15))
heading("Emax model at ED50 = 15, locally D-optimal")
first <- design(emax)
print(first)
heading("... and a second stage of 40 doses after 20 on that design, for ED50 alone")
print(design(emax, interest = "ed50", prior = first, n_prior = 20, n = 40))

# Logistic regression at intercept 0 and slope 1: equal weights near eta = +-1.543.
logistic <- candidates(~ x, data.frame(x = seq(-5, 5, by = 0.01)), family = binomial(),
                       theta = c("(Intercept)" = 0, x = 1))
heading("Logistic regression, locally D-optimal")
d <- design(logistic)
print(d)
heading("... rounded to an exact design of 20 runs")
print(round_design(d, 20))
