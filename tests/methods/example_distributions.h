#pragma once
// Population score distributions for the checks of the analytic standard errors: the 40-item
// example forms, and a pair over 0..30 made here with other shapes (a right-skewed X, a flat,
// light-tailed Y).

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varrow::testutil {

struct FormPair {
  std::vector<double> x, y;  // relative frequencies
};

// The X and Y columns of examples/forms40.txt as relative frequencies.
inline FormPair exampleForms40() {
  std::ifstream in(VARROW_EXAMPLES "/forms40.txt");
  EXPECT_TRUE(in.good());
  FormPair forms;
  std::string line;
  double totalX = 0.0, totalY = 0.0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double score = 0.0, x = 0.0, y = 0.0;
    if (!(fields >> score >> x >> y)) continue;
    forms.x.push_back(x);
    forms.y.push_back(y);
    totalX += x;
    totalY += y;
  }
  for (double& v : forms.x) v /= totalX;
  for (double& v : forms.y) v /= totalY;
  return forms;
}

// The beta-binomial distribution over 0..n with shape parameters a and b.
inline std::vector<double> betaBinomial(int n, double a, double b) {
  std::vector<double> f(static_cast<std::size_t>(n) + 1);
  f[0] = 1.0;
  double total = 1.0;
  for (int k = 0; k < n; ++k) {
    const double ratio = (n - k) * (k + a) / ((k + 1.0) * (n - k - 1.0 + b));
    f[static_cast<std::size_t>(k) + 1] = f[static_cast<std::size_t>(k)] * ratio;
    total += f[static_cast<std::size_t>(k) + 1];
  }
  for (double& v : f) v /= total;
  return f;
}

// X skewed to the right (skewness about 0.5), Y flat with light tails (kurtosis about 1.9).
inline FormPair skewedAndFlatForms() { return {betaBinomial(30, 2.0, 4.0), betaBinomial(30, 1.3, 1.3)}; }

}  // namespace varrow::testutil
