# Compound designs: several objectives weighed on one design.

compound_design <- function(x, criterion, interest, lambda, control, call) {
  stop("compound designs are not available yet.", call. = FALSE)
}
