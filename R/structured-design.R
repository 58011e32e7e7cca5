# Blocked and split-plot exact designs: design(x, runs = n, blocks = b) and
# design(x, runs = n, whole_plots = k, hard = ...), the kinds
# quillon_blocked_design and quillon_split_plot_design over the exact design.
# The runs are found by the structured exchange (R/structured-exchange.R) on
# the space's lattice (space_lattice(): the candidate set itself, or a
# lattice of a region); the certificate is the bound through the certified
# approximate optimum for independent runs, whose information bounds that of
# any blocked or split-plot design of as many runs.

# The structure of the runs from the arguments of design(): list(kind =
# "blocks" | "split_plot", effects = "fixed" | "random", sizes, eta, hard),
# or NULL when no structure is asked for.
run_groups <- function(x, runs, blocks, whole_plots, hard, variance_ratio, sub_plots = NULL, very_hard = NULL) {
  if (!is.null(sub_plots) || !is.null(very_hard)) {
    return(nested_groups(x, runs, blocks, whole_plots, hard, variance_ratio, sub_plots, very_hard))
  }
  if (is.null(blocks) && is.null(whole_plots)) {
    if (!is.null(hard)) stop("'hard' needs 'whole_plots': the number of whole plots (or their sizes).", call. = FALSE)
    if (!is.null(variance_ratio)) {
      stop("'variance_ratio' needs 'blocks' or 'whole_plots': it is the variance of their effects.", call. = FALSE)
    }
    return(NULL)
  }
  if (!is.null(blocks) && !is.null(whole_plots)) {
    stop("give either 'blocks' or 'whole_plots', not both.", call. = FALSE)
  }
  if (is.null(runs)) {
    stop(sprintf("'%s' needs 'runs': blocked and split-plot designs are exact designs of a number of runs.",
                 if (is.null(blocks)) "whole_plots" else "blocks"), call. = FALSE)
  }
  if (!is.null(variance_ratio) && (!is.numeric(variance_ratio) || length(variance_ratio) != 1L ||
                                   !is.finite(variance_ratio) || variance_ratio < 0)) {
    stop("'variance_ratio' must be a single number >= 0 (the group variance over the residual variance).",
         call. = FALSE)
  }
  arg <- if (is.null(blocks)) "whole_plots" else "blocks"
  sizes <- group_sizes(blocks %||% whole_plots, runs, arg)
  if (!is.null(blocks)) {
    if (!is.null(hard)) stop("'hard' applies to 'whole_plots', not to 'blocks'.", call. = FALSE)
    return(list(kind = "blocks", effects = if (is.null(variance_ratio)) "fixed" else "random", sizes = sizes,
                eta = variance_ratio %||% NA_real_, hard = character(), label = "block", arg = arg))
  }
  hard <- check_held(x, hard, "hard", "the hard-to-change variables, held constant within each whole plot")
  list(kind = "split_plot", effects = "random", sizes = sizes, eta = variance_ratio %||% 1, hard = hard,
       label = "whole plot", arg = arg)
}

# Variables held constant within groups, named by the argument `arg`.
check_held <- function(x, vars, arg, what) {
  if (is.null(vars) || !is.character(vars) || !length(vars) || anyNA(vars)) {
    stop(sprintf("'%s' must name %s.", arg, what), call. = FALSE)
  }
  unknown <- setdiff(vars, x$variables)
  if (length(unknown)) {
    stop(sprintf("'%s' names %s, not a variable of the model (variables: %s).", arg, quote_names(unknown),
                 quote_names(x$variables)), call. = FALSE)
  }
  unique(vars)
}

