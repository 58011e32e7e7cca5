#include "exact/working_set_exchange.h"

#include <algorithm>
#include <cmath>

#include "common/quadratic_forms.h"
#include "exact/cross_terms.h"
#include "exact/start_threads.h"

namespace {

// The working set's view of the design: the rows of G belong to the design's
// points (positions in the working set).
struct WorkingState {
  arma::mat F;               // m x w: the working candidates
  arma::vec d;               // w: d(c)
  arma::mat G;               // w x rows: column r holds the cross terms of design point r (grows as points join)
  std::vector<arma::uword> row_of_point;  // working position -> row of G, or none
  std::vector<arma::uword> point_of_row;  // row -> working position
};

const arma::uword kNone = static_cast<arma::uword>(-1);

void add_row(WorkingState& ws, arma::uword pos, const arma::vec& cross) {
  if (ws.G.n_cols == ws.point_of_row.size()) ws.G.resize(ws.G.n_rows, std::max<arma::uword>(8, 2 * ws.G.n_cols));
  const arma::uword r = ws.point_of_row.size();
  ws.G.col(r) = cross;
  ws.point_of_row.push_back(pos);
  ws.row_of_point[pos] = r;
}

}  // namespace

int working_set_exchanges(const ExactProblem& problem, const std::vector<arma::uword>& work, int budget,
                          DesignRuns& design, RunInformation& state) {
  const arma::mat& X = *problem.candidates;
  const arma::uword m = X.n_rows;
  const arma::uword w = work.size();
  const double h = static_cast<double>(problem.wb->n_rows);
  WorkingState ws;
  ws.F = X.cols(arma::uvec(work));
  std::vector<arma::uword> all(w);
  for (arma::uword c = 0; c < w; ++c) all[c] = c;
  ws.d.set_size(w);
  candidate_quadratic_forms_into(state.Minv, ws.F, false, ws.d.memptr());
  ws.row_of_point.assign(w, kNone);
  std::vector<arma::uword> start_points;
  for (std::size_t k = 0; k < design.runs.point.size(); ++k) {
    if (design.runs.count[k] <= 0) continue;
    start_points.push_back(static_cast<arma::uword>(
        std::lower_bound(work.begin(), work.end(), design.runs.point[k]) - work.begin()));
  }
  ws.G.set_size(w, std::max<std::size_t>(8, 2 * start_points.size()));
  {
    arma::mat A(m, start_points.size());
    for (std::size_t t = 0; t < start_points.size(); ++t) A.col(t) = state.Minv * ws.F.col(start_points[t]);
    const CrossRows rows(A);
    std::vector<double> cross(rows.padded() * w);
    rows.apply(ws.F, all.data(), w, cross.data());
    arma::vec column(w);
    for (std::size_t t = 0; t < start_points.size(); ++t) {
      for (arma::uword c = 0; c < w; ++c) column[c] = cross[c * rows.padded() + t];
      add_row(ws, start_points[t], column);
    }
  }
  std::vector<double> Pbuf(4 * w);
  std::vector<char> room(w);
  int exchanges = 0;
  while (exchanges < budget) {
    start_checkpoint();
    for (arma::uword c = 0; c < w; ++c) room[c] = has_room(problem, design, work[c]);
    // The best pair: delta = (1 + d(in)) (1 - d(out)) + G(out, in)^2.
    const double d_max = ws.d.max();
    double best_delta = 1.0;
    arma::uword best_row = kNone, best_in = kNone;
    for (arma::uword r = 0; r < ws.point_of_row.size(); ++r) {
      const arma::uword pos = ws.point_of_row[r];
      if (design.count_of[work[pos]] == 0) continue;
      const double keep = 1.0 - ws.d[pos];
      if (1.0 + d_max - ws.d[pos] <= best_delta) continue;  // no candidate can beat the best (Cauchy-Schwarz)
      const double* gr = ws.G.colptr(r);
      for (arma::uword c = 0; c < w; ++c) {
        const double g = gr[c];
        const double grow = 1.0 + ws.d[c];
        const double delta = grow * keep + g * g;
        if (delta > best_delta && room[c] && c != pos && delta > 1e-12 * grow) {
          best_delta = delta;
          best_row = r;
          best_in = c;
        }
      }
    }
    if (best_in == kNone) break;
    const arma::uword out_pos = ws.point_of_row[best_row];
    ExchangeChoice choice;
    choice.found = true;
    choice.out = work[out_pos];
    choice.in = work[best_in];
    choice.loss = state.loss - std::log(best_delta) / h;
    if (!improves(problem.p, choice.loss, state.loss)) break;
    // The update terms, from the inverse before the exchange.
    arma::mat U(m, 2);
    U.col(0) = state.Minv * ws.F.col(best_in);
    U.col(1) = state.Minv * ws.F.col(out_pos);
    CrossRows(U).apply(ws.F, all.data(), w, Pbuf.data());  // u(c) at 4 c, 4 c + 1
    const double* pp = Pbuf.data();
    const double k11 = 1.0 + pp[4 * best_in], k12 = pp[4 * out_pos], k22 = pp[4 * out_pos + 1] - 1.0;
    const double det = k11 * k22 - k12 * k12;
    if (!(det < 0.0)) break;
    // K^-1 = [k22, -k12; -k12, k11] / det.
    const double i11 = k22 / det, i12 = -k12 / det, i22 = k11 / det;
    move_run(design, choice.out, choice.in);
    RunInformation next = run_information(problem, design.runs);
    if (!improves(problem.p, next.loss, state.loss)) {
      move_run(design, choice.in, choice.out);
      break;
    }
    state = std::move(next);
    ++exchanges;
    // d and the rows of G after the exchange.
    for (arma::uword c = 0; c < w; ++c) {
      const double p0 = pp[4 * c], p1 = pp[4 * c + 1];
      ws.d[c] -= i11 * p0 * p0 + 2.0 * i12 * p0 * p1 + i22 * p1 * p1;
    }
    if (ws.row_of_point[best_in] == kNone) {
      // The cross terms of the new point before the exchange, updated below with the others.
      {
        arma::vec column(w);
        for (arma::uword c = 0; c < w; ++c) column[c] = pp[4 * c];
        add_row(ws, best_in, column);
      }
    }
    for (arma::uword r = 0; r < ws.point_of_row.size(); ++r) {
      const arma::uword pos = ws.point_of_row[r];
      const double q0 = pp[4 * pos], q1 = pp[4 * pos + 1];
      const double v0 = i11 * q0 + i12 * q1, v1 = i12 * q0 + i22 * q1;
      double* gr = ws.G.colptr(r);
      for (arma::uword c = 0; c < w; ++c) gr[c] -= v0 * pp[4 * c] + v1 * pp[4 * c + 1];
    }
  }
  return exchanges;
}
