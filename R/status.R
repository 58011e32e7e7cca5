# Why a run stopped: the sentences a design's $status is made of.

plural <- function(n, word) sprintf("%d %s%s", n, word, if (n == 1L) "" else "s")

# A target with the digits that tell it apart from its neighbours: the
# fewest significant digits (at least 6) that give the number back.
target_text <- function(control) {
  x <- control$efficiency
  for (d in 6:17) {
    text <- sprintf("%.*g", d, x)
    if (as.numeric(text) == x) break
  }
  text
}

# A certified bound below the target, rounded down with the digits that
# show it is below.
bound_text <- function(bound, target) {
  if (!is.finite(bound)) return(format(bound))
  for (d in 6:15) {
    scale <- 10^(d - 1 - floor(log10(max(abs(bound), 1e-300))))
    shown <- floor(bound * scale) / scale
    if (shown < target) break
  }
  sprintf("%.*g", d, shown)
}

# An iterative run that stops on the efficiency target, after max_iter
# iterations, or earlier when it can make no progress (single and compound
# designs): the status says which, with the iterations actually run.
stop_status <- function(converged, control, iterations, bound, value = NA_real_) {
  if (converged) {
    return(sprintf("The efficiency target %s was reached after %s.", target_text(control),
                   plural(iterations, "iteration")))
  }
  why <- if (iterations >= control$max_iter) {
    sprintf("the iteration limit max_iter = %d was reached", control$max_iter)
  } else if (!is.na(value) && !is.finite(value)) {
    sprintf("the criterion value is not finite (%s), so no step could improve it", format(value))
  } else {
    sprintf("the efficiency bound stopped improving (max_iter = %d not used up)", control$max_iter)
  }
  sprintf("Stopped after %s, before the efficiency target %s was reached, because %s; the certified efficiency is %s.",
          plural(iterations, "iteration"), target_text(control), why, bound_text(bound, control$efficiency))
}

# The maximin search, which runs compound solves until the smallest
# efficiency is within the target of its upper bound.
maximin_status <- function(converged, control, rounds, min_eff, upper, gap, why = NULL) {
  if (converged) {
    sprintf(paste("The smallest efficiency %s is within the target %s of the best possible (at most %s),",
                  "after %s."), format(min_eff, digits = 8), target_text(control), format(upper, digits = 8),
            plural(rounds, "compound solve"))
  } else {
    sprintf(paste("Stopped after %s, before the target %s was reached%s: the smallest efficiency",
                  "is %s and the best possible is at most %s (gap %s)."), plural(rounds, "compound solve"),
            target_text(control), if (is.null(why)) "" else paste(", because", why), format(min_eff, digits = 8),
            format(upper, digits = 8), format(gap, digits = 3))
  }
}

# A note on objectives whose own optimum could not be certified to 1 - 1e-9
# (their efficiencies are then relative to the best design found).
uncertified_optima <- function(objs) {
  b <- vapply(objs, function(o) o$optimum$efficiency, 1)
  low <- b < 1 - 1e-9
  if (!any(low)) return("")
  sprintf("The optimum of %s is certified only to an efficiency of %s; its efficiency is relative to the best design found.",
          quote_names(names(objs)[low]), paste(format(b[low], digits = 10), collapse = ", "))
}

# An exact design: what the exchange did (`run`, from exact_exchange_cpp()), and what its efficiency
# bounds: through the approximate optimum, or (`own`) through the design's own sensitivities.
exact_status <- function(run, starts, runs, max_count, bound, approx_bound, own) {
  cap <- if (!is.null(max_count)) sprintf(" with at most %d run%s per point", max_count, if (max_count == 1L) "" else "s") else ""
  done <- sprintf("start %d; %s in all", run$best_start, plural(run$exchanges, "exchange"))
  best_of <- sprintf("Best of %s of the exchange algorithm (%s)", plural(run$starts, "start"), done)
  made <- switch(run$stopped,
    proven = sprintf("Stopped after %s of %d: the design found is proven optimal (%s).", plural(run$starts, "start"),
                     starts, done),
    unimproved = sprintf("%s; stopped early: the last %d found nothing better.", best_of, run$unimproved),
    repeats = sprintf("%s; stopped early: %d of them reached the best design.", best_of, run$repeats),
    paste0(best_of, "."))
  why <- if (own) {
    "the equivalence theorem bounds its efficiency as an approximate design against the approximate optimum, which no exact design beats."
  } else {
    sprintf("its efficiency against the approximate optimum ($approximate), times that optimum's certified efficiency %s.",
            format_bound(approx_bound))
  }
  sprintf("%s Its efficiency against the best exact design of %d runs%s is at least %s: %s", made, runs, cap,
          format_bound(bound), why)
}