# The structure of a split-split-plot design: whole plots holding the
# `very_hard` variables, sub-plots nested in them holding the `hard` ones,
# and two variance ratios (whole plots, sub-plots; one number for both).
nested_groups <- function(x, runs, blocks, whole_plots, hard, variance_ratio, sub_plots, very_hard) {
  if (!is.null(blocks)) stop("'sub_plots' and 'very_hard' apply to 'whole_plots', not to 'blocks'.", call. = FALSE)
  if (is.null(whole_plots)) {
    stop("'sub_plots' and 'very_hard' need 'whole_plots': sub-plots are nested in whole plots.", call. = FALSE)
  }
  if (is.null(sub_plots)) stop("'very_hard' needs 'sub_plots': the number of sub-plots (or their sizes).", call. = FALSE)
  if (is.null(runs)) {
    stop("'whole_plots' needs 'runs': split-split-plot designs are exact designs of a number of runs.", call. = FALSE)
  }
  very_hard <- check_held(x, very_hard, "very_hard",
                          "the very hard-to-change variables, held constant within each whole plot")
  hard <- check_held(x, hard, "hard", "the hard-to-change variables, held constant within each sub-plot")
  both <- intersect(hard, very_hard)
  if (length(both)) stop(sprintf("%s is named in both 'hard' and 'very_hard'.", quote_names(both)), call. = FALSE)
  eta <- variance_ratio %||% c(1, 1)
  if (!is.numeric(eta) || !length(eta) %in% 1:2 || any(!is.finite(eta)) || any(eta < 0)) {
    stop(paste("'variance_ratio' must be one or two numbers >= 0: the whole-plot and the sub-plot variance over",
               "the residual variance (one number for both)."), call. = FALSE)
  }
  sizes <- group_sizes(whole_plots, runs, "whole_plots")
  sub_sizes <- group_sizes(sub_plots, runs, "sub_plots")
  if (!all(cumsum(sizes) %in% cumsum(sub_sizes))) {
    stop(sprintf(paste("the sub-plots (sizes %s) do not nest in the whole plots (sizes %s): each whole plot must",
                       "hold whole sub-plots."), paste(sub_sizes, collapse = ", "), paste(sizes, collapse = ", ")),
         call. = FALSE)
  }
  list(kind = "split_split_plot", effects = "random", sizes = sizes, sub_sizes = sub_sizes,
       eta = unname(rep_len(as.numeric(eta), 2L)), hard = hard, very_hard = very_hard, label = "whole plot",
       arg = "whole_plots")
}

# Group sizes from a number of equal groups or a vector of sizes.
group_sizes <- function(g, runs, arg) {
  if (!is.numeric(g) || !length(g) || anyNA(g) || any(!is.finite(g)) || any(g != round(g)) || any(g < 1)) {
    stop(sprintf("'%s' must be a number of equal groups or a vector of their sizes, whole numbers of at least 1.",
                 arg), call. = FALSE)
  }
  if (length(g) == 1L) {
    if (g < 2) stop(sprintf("'%s' = 1 is no structure: give at least 2, or leave '%s' out.", arg, arg), call. = FALSE)
    if (runs %% g != 0) {
      stop(sprintf("'%s' = %d equal groups cannot hold %d runs: give their sizes, such as c(%s).", arg, g, runs,
                   paste(rep(c(ceiling(runs / g), floor(runs / g)), c(runs %% g, g - runs %% g)), collapse = ", ")),
           call. = FALSE)
    }
    return(rep(as.integer(runs / g), g))
  }
  if (sum(g) != runs) {
    stop(sprintf("the sizes in '%s' add up to %d, not to 'runs' = %d.", arg, sum(g), runs), call. = FALSE)
  }
  as.integer(g)
}

# The weight c_g of each group's sum in X'V^-1X = X'X - sum c_g s_g s_g'.
group_weights <- function(structure) {
  n <- structure$sizes
  if (structure$effects == "fixed") return(1 / n)
  structure$eta / (1 + n * structure$eta)
}

