# Designs for several goals at once: model uncertainty (compound and maximin
# designs with their trade-off) and a robust design for an uncertain ED50.
library(Quillon)

heading <- function(title) cat("\n==", title, "==\n")

# Is a straight line enough, or is a quadratic term needed? One design for both models.
grid <- data.frame(x = seq(-1, 1, by = 0.01))
models <- list(line = objective(candidates(~ x, grid)),
               quadratic = objective(candidates(~ x + I(x^2), grid)))
heading("Line and quadratic, equal weights (0.385 at -1 and 1, value 0.92513)")
print(design(models, lambda = c(0.5, 0.5)))
heading("Line and quadratic, maximin efficiency")
print(design(models, lambda = "maximin"))
heading("The trade-off between the two models")
print(tradeoff(models, lambda = seq(0, 1, by = 0.25)))

# Two goals on one two-factor experiment: the full quadratic model (D) and
# precise linear effects (A).
square <- candidates(~ (a + b)^2 + I(a^2) + I(b^2), expand.grid(a = seq(-1, 1, by = 0.1), b = seq(-1, 1, by = 0.1)))
heading("Full quadratic (D) and its linear effects (A), equal weights")
print(design(list(full = objective(square), linear = objective(square, "A", interest = c("a", "b")))))

# Emax model with ED50 known only to within two decades: the weighted mean of the local efficiencies.
guesses <- cbind(e0 = 0, emax = 1, ed50 = c(2, 20, 200))
emax <- candidates(~ e0 + emax * dose / (ed50 + dose), data.frame(dose = seq(0, 500, by = 1)), theta = guesses)
heading("Emax model, robust over ED50 = 2, 20, 200")
print(design(emax))