# How a kind of design on a space came about: the approximate optimum (by a
# solve on a finite set, or in rounds on a region, whose status adds how
# the region was searched).
approximate_status <- function(d, control, run) {
  if (is.null(run$search)) return(stop_status(d$converged, control, run$iterations, d$efficiency, d$value))
  if (!is.null(run$lattice)) return(lattice_optimum_status(d, run))
  region_status(d, control, run)
}

# A design given by the user, with how its largest sensitivity was found
# when that was a search.
user_design_status <- function(search) {
  if (is.null(search)) return("A design given by the user.")
  paste("A design given by the user.", search_sentence(search))
}

# An exact design: the exchange algorithm alone, or followed by the
# refinement of its runs on a region.
exact_design_status <- function(found, control, runs, bound, approx, own) {
  if (is.null(found$refined)) {
    return(exact_status(found$exchange, control$starts, runs, control$max_count, bound, approx$efficiency, own))
  }
  region_exact_status(control, found, runs, bound, approx)
}

# All runs of a continuation.
combined_status <- function(earlier, new) {
  sprintf("The %d earlier and %d new runs together (the new runs were chosen given the earlier ones).", earlier, new)
}

# The rounds of the solver on a region, and how the largest sensitivity was
# found.
region_status <- function(d, control, run) {
  s <- run$search
  head <- if (d$converged) {
    sprintf("The efficiency target %s was reached on the region after %d round%s.",
            format(control$efficiency, digits = 10), run$rounds, if (run$rounds == 1L) "" else "s")
  } else if (isTRUE(run$limited) && d$efficiency < control$efficiency) {
    sprintf(paste("Stopped after %s because the iteration limit max_iter = %d was reached (on a region it caps the",
                  "rounds), before the efficiency target %s; the certified efficiency is %s."),
            plural(run$rounds, "round"), control$max_iter, format(control$efficiency, digits = 10),
            bound_text(d$efficiency, control$efficiency))
  } else if (d$efficiency >= control$efficiency) {
    sprintf("The efficiency target %s was reached, but the support points still moved after %s%s.",
            format(control$efficiency, digits = 10), plural(run$rounds, "round"),
            if (isTRUE(run$limited)) sprintf(" (the iteration limit max_iter = %d)", control$max_iter) else "")
  } else if (isTRUE(run$stuck)) {
    sprintf(paste("Stopped after %d rounds, the bound not having risen for the last %d, before the efficiency",
                  "target %s was reached (the problem may be too ill-conditioned to certify more); the certified",
                  "efficiency is %s."), run$rounds, kStuckRounds, format(control$efficiency, digits = 10),
            format(d$efficiency, digits = 6))
  } else {
    sprintf("Stopped after %d rounds before the efficiency target %s was reached; the certified efficiency is %s.",
            run$rounds, format(control$efficiency, digits = 10), format(d$efficiency, digits = 6))
  }
  paste(head, search_sentence(s))
}

# Every candidate of a finite set was checked for the largest sensitivity.
candidates_checked_sentence <- function(n) {
  sprintf("The largest sensitivity was found by checking every candidate point (%s).", format(n, big.mark = ","))
}