structured_design <- function(x, criterion, interest, prior, n_prior, n, runs, structure, control, call) {
  if (!is.null(prior)) stop(sprintf("'prior' is not available with '%s'.", structure$arg), call. = FALSE)
  if (!is.null(control$max_count)) {
    stop(sprintf("'max_count' is not available with '%s'.", structure$arg), call. = FALSE)
  }
  runs <- exact_runs(runs, n)
  if (x$engine$matrix_mode != 0L) {
    stop("blocked and split-plot designs need one regressor vector per point (linear, nonlinear or GLM models).",
         call. = FALSE)
  }
  fixed <- structure$effects == "fixed"
  params <- x$parameters
  if (fixed) {
    if (!"(Intercept)" %in% params) {
      stop(paste("fixed 'blocks' need a model with an intercept, which the block effects replace; for a model",
                 "without one (a Scheffe mixture model), make the blocks random with 'variance_ratio'."), call. = FALSE)
    }
    interest <- interest %||% setdiff(params, "(Intercept)")
  }
  setup <- criterion_setup(x, criterion, interest, NULL, NULL, NULL)
  keep <- if (fixed) which(params != "(Intercept)") else seq_along(params)
  if (fixed && any(setup$wb[, -keep] != 0)) {
    stop("with fixed 'blocks' the intercept cannot be estimated: leave it out of 'interest'.", call. = FALSE)
  }
  check_enough_runs(x, setup, runs)
  lattice <- space_lattice(x)
  F <- lattice$regressors[keep, , drop = FALSE]
  K <- setup$wb[, keep, drop = FALSE]
  found <- structure_search(structure, F, lattice, K, setup$order, control, params[keep])
  if (!is.finite(found$loss)) {
    stop(sprintf("no design of %d runs in these %ss can estimate the combinations of interest.", runs,
                 structure$label), call. = FALSE)
  }
  # X'V^-1X of the runs' regressors X (rows)
  information_of <- function(X) {
    if (fixed) return(crossprod(X) - crossprod(rowsum(X, found$group) * sqrt(group_weights(structure))))
    random_information(X, list(group = found$group, sub_group = found$sub_group, eta = structure$eta))
  }
  # where the space is continuous, the runs then move off the lattice
  held <- held_groups(structure, found)
  refined <- space_refine_runs(x, location_subset(lattice$at, found$index), held, function(F) {
    structured_loss(information_of(t(F[keep, , drop = FALSE])), K, setup$order)
  })
  found$moves <- refined$moves
  if (refined$moves > 0L) found$loss <- refined$loss
  # the value per run: the criterion of M / n
  value <- if (setup$order == 0L) found$loss + log(runs) else runs * found$loss
  approx <- approximate_design(x, setup, control)
  support <- location_distinct(refined$at)
  result <- exact_result(x, setup, support$at, support$count, value, NA_real_, call = call)
  # all parameters (with fixed blocks the intercept's row and column are 0)
  M <- information_of(t(space_regressors(x, refined$at)))
  result$information <- (M + t(M)) / (2 * runs)
  dimnames(result$information) <- list(params, params)
  result$efficiency <- exact_bound(setup$order, value, approx$value, approx$efficiency)
  result$approximate <- approx
  result$seed <- control$seed
  result$structure <- structure
  result$run_points <- space_points(x, refined$at)
  rownames(result$run_points) <- NULL
  result$group <- found$group
  result$sub_group <- found$sub_group
  result$iterations <- found$passes
  result$converged <- found$converged
  result$status <- structured_status(found, structure, result$efficiency, approx)
  class(result) <- c(switch(structure$kind, blocks = "quillon_blocked_design",
                            split_plot = "quillon_split_plot_design",
                            split_split_plot = c("quillon_split_split_plot_design", "quillon_split_plot_design")),
                     class(result))
  result
}

# For each variable held within groups, the group of every run: the whole
# plot (the sub-plot for the hard variables of a split-split plot).
held_groups <- function(structure, found) {
  held <- list()
  for (v in structure$hard) held[[v]] <- found$sub_group %||% found$group
  for (v in structure$very_hard) held[[v]] <- found$group
  held
}

# The exchange for a structure on the space's lattice: one stratum of groups
# (blocks, whole plots) or whole plots with sub-plots nested in them.
structure_search <- function(structure, F, lattice, K, order, control, params) {
  codes <- as.matrix(lattice$codes)
  vars <- names(lattice$codes)
  if (structure$kind != "split_split_plot") {
    hard <- vars %in% structure$hard
    check_whole_plots(F, lattice, hard, structure, params)
    return(structured_exchange(F, codes, hard, structure$sizes, group_weights(structure), K, order,
                               starts = control$starts, seed = control$seed))
  }
  held <- ifelse(vars %in% structure$very_hard, 1L, ifelse(vars %in% structure$hard, 2L, 0L))
  check_whole_plots(F, lattice, held == 1L, structure, params)
  check_whole_plots(F, lattice, held > 0L, list(sizes = structure$sub_sizes, arg = "sub_plots", label = "sub-plot"),
                    params)
  whole <- rep(seq_along(structure$sizes), structure$sizes)
  sub <- rep(seq_along(structure$sub_sizes), structure$sub_sizes)
  nested_exchange(F, codes, held, whole, sub, structure$eta, K, order, starts = control$starts,
                  seed = control$seed)
}

# Too few whole plots for the parameters that vary only between them.
check_whole_plots <- function(F, lattice, hard, structure, params) {
  if (!any(hard)) return(invisible())
  key <- interaction(lattice$codes[hard], drop = TRUE)
  between <- vapply(seq_len(nrow(F)), function(j) {
    all(tapply(F[j, ], key, function(v) diff(range(v))) <= 1e-12 * max(1, abs(F[j, ])))
  }, logical(1L))
  k <- length(structure$sizes)
  arg <- structure$arg %||% "whole_plots"
  label <- structure$label %||% "whole plot"
  if (k < sum(between)) {
    stop(sprintf(paste("'%s' = %d is too few: the %d parameters that vary only between %ss",
                       "(%s) need at least %d %ss."), arg, k, sum(between), label, quote_names(params[between]),
                 sum(between), label), call. = FALSE)
  }
}

