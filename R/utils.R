# Small helpers used across the package: a default for NULL, the symmetric
# part of a matrix, quoting names in messages, and describing a value or its
# class in an error.

`%||%` <- function(a, b) if (is.null(a)) b else a

# (A + A') / 2: a matrix made symmetric where rounding left it not quite so.
symmetric_part <- function(A) (A + t(A)) / 2

quote_names <- function(x) paste0("'", x, "'", collapse = ", ")

# "a quillon_candidates", "an integer", "NULL": the class of `x` in words.
describe_class <- function(x) {
  if (is.null(x)) return("NULL")
  cl <- class(x)[1L]
  paste0(if (grepl("^[aeiou]", cl)) "an " else "a ", cl)
}

# A short description of a value for an error message.
describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (!is.atomic(x)) return(describe_class(x))
  if (length(x) != 1L) return(sprintf("a %s vector of length %d", typeof(x), length(x)))
  sprintf("%s (%s)", format(x), typeof(x))
}