search_sentence <- function(s) {
  if (is.null(s) || s$dimension == 0L) return("The region is finite: every point was checked.")
  sprintf(paste("The largest sensitivity over the region (%s) was found by a search, not a proof: %s%s",
                "quasi-random points%s%s, then local maximisation from",
                "%s starts (every support point and the best points, moving along the faces they meet).%s"),
          format(s$max_d, digits = 3), faces_searched(s), format(s$points, big.mark = ","),
          if (!identical(s$lattice, FALSE)) " and the lattice of bounds and midpoints" else "",
          if (s$levels > 1L) sprintf(" on each of %d level combinations", s$levels) else "",
          format(s$starts, big.mark = ","),
          if (!is.null(s$faces) && s$dimension > 1L && s$faces[["vertices"]] == 0L) {
            " The region has too many vertices to search them one by one."
          } else "")
}

# Which faces of the region's polytope the search covered: every face down
# to the vertices, or (too many faces to search one by one) the vertices and
# edges alone, or none (too many vertices).
faces_searched <- function(s) {
  n <- s$faces
  if (is.null(n)) return("")
  if (s$dimension == 1L) return("both ends of the interval, ")
  if (n[["vertices"]] == 0L) return("")
  parts <- c(plural(n[["vertices"]], "vertex"), if (n[["edges"]]) sprintf("points on its %s", plural(n[["edges"]], "edge")),
             if (n[["faces"]]) sprintf("%s of higher dimension", plural(n[["faces"]], "face")))
  parts[1L] <- sub("vertexs", "vertices", sprintf("its %s", parts[1L]))
  if (isTRUE(s$complete)) {
    return(sprintf("every face of the region (%s), ", paste(parts, collapse = ", ")))
  }
  sprintf("%s (not its higher faces, too many to search one by one), ", paste(parts, collapse = " and "))
}

# An exact design on a region: how its runs were found, its bound, its cap
# and what its practical levels cost.
region_exact_status <- function(control, found, runs, bound, approx) {
  ce <- found$refined
  capped <- !is.null(control$max_count) && control$max_count < runs
  cap <- if (capped) {
    sprintf(", with at most %s per point (runs closer than %s of each range counting as one)",
            plural(control$max_count, "run"), sprintf("%g", kCountTolerance))
  } else {
    ""
  }
  head <- sprintf(paste("Coordinate exchange over the region (%s, %s; where moves along lines were stuck, moves of",
                        "a run to a point of the pool and of two runs together) from the best of %s of the exchange",
                        "algorithm on a pool of %s points: %s%s%s."),
                  sprintf("%d pass%s", ce$passes, if (ce$passes == 1L) "" else "es"), plural(ce$moves, "move"), plural(control$starts, "start"),
                  format(found$pool, big.mark = ","),
                  if (is.null(found$restricted)) "a lattice of the region and the approximate optimum's support" else
                    "a lattice of the allowed levels",
                  cap, if (ce$converged) "" else sprintf(" (stopped at the limit of %s, runs still moving)", ce$limit))
  cert <- sprintf(paste("Its efficiency against the best exact design of %d runs is at least %s: its efficiency",
                        "against the approximate optimum on the region ($approximate), times that optimum's",
                        "certified efficiency %s, which rests on a search of the region, not a proof."),
                  runs, format_bound(bound), format_bound(approx$efficiency))
  paste(c(head, cert, restricted_sentence(found$restricted)), collapse = " ")
}

# What the practical levels of a region cost an exact design (NULL without).
restricted_sentence <- function(restricted) {
  if (is.null(restricted)) return(NULL)
  sprintf("Levels restricted to %s: efficiency %s of the exact design found without the restriction.",
          levels_text(list(allowed = restricted$allowed, step = restricted$step)),
          format(restricted$efficiency, digits = 6))
}

# The approximate optimum on a lattice of a region, refined around its
# support, that an exact design is certified against.
lattice_optimum_status <- function(d, run) {
  sprintf(paste("The optimum on a lattice of %s points of the region, refined around its support in %s; its",
                "efficiency on the region is at least %s. %s"),
          format(length(run$lattice$g), big.mark = ","), plural(run$rounds - 1L, "round"), format_bound(d$efficiency),
          search_sentence(run$search))
}