structure_text <- function(s) {
  group_text <- function(sizes, label) {
    if (length(unique(sizes)) == 1L) sprintf("%d %ss of %d", length(sizes), label, sizes[1L]) else
      sprintf("%d %ss of sizes %s", length(sizes), label, paste(sizes, collapse = ", "))
  }
  sizes <- group_text(s$sizes, s$label)
  if (s$kind == "split_split_plot") {
    return(sprintf("%s holding %s, %s holding %s; variance ratios %s (whole plots), %s (sub-plots)", sizes,
                   paste(s$very_hard, collapse = ", "), group_text(s$sub_sizes, "sub-plot"),
                   paste(s$hard, collapse = ", "), format(s$eta[1L]), format(s$eta[2L])))
  }
  effects <- if (s$effects == "fixed") "fixed block effects" else sprintf("variance ratio %s", format(s$eta))
  hard <- if (length(s$hard)) sprintf("; hard to change: %s", paste(s$hard, collapse = ", ")) else ""
  sprintf("%s, %s%s", sizes, effects, hard)
}

#' @exportS3Method
design_title.quillon_blocked_design <- function(x) paste("Blocked", sub("^Exact", "exact", NextMethod()))

#' @exportS3Method
design_title.quillon_split_plot_design <- function(x) paste("Split-plot", sub("^Exact", "exact", NextMethod()))

#' @exportS3Method
design_title.quillon_split_split_plot_design <- function(x) sub("^Split-plot", "Split-split-plot", NextMethod())

# The runs in their groups, in the order of the groups (whole plots, then
# sub-plots numbered within them).
structured_runs <- function(x) {
  col <- if (x$structure$kind == "blocks") "block" else "whole_plot"
  groups <- stats::setNames(list(x$group), col)
  if (!is.null(x$sub_group)) {
    groups$sub_plot <- stats::ave(x$sub_group, x$group, FUN = function(s) match(s, unique(s)))
  }
  out <- data.frame(groups, x$run_points, check.names = FALSE)
  rownames(out) <- NULL
  out
}

print_structured_support <- function(x, digits, max_points) {
  cat("Structure: ", structure_text(x$structure), "\n", sep = "")
  runs <- structured_runs(x)
  show <- utils::head(runs, max_points)
  for (v in names(show)) if (is.numeric(show[[v]])) show[[v]] <- format_column(show[[v]], digits)
  print(show, row.names = FALSE)
  if (nrow(runs) > nrow(show)) {
    cat(sprintf("... and %d more runs; as.data.frame() gives them all.\n", nrow(runs) - nrow(show)))
  }
}

#' @exportS3Method
print_support.quillon_blocked_design <- print_structured_support

#' @exportS3Method
print_support.quillon_split_plot_design <- print_structured_support

# One row per run: the groups in random order and the runs in random order
# within each (order = "random", reproducible from the design's seed), or as
# found (order = "grouped"); groups renumbered in the order they are run.
structured_data_frame <- function(x, row.names = NULL, optional = FALSE, order = c("random", "grouped"), ...) {
  order <- match.arg(order)
  runs <- structured_runs(x)
  group <- runs[[1L]]
  rows <- seq_len(nrow(runs))
  if (order == "random") {
    # groups in random order, then (in split-split plots) the sub-plots of
    # each in random order, then the runs of each in random order
    shuffle <- function(v) v[sample.int(length(v))]
    sub <- x$sub_group
    rows <- with_seed(x$seed %||% 1L, {
      unlist(lapply(shuffle(unique(group)), function(g) {
        if (is.null(sub)) return(shuffle(which(group == g)))
        unlist(lapply(shuffle(unique(sub[group == g])), function(s) shuffle(which(sub == s))))
      }))
    })
  }
  out <- runs[rows, , drop = FALSE]
  out[[1L]] <- match(out[[1L]], unique(out[[1L]]))
  if (!is.null(x$sub_group)) {
    out$sub_plot <- stats::ave(x$sub_group[rows], out[[1L]], FUN = function(s) match(s, unique(s)))
  }
  out <- data.frame(run = seq_along(rows), out, check.names = FALSE)
  rownames(out) <- NULL
  out
}

#' @exportS3Method
as.data.frame.quillon_blocked_design <- structured_data_frame

#' @exportS3Method
as.data.frame.quillon_split_plot_design <- structured_data_frame

#' @exportS3Method
design_structure.quillon_blocked_design <- function(x, runs) {
  run_structure(runs, block = "block", variance_ratio = if (x$structure$effects == "random") x$structure$eta)
}

#' @exportS3Method
design_structure.quillon_split_plot_design <- function(x, runs) {
  run_structure(runs, whole_plot = "whole_plot", variance_ratio = x$structure$eta)
}

#' @exportS3Method
design_structure.quillon_split_split_plot_design <- function(x, runs) {
  run_structure(runs, whole_plot = "whole_plot", variance_ratio = x$structure$eta, sub_plot = "sub_plot")
}
