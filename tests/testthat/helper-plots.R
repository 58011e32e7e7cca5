# Draws a design's sensitivity and design plots into a PNG file and returns
# the file's path (plots that fail stop the test).
draw_design_plots <- function(d) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(grDevices::dev.off())
  plot(d, type = "sensitivity")
  plot(d)
  f
}