# How a blocked or split-plot design was found and what its bound says.
structured_status <- function(found, structure, bound, approx) {
  what <- switch(structure$kind,
    blocks = sprintf("%d %s blocks", length(structure$sizes), structure$effects),
    split_plot = sprintf("%d whole plots (hard: %s)", length(structure$sizes), paste(structure$hard, collapse = ", ")),
    split_split_plot = sprintf("%d whole plots (very hard: %s) and %d sub-plots (hard: %s)", length(structure$sizes),
                               paste(structure$very_hard, collapse = ", "), length(structure$sub_sizes),
                               paste(structure$hard, collapse = ", ")))
  refined <- if (isTRUE(found$moves > 0L)) {
    sprintf(", then continuous coordinate exchange over the region (%s)", plural(found$moves, "move"))
  } else ""
  starts <- if (isTRUE(found$hits > 1L)) sprintf(" (%d of them reached the best)", found$hits) else ""
  sprintf(paste0("Exchange of whole-plot levels, runs and interchanges of runs between groups, in %s, from %d",
                " random starts", starts, refined, ". Its efficiency against the best design with this structure is at least %s: its",
                " efficiency against the approximate optimum for independent runs ($approximate), whose information",
                " bounds that of any %s design, times that optimum's certified efficiency %s."),
          what, found$starts, format_bound(bound),
          switch(structure$kind, blocks = "blocked", split_plot = "split-plot", split_split_plot = "split-split-plot"),
          format_bound(approx$efficiency))
}

# An exact compound, robust or maximin design: how the exchange on the
# compound objective went (and on a region the coordinate exchange after it),
# and what its bound says (`own`: the design's own equivalence-theorem bound
# was the smaller upper bound on the approximate optimum).
exact_compound_status <- function(found, control, runs, bound, approx, own, maximin) {
  ex <- found$exchange
  what <- if (maximin) "smallest efficiency" else "compound value"
  if (is.null(ex)) {
    return(sprintf(paste("The efficient rounding of the approximate optimum (designs of more than %s runs are not",
                         "improved by exchange). Its %s against the best exact design of %d runs is at least %s of",
                         "the best: its %s over the bound on the approximate optimum ($approximate)."),
                   format(kExchangeRuns, big.mark = ","), what, runs, format_bound(bound), what))
  }
  best_of <- sprintf("the best of %s of the exchange algorithm on the %s (start %d; %s in all)",
                     plural(ex$starts, "start"), what, ex$best_start, plural(ex$exchanges, "exchange"))
  early <- switch(ex$stopped,
    proven = "; the starts stopped once a design reached the bound",
    unimproved = sprintf("; the starts stopped early: the last %d found nothing better", ex$unimproved),
    repeats = sprintf("; the starts stopped early: %d of them reached the best design", ex$repeats),
    "")
  ce <- found$refined
  made <- if (is.null(ce)) {
    paste0(toupper(substring(best_of, 1L, 1L)), substring(best_of, 2L), early, ".")
  } else {
    sprintf("Coordinate exchange over the region (%s, %s%s) from %s on the %s points of the approximate optimum's support%s%s.",
            sprintf("%d pass%s", ce$passes, if (ce$passes == 1L) "" else "es"), plural(ce$moves, "move"),
            if (ce$converged) "" else ", stopped at the limit of passes with runs still moving", best_of,
            format(found$pool, big.mark = ","),
            if (isTRUE(found$lattice)) ", the region's start set and a lattice of it" else " and the region's start set", early)
  }
  why <- if (own) {
    "the equivalence theorem bounds the approximate optimum through the design's own sensitivities, and no exact design beats that optimum."
  } else {
    sprintf("its %s over the bound on the approximate optimum ($approximate, certified efficiency %s)%s.", what,
            format_bound(approx$efficiency), if (is.null(ce)) "" else ", which rests on a search of the region, not a proof")
  }
  sprintf("%s Its %s against the best exact design of %d runs%s is at least %s of the best: %s", made, what, runs,
          if (is.null(control$max_count)) "" else sprintf(" with at most %d per point", control$max_count),
          format_bound(bound), why)
}
