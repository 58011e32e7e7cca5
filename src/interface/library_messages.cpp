#include "interface/library_messages.h"

#include <algorithm>
#include <sstream>

#include "quillon_arma.h"

namespace {

std::ostringstream& buffer() {
  static std::ostringstream text;
  return text;
}

}  // namespace

namespace host {

std::ostream& library_messages() { return buffer(); }

}  // namespace host

void clear_library_messages() {
  buffer().str(std::string());
  buffer().clear();
}

std::vector<std::string> library_message_lines() {
  std::vector<std::string> lines;
  std::istringstream in(buffer().str());
  const std::string prefix = "warning: ";
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  return lines;
}

void report_library_messages() {
  const std::vector<std::string> lines = library_message_lines();
  clear_library_messages();
  if (lines.empty()) return;
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : "; ") + line;
  // Through R's own warning(), so options(warn) and handlers apply; an error it
  // raises (warn = 2) unwinds through the call frame like any other.
  Rcpp::Function warning = Rcpp::Environment::base_env()["warning"];
  warning(message, Rcpp::Named("call.") = false);
}
